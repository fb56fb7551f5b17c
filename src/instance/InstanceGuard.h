#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace brevane
{

/** The guard that lets one copy of the tool run, and the way in which other processes of the
    same user ask that copy to quit.

    On Windows the guard is a named mutex, and a request is a window message posted to the
    tool's main window, found by its title (the name).

    On Linux the guard is an exclusive flock on a file in the user's private runtime folder, so
    the system releases it when the process ends in any way; a stale file never blocks a start.
    Requests come through an endpoint beside it, a datagram socket; every datagram carries its
    sender's credentials, checked against our own user before a request is taken. */
class InstanceGuard final
{
public:
    /** Tries to take the guard named @p name. Check isHeld() for the outcome. */
    explicit InstanceGuard (const juce::String& name);
    ~InstanceGuard();

    /** True when this process holds the guard, i.e. it is the only copy running. */
    bool isHeld() const noexcept;

    /** Sends @p message to the copy holding the guard named @p name. Returns false when no
        copy is there to take it. */
    static bool send (const juce::String& name, std::uint32_t message);

    /** Asks the copy holding the guard named @p name to bring its main window to the front:
        restored if minimised, raised, with the focus. On Linux a message on the endpoint; on
        Windows this process does it, to the window titled @p name. Returns false when no copy
        is there to take it. */
    static bool bringForward (const juce::String& name);

    //==============================================================================
    // The endpoint, on Linux.

    /** Opens the endpoint beside the guard, replacing any left by a crashed copy. Only the
        holder of the guard opens it, and only once it is ready to take requests.
        Returns false when it cannot be opened. */
    bool openEndpoint();

    /** The endpoint's socket to watch for readability; -1 when there is none. */
    int endpointFd() const noexcept;

    /** Takes one pending datagram off the endpoint (never blocks). Returns its message
        number when it came from a process of our own user, nothing otherwise. */
    std::optional<std::uint32_t> receive();

    /** The private folder of the current user that holds guards and endpoints: the user's
        runtime folder when it is safe, otherwise a 0700 folder of our own in /tmp.
        Returns an empty path when no safe folder can be had. */
    static juce::String runtimeFolder();

    /** Whether a request whose sender has user id @p peer is taken by a process of @p self. */
    static bool acceptsRequestFrom (std::uint32_t peer, std::uint32_t self) noexcept
    {
        return peer == self;
    }

    static juce::String lockPath (const juce::String& name);
    static juce::String endpointPath (const juce::String& name);

private:
    struct Native; // what the system's guard keeps
    std::unique_ptr<Native> native;

    JUCE_DECLARE_NON_COPYABLE (InstanceGuard)
};

} // namespace brevane
