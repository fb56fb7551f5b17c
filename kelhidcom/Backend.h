#pragma once

#include <kelhidcom/KelHidCom.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace brevane::kelhidcom
{

/** Size of every report written to a device, and the most that one read gives. */
static constexpr std::size_t reportSize = KELHIDCOM_REPORT_SIZE;

/** One connected device as a backend serves it: how its reports are written. Reading is the
    backend's own business; it hands what it reads to the DeviceSink. */
class DeviceLink
{
public:
    virtual ~DeviceLink() = default;

    /** Writes one report of reportSize bytes and waits until the device has taken it, at most
        timeoutMs. Returns true when taken; false on time-out, when the device has gone or gone
        while waiting. Safe from any thread, concurrently with reads and with disconnect. */
    virtual bool write (const std::uint8_t* report, int timeoutMs) = 0;

    /** Ends the connection: writers waiting now or later return false at once. Idempotent. */
    virtual void disconnect() = 0;
};

/** Where a backend reports what happens to its devices. Calls for one device must come in the
    order in which the events happened; the sink keeps that order in its notices. */
class DeviceSink
{
public:
    /** A device has become present. Returns its number, or -1 when no number is left (the
        backend then disconnects it). */
    virtual std::int32_t deviceArrived (std::int32_t type, std::shared_ptr<DeviceLink> link) = 0;

    /** One report of 1 to 64 bytes came from a present device. */
    virtual void inputReceived (std::int32_t number, const std::uint8_t* data,
                                std::size_t size) = 0;

    /** A present device has gone; its link has been disconnected already. */
    virtual void deviceRemoved (std::int32_t number) = 0;

protected:
    ~DeviceSink() = default;
};

/** One way of finding and serving devices: each system has one for its virtual devices and one
    for the real ones plugged in over USB. */
class Backend
{
public:
    virtual ~Backend() = default;

    /** Starts serving: connects the devices present now and reports each to @p sink before
        returning, then watches for more on threads of its own. */
    virtual void start (DeviceSink& sink) = 0;

    /** Stops its threads and disconnects every device without reporting anything to the sink.
        No sink call is made once this returns. Idempotent. */
    virtual void stop() = 0;
};

/** Starts a backend's @p thread running @p body. False, saying "serving no @p what: why" on
    standard error, when the system gives no thread. */
bool startServing (std::thread& thread, const char* what, std::function<void()> body);

/** Every backend this build of the library serves, in the order they are started. */
std::vector<std::unique_ptr<Backend>> makeBackends();

} // namespace brevane::kelhidcom
