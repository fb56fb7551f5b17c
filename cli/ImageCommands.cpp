#include "Commands.h"
#include "OutputFile.h"

#include "hidinfo/DeviceTable.h"

#include "image/encoder/PictureEncoder.h"
#include "image/geometry/Framing.h"
#include "image/load/PictureLoad.h"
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
/** Where an image command reads and writes: FILE, and OUT as the user gave it ("-" for
    standard output), which is how messages name it, and as the system is given it. */
struct FileArguments
{
    juce::File input;
    std::string output;
    std::string outputPath;

    bool toStandardOutput() const { return output == "-"; }
};

/** FILE and -o OUT, or nothing after saying why they cannot be used (a usage error). */
std::optional<FileArguments> fileArguments (const CommandSyntax& syntax, const Arguments& args,
                                            int& status)
{
    const auto here = juce::File::getCurrentWorkingDirectory();
    const auto output = args.value ("-o");
    FileArguments files{here.getChildFile (args.operands[0]), output.toStdString(),
                        here.getChildFile (output).getFullPathName().toStdString()};
    status = usageError;
    if (files.output.empty())
        status = usageProblem (syntax, "-o needs a file name");
    else if (files.toStandardOutput() && standardOutputIsTerminal())
        status = usageProblem (syntax, "-o - would write the picture to the terminal; redirect "
                                       "standard output or name a file");
    else if (!files.toStandardOutput() &&
             sameFile (files.input.getFullPathName().toStdString(), files.outputPath))
        std::cerr << "brevane-cli: " << kelhidcom::printableText (files.output)
                  << " is the input file; choose another name\n";
    else
        return files;
    return std::nullopt;
}

/** The framing, then FILE and -o OUT, of a command that takes both; nothing after saying why
    they cannot be used. */
std::optional<FileArguments> framedFileArguments (const CommandSyntax& syntax,
                                                  const Arguments& args, Framing& framing,
                                                  int& status)
{
    if (const auto problem = readFraming (args, framing); !problem.empty())
    {
        status = usageProblem (syntax, problem);
        return std::nullopt;
    }
    return fileArguments (syntax, args, status);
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

/** Puts the result where -o says. Returns the exit status, saying why it could not. */
int writeOutput (const FileArguments& files, const void* data, std::size_t size)
{
    const auto problem = files.toStandardOutput() ? writeStandardOutput (data, size)
                                                  : writeOutputFile (files.outputPath, data, size);
    if (problem.empty())
        return success;
    std::cerr << "brevane-cli: cannot write " << kelhidcom::printableText (files.output) << ": "
              << problem << '\n';
    return outputFailed;
}

int writePng (const FileArguments& files, const juce::Image& picture)
{
    juce::MemoryOutputStream bytes;
    juce::PNGImageFormat().writeImageToStream (picture, bytes);
    return writeOutput (files, bytes.getData(), bytes.getDataSize());
}

/** Lets @p loader reduce large pictures as far as a fit into the device picture allows. */
void fitToDevicePicture (ImageLoader& loader)
{
    loader.setFitSize (devicePictureSize, devicePictureSize, pictureScaleStep);
}
} // namespace

int runDecode (const CommandSyntax& syntax, const Arguments& args)
{
    int status = success;
    const auto files = fileArguments (syntax, args, status);
    if (!files)
        return status;

    ImageLoader loader; // no fit size: the whole picture
    PictureLoadRequest request;
    request.decodedPicture = true;
    PictureLoadResult result;
    if (status = loadPicture (loader, files->input, request, result); status != success)
        return status;

    const auto& picture = result.picture;
    // Standard output holds nothing but the picture when the picture goes there.
    (files->toStandardOutput() ? std::cerr : std::cout)
        << picture.getWidth() << 'x' << picture.getHeight()
        << " rotation=" << juce::roundToInt (result.orientation.rotation)
        << " mirrored=" << (result.orientation.mirrored ? 1 : 0) << '\n';
    return writePng (*files, picture);
}

int encodeFile (const juce::File& file, Command& command, const Framing& framing)
{
    ImageLoader loader;
    fitToDevicePicture (loader);
    PictureLoadRequest request;
    request.devicePicture = true;
    request.framing = framing;
    PictureLoadResult result;
    const auto status = loadPicture (loader, file, request, result);
    command.encodeRenderedPicture (result.devicePicture);
    return status;
}

int runConvert (const CommandSyntax& syntax, const Arguments& args)
{
    Framing framing;
    int status = success;
    const auto files = framedFileArguments (syntax, args, framing, status);
    if (!files)
        return status;

    // The record is large; it lives on the heap as the desktop tool's does.
    auto command = std::make_unique<Command> (pictureScaleStep);
    if (status = encodeFile (files->input, *command, framing); status != success)
        return status;
    return writeOutput (*files, command->payload.data(),
                        static_cast<std::size_t> (command->length));
}

int runPreview (const CommandSyntax& syntax, const Arguments& args)
{
    Framing framing;
    int status = success;
    const auto files = framedFileArguments (syntax, args, framing, status);
    if (!files)
        return status;

    ImageLoader loader;
    fitToDevicePicture (loader);
    PictureLoadRequest request;
    request.previewSize = {devicePictureSize, devicePictureSize};
    request.framing = framing;
    PictureLoadResult result;
    if (status = loadPicture (loader, files->input, request, result); status != success)
        return status;
    return writePng (*files, result.preview);
}

} // namespace brevane::cli
