#include "Commands.h"

#include "image/PictureEncoder.h"
#include "image/PictureLoad.h"
#include "protocol/Command.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

namespace brevane::cli
{
namespace
{
struct FileArguments
{
    juce::File input;
    juce::File output;
};

/** FILE -o OUT, in either order; nothing else. */
std::optional<FileArguments> parseFileArguments (const juce::StringArray& args)
{
    juce::String input;
    juce::String output;
    for (int i = 0; i < args.size(); ++i)
    {
        if (args[i] == "-o")
        {
            if (i + 1 >= args.size() || output.isNotEmpty())
                return std::nullopt;
            output = args[++i];
        }
        else if (input.isEmpty() && !args[i].startsWith ("-"))
        {
            input = args[i];
        }
        else
        {
            return std::nullopt;
        }
    }
    if (input.isEmpty() || output.isEmpty())
        return std::nullopt;

    const auto here = juce::File::getCurrentWorkingDirectory();
    return FileArguments{here.getChildFile (input), here.getChildFile (output)};
}

std::atomic<bool> loadDone{false};

/** The desktop tool gives a load up after its waits; so does this tool, from a thread of its
    own, while the load runs on the main thread (one thread start fewer on a busy machine).
    Never joined: if it has not fired, the process ends with it asleep. */
void armLoadWatchdog()
{
    std::thread (
        []
        {
            std::this_thread::sleep_for (
                std::chrono::milliseconds (ImageLoader::loadWaitMs + ImageLoader::stopGraceMs));
            if (!loadDone)
            {
                std::cerr << statusTextOf (StatusId::openFailed) << '\n'
                          << "brevane-cli: " << reasonText (PictureFailure::timedOut) << std::endl;
                std::_Exit (fileRefused);
            }
        })
        .detach();
}

/** Runs the tool's load sequence on @p file on this thread, with the watchdog in place of the
    desktop tool's waits. Returns the exit status, printing why a file was refused. */
int loadPicture (ImageLoader& loader, const juce::File& file, PictureLoadRequest request,
                 PictureLoadResult& result)
{
    request.onCallingThread = true;
    request.beforeDecoding = armLoadWatchdog;
    result = loadPictureFile (loader, file.getFullPathName(), request);
    loadDone = true;

    const auto refusal = statusOf (result.outcome);
    if (!refusal)
    {
        if (result.endedEarly)
            std::cerr << "brevane-cli: warning: " << endedEarlyText << '\n';
        return success;
    }
    std::cerr << statusTextOf (*refusal) << '\n';
    if (result.failure != PictureFailure::none)
        std::cerr << "brevane-cli: " << reasonText (result.failure) << '\n';
    return fileRefused;
}

int writeOutput (const juce::File& output, const void* data, std::size_t size)
{
    // The framework takes a missing folder for its caller's mistake (an assertion in debug
    // builds), not for a write that failed: it is checked first.
    if (output.getParentDirectory().isDirectory() && output.replaceWithData (data, size))
        return success;
    std::cerr << "Cannot write " << output.getFullPathName() << ".\n";
    return operationFailed;
}

int writePng (const juce::File& output, const juce::Image& picture)
{
    juce::MemoryOutputStream bytes;
    juce::PNGImageFormat().writeImageToStream (picture, bytes);
    return writeOutput (output, bytes.getData(), bytes.getDataSize());
}

/** Lets @p loader reduce large pictures as far as a fit into the device picture allows. */
void fitToDevicePicture (ImageLoader& loader)
{
    loader.setFitSize (devicePictureSize, devicePictureSize, pictureScaleStep);
}
} // namespace

int runDecode (const juce::StringArray& args)
{
    const auto files = parseFileArguments (args);
    if (!files)
        return usageFailure();

    ImageLoader loader; // no fit size: the whole picture
    PictureLoadRequest request;
    request.decodedPicture = true;
    PictureLoadResult result;
    if (const auto status = loadPicture (loader, files->input, request, result); status != success)
        return status;

    const auto& picture = result.picture;
    std::cout << picture.getWidth() << 'x' << picture.getHeight()
              << " rotation=" << juce::roundToInt (result.orientation.rotation)
              << " mirrored=" << (result.orientation.mirrored ? 1 : 0) << '\n';
    return writePng (files->output, picture);
}

int encodeFile (const juce::File& file, Command& command)
{
    ImageLoader loader;
    fitToDevicePicture (loader);
    PictureLoadRequest request;
    request.command = &command;
    PictureLoadResult result;
    return loadPicture (loader, file, request, result);
}

int runConvert (const juce::StringArray& args)
{
    const auto files = parseFileArguments (args);
    if (!files)
        return usageFailure();

    // The record is large; it lives on the heap as the desktop tool's does.
    auto command = std::make_unique<Command> (pictureScaleStep);
    if (const auto status = encodeFile (files->input, *command); status != success)
        return status;
    return writeOutput (files->output, command->payload.data(),
                        static_cast<std::size_t> (command->length));
}

int runPreview (const juce::StringArray& args)
{
    const auto files = parseFileArguments (args);
    if (!files)
        return usageFailure();

    ImageLoader loader;
    fitToDevicePicture (loader);
    PictureLoadRequest request;
    request.previewSize = {devicePictureSize, devicePictureSize};
    PictureLoadResult result;
    if (const auto status = loadPicture (loader, files->input, request, result); status != success)
        return status;
    return writePng (files->output, result.preview);
}

} // namespace brevane::cli
