#include "Commands.h"

#include "text/AppConstants.h"
#include "image/FileAcceptance.h"
#include "image/ImageLoader.h"
#include "image/PictureEncoder.h"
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
                std::cerr << AppConstants::openFailedText << std::endl;
                std::_Exit (fileRefused);
            }
        })
        .detach();
}

int refuse (const juce::String& text)
{
    std::cerr << text << '\n';
    return fileRefused;
}

/** Runs the desktop tool's acceptance and load sequence on @p file. Returns the exit status
    for a refused file, or success with @p loader holding the picture. */
int loadPicture (ImageLoader& loader, const juce::File& file)
{
    const auto path = file.getFullPathName();
    if (!isSupportedImageFile (path))
        return refuse (AppConstants::unsupportedFormatText);

    armLoadWatchdog();
    const auto outcome = loader.loadOnCallingThread (path);
    loadDone = true;
    switch (outcome)
    {
        case LoadOutcome::ok:
            return success;
        case LoadOutcome::tooLarge:
            return refuse (AppConstants::fileTooLargeText);
        case LoadOutcome::openFailed:
            break;
    }
    return refuse (AppConstants::openFailedText);
}

int writeOutput (const juce::File& output, const void* data, std::size_t size)
{
    if (output.replaceWithData (data, size))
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

/** Loads for a fit into the device picture's size; large JPEGs decode at reduced scale. */
int loadForFit (ImageLoader& loader, const juce::File& file)
{
    loader.setFitSize (devicePictureSize, devicePictureSize, pictureScaleStep);
    return loadPicture (loader, file);
}
} // namespace

int runDecode (const juce::StringArray& args)
{
    const auto files = parseFileArguments (args);
    if (!files)
        return usageFailure();

    ImageLoader loader; // no fit size: the whole picture
    if (const auto status = loadPicture (loader, files->input); status != success)
        return status;

    const auto& picture = loader.image;
    std::cout << picture.getWidth() << 'x' << picture.getHeight()
              << " rotation=" << juce::roundToInt (loader.orientation.rotation)
              << " mirrored=" << (loader.orientation.mirrored ? 1 : 0) << '\n';
    return writePng (files->output, picture);
}

int encodeFile (const juce::File& file, Command& command)
{
    ImageLoader loader;
    if (const auto status = loadForFit (loader, file); status != success)
        return status;

    command.encodePicture (loader.image, devicePictureSize, devicePictureSize,
                           loader.orientation.rotation, loader.orientation.mirrored,
                           loader.extension);
    return success;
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
    if (const auto status = loadForFit (loader, files->input); status != success)
        return status;

    const auto preview = makePreviewPicture (loader.image, devicePictureSize, devicePictureSize,
                                             loader.extension, loader.orientation.rotation,
                                             loader.orientation.mirrored, pictureScaleStep);
    loader.image = {};
    return writePng (files->output, preview);
}

} // namespace brevane::cli
