#pragma once

#include "device/HidReport.h"
#include "protocol/TransferMachine.h"
#include "text/Status.h"

#include <optional>

namespace brevane
{

/** The three buttons whose state a device operation decides. */
enum class MainButton
{
    transfer,
    remove,
    open,
};

/** What a host knows when it resolves the conditional button rules. */
struct HostConditions
{
    bool connected = false;    // a controller is open
    bool pictureReady = false; // a picture has been loaded and encoded
};

/** The enabled state that @p rule gives a button under @p conditions, or nothing when the
    button keeps the state it has. */
std::optional<bool> resolveButtonRule (ButtonRule rule, HostConditions conditions) noexcept;

/** Where the state machine's effects land. Each host does these its own way: the desktop tool
    with its device link, timer, buttons and status line; brevane-cli on its message loop; the
    fuzzer in memory. */
class TransferPort
{
public:
    virtual ~TransferPort() = default;

    virtual void writeReport (const HidReport& report) = 0;
    virtual void startStream() = 0;
    virtual void startTimeout (int milliseconds) = 0;
    virtual void stopTimeout() = 0;
    virtual void setButtonEnabled (MainButton button, bool enabled) = 0;
    virtual void reportStatus (StatusId status) = 0;
};

/** Carries out @p effects on @p port in their one order: write the report, start the stream,
    act on the time-out, set the buttons (each rule resolved with @p conditions), show the
    status. */
void applyTransferEffects (const TransferEffects& effects, TransferPort& port,
                           HostConditions conditions);

} // namespace brevane
