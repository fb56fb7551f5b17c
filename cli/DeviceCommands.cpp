#include "Commands.h"
#include "ProgressLine.h"

#include "device/HidUtil.h"
#include "image/PictureEncoder.h"
#include "protocol/Command.h"
#include "protocol/CommandThread.h"
#include "protocol/Reports.h"
#include "protocol/TransferHost.h"
#include "protocol/TransferMachine.h"

#include <kelhidcom/KelHidCom.h>

#include <array>
#include <iostream>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace brevane::cli
{

namespace
{
/** True when @p a and @p b write to one and the same terminal: what goes to one is read with
    what goes to the other. */
bool sameTerminal (int a, int b)
{
    struct stat first
    {
    }, second{};
    return ::isatty (a) != 0 && ::isatty (b) != 0 && ::fstat (a, &first) == 0 &&
           ::fstat (b, &second) == 0 && first.st_rdev == second.st_rdev;
}
} // namespace

int runList (const juce::StringArray& arguments)
{
    auto args = arguments;
    const bool all = args.contains ("--all");
    const bool verbose = args.contains ("--verbose");
    args.removeString ("--all");
    args.removeString ("--verbose");
    if (!args.isEmpty())
        return usageFailure();

    // The library connects the devices present before HID_Start returns, so no wait is needed.
    HID_Initialize (programModuleHandle());
    HID_Start();

    std::array<std::int32_t, KELHIDCOM_MAX_DEVICES> numbers{};
    const auto count = HID_EnumHIDno (numbers.data());
    int printed = 0;
    for (std::int32_t i = 0; i < count && i < KELHIDCOM_MAX_DEVICES; ++i)
    {
        const auto number = numbers[static_cast<std::size_t> (i)];
        const auto type = HID_GetDeviceType (number);
        if (type < 0)
            continue; // gone since it was listed

        std::cout << number << ' ' << type;
        if (type == HidUtil::controllerDeviceType)
            std::cout << " controller";
        std::cout << '\n';
        ++printed;
    }

    HID_Stop();
    HID_Finalize();
    printed += printRealDevices (all, verbose, sameTerminal (STDOUT_FILENO, STDERR_FILENO));
    if (printed == 0)
        std::cerr << "brevane-cli: nothing to list. To add a controller, plug it in, find its "
                     "VVVV:PPPP with brevane-cli list --all, then run brevane-cli add-device "
                     "VVVV:PPPP (tarvik-sim plays a virtual one)."
                  << std::endl;
    return success;
}

namespace
{
/** One device operation, driven by the desktop tool's state machine on this thread's message
    loop, with its status texts printed instead of shown. */
class DeviceSession final : private HidHandler, private juce::Timer, private TransferPort
{
public:
    DeviceSession() { hidUtil->start (this); }

    ~DeviceSession() override
    {
        hidUtil->shutdown(); // silent first; then the stream ends by itself
        stopTimer();
        progress.reset();
        commandThread.reset();
    }

    /** Opens the first controller, or the controller numbered @p number. */
    bool openController (std::optional<std::int32_t> number)
    {
        return number ? hidUtil->openDevice (*number) : hidUtil->findDevice();
    }

    Command& record() { return *command; }

    /** Prints every report written and every answer read (--trace). */
    void traceReports() { hidUtil->trace = printTraceLine; }

    /** Runs the operation that @p begin starts until it ends. Returns the exit status. */
    int run (TransferEffects begin)
    {
        apply (begin);
        if (machine.isBusy())
            juce::MessageManager::getInstance()->runDispatchLoop();
        return succeeded ? success : operationFailed;
    }

    TransferMachine& stateMachine() { return machine; }

private:
    void deviceRemoved() override { apply (machine.deviceRemoved()); }
    void deviceArrived() override {}
    void inputReceived() override
    {
        const auto count = hidUtil->read (inputBuffer.data());
        apply (machine.inputReceived (inputBuffer.data(), count));
    }
    void timerCallback() override { apply (machine.timeout()); }

    void apply (const TransferEffects& effects)
    {
        applyTransferEffects (effects, *this, {hidUtil->deviceNumber.load() >= 0, true});
        if (!machine.isBusy())
        {
            progress.reset();
            succeeded = effects.status && statusKindOf (*effects.status) == StatusKind::normal;
            juce::MessageManager::getInstance()->stopDispatchLoop();
        }
    }

    void writeReport (const HidReport& report) override { hidUtil->write (report); }
    void startStream() override
    {
        CommandThread::startIn (commandThread, command, hidUtil);
        // The trace has standard error to itself: a line updated in place would tear it.
        if (!hidUtil->trace && ProgressLine::wanted())
            progress = std::make_unique<ProgressLine> (
                [this] { return commandThread->reportsSent(); }, dataReportCount (command->length));
    }
    void startTimeout (int milliseconds) override { startTimer (milliseconds); }
    void stopTimeout() override { stopTimer(); }
    void setButtonEnabled (MainButton, bool) override {} // no buttons here
    void reportStatus (StatusId status) override
    {
        progress.reset(); // a status text stands on a line of its own
        // An operation that has ended may leave the stream in the middle of a write, and its
        // trace line would land after the outcome, or inside it. Writes return within seconds
        // even to a device that has gone, so waiting for the stream's last one is safe.
        if (!machine.isBusy())
            commandThread.reset();
        (statusKindOf (status) == StatusKind::normal ? std::cout : std::cerr)
            << statusTextOf (status) << std::endl;
    }

    std::shared_ptr<Command> command = std::make_shared<Command> (pictureScaleStep);
    std::shared_ptr<HidUtil> hidUtil = std::make_shared<HidUtil>();
    TransferMachine machine{*command};
    std::unique_ptr<CommandThread> commandThread;
    std::unique_ptr<ProgressLine> progress; // on a terminal, while the picture streams
    HidReport inputBuffer{};
    bool succeeded = false;
};

/** Takes "--trace" out of @p args; true when it was there. */
bool takeTraceOption (juce::StringArray& args)
{
    const bool tracing = args.contains ("--trace");
    args.removeString ("--trace");
    return tracing;
}

/** Takes "--device N" out of @p args; false when it is malformed. */
bool takeDeviceOption (juce::StringArray& args, std::optional<std::int32_t>& number)
{
    const int at = args.indexOf ("--device");
    if (at < 0)
        return true;
    if (at + 1 >= args.size() || !args[at + 1].containsOnly ("0123456789") ||
        args[at + 1].isEmpty() || args[at + 1].length() > 9)
        return false;
    number = args[at + 1].getIntValue();
    args.removeRange (at, 2);
    return args.indexOf ("--device") < 0;
}

int failAtOnce (StatusId status)
{
    std::cerr << statusTextOf (status) << std::endl;
    printUnusableDevices (HidUtil::controllerDeviceType);
    return operationFailed;
}
} // namespace

int runSend (const juce::StringArray& arguments)
{
    auto args = arguments;
    std::optional<std::int32_t> number;
    const bool tracing = takeTraceOption (args);
    if (!takeDeviceOption (args, number) || args.size() != 1 || args[0].startsWith ("-"))
        return usageFailure();

    DeviceSession session;
    if (tracing)
        session.traceReports();
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (args[0]);
    if (const auto status = encodeFile (file, session.record()); status != success)
        return status;
    if (!session.openController (number))
        return failAtOnce (StatusId::transferFailed);
    return session.run (session.stateMachine().beginTransfer());
}

int runDelete (const juce::StringArray& arguments)
{
    auto args = arguments;
    std::optional<std::int32_t> number;
    const bool tracing = takeTraceOption (args);
    if (!takeDeviceOption (args, number) || !args.isEmpty())
        return usageFailure();

    DeviceSession session;
    if (tracing)
        session.traceReports();
    if (!session.openController (number))
        return failAtOnce (StatusId::deleteFailed);
    return session.run (session.stateMachine().beginDelete (true));
}

} // namespace brevane::cli
