#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace brevane::sim
{

/** How the controller reaches the HID library on this system: the endpoint in the device
    directory that hosts find, and the one host connection it serves. One implementation per
    system (a SEQPACKET socket on Linux, a message-mode named pipe and its marker file on
    Windows). Every call but wake() is made on the server's thread. */
class DeviceTransport
{
public:
    virtual ~DeviceTransport() = default;

    /** How many bytes of a message waitForEvent keeps: one report. */
    static constexpr std::size_t bufferSize = 64;

    struct Event
    {
        enum class Kind
        {
            woken,          // wake() was called
            hostArrived,    // a host connected and is now served
            hostTurnedAway, // a second host connected while one is served, and was sent away
            report,         // a message from the host: the first bytes in the buffer
            hostLeft,       // the host closed its end (or failed); it has been dropped
            failed          // waiting failed; problem says why
        };
        Kind kind = Kind::woken;
        std::size_t length = 0; // report: the message's whole length, even past the buffer
        std::string problem;
    };

    enum class Sent
    {
        done,
        timedOut, // the host took nothing for 2 s; the answer is dropped
        hostLeft  // the host has gone; it has been dropped
    };

    /** Makes the endpoint that hosts find, with its name in place last so that no host finds it
        unanswered. A stale one of a crashed device is replaced; a live one is left alone.
        @return an empty string on success, else a one-line reason. */
    virtual std::string plugIn() = 0;

    /** Takes the endpoint's name away first, so that a host that looks again finds nothing, then
        drops the host and closes everything. Safe when unplugged. */
    virtual void unplug() = 0;

    virtual bool isPlugged() const = 0;
    virtual bool hasHost() const = 0;

    /** Blocks until something happens; a report's first bytes go to @p buffer (bufferSize). */
    virtual Event waitForEvent (std::uint8_t* buffer) = 0;

    /** @return true when a message of the host waits to be taken. */
    virtual bool reportWaiting() = 0;

    /** Sends one answer, waiting at most 2 s for the host to take it. */
    virtual Sent send (const std::vector<std::uint8_t>& answer) = 0;

    /** Makes waitForEvent return (woken) soon. Any thread. */
    virtual void wake() = 0;

    /** The file in the device directory by which hosts find the controller. */
    virtual const std::string& endpointPath() const = 0;
};

/** The transport of this system for the controller labelled @p label in @p directory.
    @return null, with @p problem set, when it cannot be made. */
std::unique_ptr<DeviceTransport>
makeDeviceTransport (const std::string& directory, const std::string& label, std::string& problem);

} // namespace brevane::sim
