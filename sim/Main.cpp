/*
 * Runs the virtual controller as a program, with a window or headless. main() parses the options,
 * checks the system, and builds the transport and the global controller that both modes share;
 * start() then loads the kept picture and begins serving. With a window, SimApplication does this
 * inside the framework's loop and polls for stop requests; headless, runHeadless() blocks until
 * one comes. After a successful start, both modes stop the server before the controller is
 * destroyed. A bad command line gives status 2, a failure after that 1.
 */
#include "ControllerModel.h"
#include "DeviceDirectory.h"
#include "DeviceServer.h"
#include "PictureStore.h"
#include "SimOptions.h"
#include "SimSystem.h"
#include "SimWindow.h"
#include "app/RepaintPump.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
#include <memory>

namespace brevane::sim
{
namespace
{
constexpr const char* versionText = BREVANE_VERSION; // the project's, from CMake

//==============================================================================
/** The parts of one running controller, in the order they depend on each other. */
struct VirtualController
{
    VirtualController (const Options& options, std::unique_ptr<DeviceTransport> transport)
        : store (options.stateFolder.empty() ? PictureStore::defaultFolder() : options.stateFolder)
        , model (options.misbehaviour, &store)
        , server (model, &store, std::move (transport), options.paceMicroseconds)
    {
    }

    /** Takes the picture kept from the last run and plugs in.
        @return an empty string, else why the controller cannot run. */
    std::string start()
    {
        std::string problem;
        // Neither an unreadable nor a refused picture prevents the start; each only prints a
        // warning. An empty block without a problem means that nothing was kept. The picture is
        // adopted before the server starts, so it is in place when a host can first connect.
        const auto kept = store.load (problem);
        if (!problem.empty())
            std::cerr << "tarvik-sim: " << problem << "; the screen starts black\n";
        else if (!kept.isEmpty())
            if (auto refused = model.adoptStoredPicture (kept); !refused.empty())
                std::cerr << "tarvik-sim: the kept picture " << store.picturePath() << " is "
                          << "not usable (" << refused << "); the screen starts black\n";

        if (auto failure = server.start(); !failure.empty())
            return failure;
        // endl also flushes, so a program reading this through a pipe sees the line once the
        // server has started.
        std::cout << "tarvik-sim: picture kept in " << store.picturePath() << "; listening on "
                  << server.endpointPath() << std::endl;
        return {};
    }

    // Members are built in this order, whatever the initialiser list says: the model takes a
    // pointer to the store, and the server takes both. Destruction runs the other way, so the
    // server goes before what it uses.
    PictureStore store;
    ControllerModel model;
    DeviceServer server;
};

// Global because the framework creates the application through a plain function without arguments,
// which leaves no way to hand the controller over. main() fills it before either mode runs and
// resets it afterwards.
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
        // After the framework's own handlers, which would only stop its loop.
        system::catchStopRequests();

        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        {
            std::cerr << "tarvik-sim: no display could be opened; use --headless to run "
                         "without a window\n";
            // quit() only asks the message loop to end, hence the return. shutdown() still runs
            // after a failed start, so it has to cope with a null window and a server that is not
            // running.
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
        brevane::provideVerticalBlank();
        window = std::make_unique<SimWindow> (controller->server,
                                              juce::String (controller->store.picturePath()));
        // A stop request only sets a flag, which nothing in the message loop would notice. Looking
        // every 100 ms turns it into an ordinary quit().
        startTimer (100);
    }

    void shutdown() override
    {
        // The window goes before the server stops, because its component keeps asking the server
        // for its status from a timer.
        stopTimer();
        window.reset();
        controller->server.stop();
    }

    void systemRequestedQuit() override { quit(); }
    void anotherInstanceStarted (const juce::String&) override {}

private:
    void timerCallback() override
    {
        if (system::stopRequested())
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
    if (auto problem = controller->start(); !problem.empty())
    {
        std::cerr << "tarvik-sim: " << problem << '\n';
        return 1;
    }
    system::waitForStopRequest();
    controller->server.stop();
    return 0;
}
} // namespace
} // namespace brevane::sim

int main (int argc, char** argv)
{
    using namespace brevane::sim;
    system::useStartingConsole();

    std::vector<std::string> arguments (argv + 1, argv + argc);
    const auto parsed = parseOptions (arguments);
    if (!parsed.error.empty())
    {
        std::cerr << "tarvik-sim: " << parsed.error << "\n(tarvik-sim --help lists the options)\n";
        return 2;
    }
    const auto& options = parsed.options;
    // Help and version are answered before any check of the system, so they work where the
    // controller itself could not run.
    if (options.showHelp)
    {
        std::cout << usageText();
        return 0;
    }
    if (options.showVersion)
    {
        std::cout << "tarvik-sim " << versionText << '\n';
        return 0;
    }

    if (auto problem = system::displayProblem(); !options.headless && !problem.empty())
    {
        std::cerr << "tarvik-sim: " << problem << "; use --headless to run without a window\n";
        return 1;
    }

    const auto deviceDirectory = deviceDirectoryPath();
    if (auto problem = prepareDeviceDirectory (deviceDirectory); !problem.empty())
    {
        std::cerr << "tarvik-sim: " << problem << '\n';
        return 1;
    }

    // Done before the transport is made, so that a stop request from here on cannot end the
    // program abruptly and leave an endpoint behind.
    if (auto problem = system::catchStopRequests(); !problem.empty())
    {
        std::cerr << "tarvik-sim: " << problem << '\n';
        return 1;
    }

    std::string transportProblem;
    auto transport = makeDeviceTransport (deviceDirectory, options.label, transportProblem);
    if (transport == nullptr)
    {
        std::cerr << "tarvik-sim: " << transportProblem << '\n';
        return 1;
    }
    controller = std::make_unique<VirtualController> (options, std::move (transport));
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
        // Destroyed while framework is still in scope, so that pictures the controller holds are
        // released before the framework shuts down.
        controller.reset();
    }
    else
    {
        juce::JUCEApplicationBase::createInstance = &createApplication;
        status = system::runWindowed (argc, argv);
    }
    // Does nothing after a headless run, which has already reset it. It must precede
    // stoppedCleanly(), after which the system may end the process.
    controller.reset();
    system::stoppedCleanly();
    return status;
}
