#include "ControllerModel.h"
#include "DeviceDirectory.h"
#include "DeviceSocket.h"
#include "PictureStore.h"
#include "SimOptions.h"
#include "SimWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <poll.h>
#include <unistd.h>

namespace brevane::sim
{
namespace
{
constexpr const char* versionText = BREVANE_VERSION; // the project's, from CMake

//==============================================================================
// SIGTERM and SIGINT end the program the ordinary way, so that the socket file goes with it.
volatile std::sig_atomic_t stopSignalled = 0;
int signalPipe[2] = {-1, -1};

void onStopSignal (int)
{
    stopSignalled = 1;
    const char note = 1;
    [[maybe_unused]] const auto written = write (signalPipe[1], &note, 1);
}

void catchStopSignals()
{
    struct sigaction action
    {
    };
    action.sa_handler = onStopSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction (SIGTERM, &action, nullptr);
    sigaction (SIGINT, &action, nullptr);
}

//==============================================================================
/** The parts of one running controller, in the order they depend on each other. */
struct VirtualController
{
    VirtualController (const Options& options, const std::string& deviceDirectory)
        : store (options.stateFolder.empty() ? PictureStore::defaultFolder() : options.stateFolder)
        , model (options.misbehaviour, &store)
        , socket (model, &store, deviceDirectory, options.label, options.paceMicroseconds)
    {
    }

    /** Takes the picture kept from the last run and plugs in.
        @return an empty string, else why the controller cannot run. */
    std::string start()
    {
        std::string problem;
        const auto kept = store.load (problem);
        if (!problem.empty())
            std::cerr << "tarvik-sim: " << problem << "; the screen starts black\n";
        else if (!kept.isEmpty())
            if (auto refused = model.adoptStoredPicture (kept); !refused.empty())
                std::cerr << "tarvik-sim: the kept picture " << store.picturePath() << " is "
                          << "not usable (" << refused << "); the screen starts black\n";

        if (auto failure = socket.start(); !failure.empty())
            return failure;
        std::cout << "tarvik-sim: picture kept in " << store.picturePath() << "; listening on "
                  << socket.socketPath() << std::endl;
        return {};
    }

    PictureStore store;
    ControllerModel model;
    DeviceSocket socket;
};

std::unique_ptr<VirtualController> controller;

//==============================================================================
class SimApplication final : public juce::JUCEApplication, private juce::Timer
{
public:
    const juce::String getApplicationName() override { return "Tarvik (virtual controller)"; }
    const juce::String getApplicationVersion() override { return versionText; }
    bool moreThanOneInstanceAllowed() override { return true; } // one per label

    void initialise (const juce::String&) override
    {
        // After the framework's own handler for SIGINT, which would only stop its loop.
        catchStopSignals();

        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        {
            std::cerr << "tarvik-sim: no display could be opened; use --headless to run "
                         "without a window\n";
            setApplicationReturnValue (1);
            quit();
            return;
        }
        if (auto problem = controller->start(); !problem.empty())
        {
            std::cerr << "tarvik-sim: " << problem << '\n';
            setApplicationReturnValue (1);
            quit();
            return;
        }
        window = std::make_unique<SimWindow> (controller->socket,
                                              juce::String (controller->store.picturePath()));
        startTimer (100);
    }

    void shutdown() override
    {
        stopTimer();
        window.reset();
        controller->socket.stop();
    }

    void systemRequestedQuit() override { quit(); }
    void anotherInstanceStarted (const juce::String&) override {}

private:
    void timerCallback() override
    {
        if (stopSignalled != 0)
            quit();
    }

    std::unique_ptr<SimWindow> window;
};

juce::JUCEApplicationBase* createApplication()
{
    return new SimApplication();
}

//==============================================================================
int runHeadless()
{
    catchStopSignals();
    if (auto problem = controller->start(); !problem.empty())
    {
        std::cerr << "tarvik-sim: " << problem << '\n';
        return 1;
    }

    pollfd signalled{signalPipe[0], POLLIN, 0};
    while (stopSignalled == 0)
        poll (&signalled, 1, -1);

    controller->socket.stop();
    return 0;
}
} // namespace
} // namespace brevane::sim

int main (int argc, char** argv)
{
    using namespace brevane::sim;

    std::vector<std::string> arguments (argv + 1, argv + argc);
    const auto parsed = parseOptions (arguments);
    if (!parsed.error.empty())
    {
        std::cerr << "tarvik-sim: " << parsed.error << "\n(tarvik-sim --help lists the options)\n";
        return 2;
    }
    const auto& options = parsed.options;
    if (options.showHelp)
    {
        std::cout << usageText;
        return 0;
    }
    if (options.showVersion)
    {
        std::cout << "tarvik-sim " << versionText << '\n';
        return 0;
    }

    const auto* display = std::getenv ("DISPLAY");
    if (!options.headless && (display == nullptr || display[0] == '\0'))
    {
        std::cerr << "tarvik-sim: no display (DISPLAY is not set); use --headless to run "
                     "without a window\n";
        return 1;
    }

    const auto deviceDirectory = deviceDirectoryPath();
    if (auto problem = prepareDeviceDirectory (deviceDirectory); !problem.empty())
    {
        std::cerr << "tarvik-sim: " << problem << '\n';
        return 1;
    }

    if (pipe2 (signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        std::cerr << "tarvik-sim: cannot make a pipe\n";
        return 1;
    }

    controller = std::make_unique<VirtualController> (options, deviceDirectory);
    if (auto problem = controller->store.prepare(); !problem.empty())
    {
        std::cerr << "tarvik-sim: " << problem << '\n';
        return 1;
    }

    int status = 0;
    if (options.headless)
    {
        // The framework's message manager backs the picture decoding and its leak checks.
        juce::ScopedJuceInitialiser_GUI framework;
        status = runHeadless();
        controller.reset();
    }
    else
    {
        juce::JUCEApplicationBase::createInstance = &createApplication;
        status = juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
    }
    controller.reset();
    return status;
}
