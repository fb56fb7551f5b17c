#include "Commands.h"
#include "ProgressLine.h"

#include "device/HidUtil.h"
#include "image/encoder/PictureEncoder.h"
#include "image/geometry/Framing.h"
#include "protocol/Command.h"
#include "protocol/CommandThread.h"
#include "protocol/Reports.h"
#include "protocol/TransferHost.h"
#include "protocol/TransferMachine.h"
#include "protocol/TransferState.h"

#include "hidinfo/DeviceTable.h"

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

int runList (const CommandSyntax&, const Arguments& args)
{
    const bool all = args.has ("--all");
    const bool verbose = args.has ("--verbose");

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

    /** True when a device came and went again at once, without a word, as a controller that
        serves another program turns this one away. For after a controller could not be
        opened: the notices waiting are handled first, and the message loop is not run again. */
    bool turnedAway()
    {
        auto* messages = juce::MessageManager::getInstance();
        // The library posted its arrival notices before HID_Start returned: a message posted
        // now comes after them.
        messages->callAsync ([messages] { messages->stopDispatchLoop(); });
        messages->runDispatchLoop();
        hidUtil->closeDevice();
        return hidUtil->goneOnArrival > 0;
    }

    Command& record() { return *command; }

    /** Prints every report written and every answer read (--trace). */
    void traceReports() { hidUtil->trace = printTraceLine; }

    /** Runs the operation that @p begin starts until it ends. Returns the exit status, after
        saying why it failed. */
    int run (TransferEffects begin)
    {
        apply (begin);
        if (machine.isBusy())
            juce::MessageManager::getInstance()->runDispatchLoop();
        if (succeeded)
            return success;
        std::cerr << "brevane-cli: " << why << std::endl;
        return operationFailed;
    }

    TransferMachine& stateMachine() { return machine; }

private:
    void deviceRemoved() override
    {
        // The controller's side of the connection knows no "busy": a controller that serves
        // another program (the desktop tool) drops a second one as soon as it comes, before
        // it has answered anything.
        why = answered ? whyFailed::unplugged : whyFailed::inUse;
        apply (machine.deviceRemoved());
    }
    void deviceArrived() override {}
    void inputReceived() override
    {
        const auto count = hidUtil->read (inputBuffer.data());
        if (const auto code = answerCode (inputBuffer.data(), count))
        {
            answered = true;
            noteAnswer (*code);
        }
        why = refusal;
        apply (machine.inputReceived (inputBuffer.data(), count));
    }
    void timerCallback() override
    {
        why = whyFailed::noAnswer;
        apply (machine.timeout());
    }

    /** Keeps the operation's result answers, which say why if it fails on them. */
    void noteAnswer (std::uint8_t code)
    {
        const char* name = code == ReportCode::TransferOkAnswer      ? "transfer ok"
                           : code == ReportCode::TransferErrorAnswer ? "transfer error"
                           : code == ReportCode::DeleteOkAnswer      ? "delete ok"
                           : code == ReportCode::DeleteErrorAnswer   ? "delete error"
                                                                     : nullptr;
        if (name == nullptr)
            return;
        refusal += (refusal == whyFailed::refused ? " it answered " : ", then ");
        refusal += name;
        if (machine.state() == sendingData)
            refusal += " before the last data report";
    }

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
    bool answered = false;                    // the controller has answered at all
    std::string refusal = whyFailed::refused; // its result answers so far
    std::string why = whyFailed::noAnswer;    // what the last event would make of a failure
};

/** The number of --device N; nothing when it is not given. False, after a usage error, when N
    is no device number. */
bool deviceNumber (const CommandSyntax& syntax, const Arguments& args,
                   std::optional<std::int32_t>& number, int& status)
{
    if (!args.has ("--device"))
        return true;
    const auto text = args.value ("--device");
    if (text.isEmpty() || !text.containsOnly ("0123456789") || text.length() > 9)
    {
        status = usageProblem (syntax, "--device takes a device number as list prints it, not '" +
                                           kelhidcom::printableText (text.toStdString()) + "'");
        return false;
    }
    number = text.getIntValue();
    return true;
}

int failAtOnce (DeviceSession& session, StatusId status)
{
    const bool turnedAway = session.turnedAway();
    std::cerr << statusTextOf (status) << std::endl;
    if (turnedAway)
        std::cerr << "brevane-cli: " << whyFailed::inUse << std::endl;
    else
        printWhyNoController (HidUtil::controllerDeviceType);
    return operationFailed;
}
} // namespace

int runSend (const CommandSyntax& syntax, const Arguments& args)
{
    std::optional<std::int32_t> number;
    int status = success;
    if (!deviceNumber (syntax, args, number, status))
        return status;
    Framing framing;
    if (const auto problem = readFraming (args, framing); !problem.empty())
        return usageProblem (syntax, problem);

    DeviceSession session;
    if (args.has ("--trace"))
        session.traceReports();
    // At once, while the library has just connected the devices: a controller that turns this
    // program away is still there to be opened, and its going is then seen as what it is.
    const bool opened = session.openController (number);
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (args.operands[0]);
    if (status = encodeFile (file, session.record(), framing); status != success)
        return status;
    if (!opened)
        return failAtOnce (session, StatusId::transferFailed);
    return session.run (session.stateMachine().beginTransfer());
}

int runDelete (const CommandSyntax& syntax, const Arguments& args)
{
    std::optional<std::int32_t> number;
    int status = success;
    if (!deviceNumber (syntax, args, number, status))
        return status;

    DeviceSession session;
    if (args.has ("--trace"))
        session.traceReports();
    if (!session.openController (number))
        return failAtOnce (session, StatusId::deleteFailed);
    return session.run (session.stateMachine().beginDelete (true));
}

} // namespace brevane::cli
