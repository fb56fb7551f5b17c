#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <sys/types.h>

namespace brevane
{

/** The per-user guard that lets one copy of the tool run, and the endpoint on which that copy
    takes quit requests from other processes of the same user.

    The guard is an exclusive flock on a file in the user's private runtime folder, so the
    system releases it when the process ends in any way; a stale file never blocks a start.
    The endpoint is a datagram socket beside it; every datagram carries its sender's
    credentials, checked against our own user before a request is taken. */
class InstanceGuard final
{
public:
    /** Tries to take the guard named @p name. Check isHeld() for the outcome. */
    explicit InstanceGuard (const juce::String& name);
    ~InstanceGuard();

    /** True when this process holds the guard, i.e. it is the only copy running. */
    bool isHeld() const noexcept { return lockFd >= 0; }

    /** Opens the endpoint beside the guard, replacing any left by a crashed copy. Only the
        holder of the guard opens it, and only once it is ready to take requests.
        Returns false when it cannot be opened. */
    bool openEndpoint();

    /** The endpoint's socket to watch for readability; -1 when there is none. */
    int endpointFd() const noexcept { return socketFd; }

    /** Takes one pending datagram off the endpoint (never blocks). Returns its message
        number when it came from a process of our own user, nothing otherwise. */
    std::optional<std::uint32_t> receive();

    /** Sends @p message to the endpoint of the copy holding the guard named @p name.
        Returns false when no copy is listening. */
    static bool send (const juce::String& name, std::uint32_t message);

    /** The private folder of the current user that holds guards and endpoints: the user's
        runtime folder when it is safe, otherwise a 0700 folder of our own in /tmp.
        Returns an empty path when no safe folder can be had. */
    static juce::String runtimeFolder();

    /** Whether a request whose sender has user id @p peer is taken by a process of @p self. */
    static bool acceptsRequestFrom (uid_t peer, uid_t self) noexcept { return peer == self; }

    static juce::String lockPath (const juce::String& name);
    static juce::String endpointPath (const juce::String& name);

private:
    juce::String guardName;
    int lockFd = -1;
    int socketFd = -1;
    juce::String socketPath;

    JUCE_DECLARE_NON_COPYABLE (InstanceGuard)
};

} // namespace brevane
