/*
 * Turns termination signals and messages from the guard's endpoint into onRequest calls on the
 * message thread. A signal handler may do very little, so it only writes to a pipe whose other end
 * the event loop watches. The guard must outlive the watcher, whose destructor still asks it for
 * the endpoint.
 */
#include "app/QuitRequest.h"

#include "instance/InstanceGuard.h"
#include "text/AppConstants.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace brevane
{
namespace
{
constexpr int watchedSignals[] = {SIGTERM, SIGINT, SIGHUP};
// Read inside the signal handler, hence the type; -1 means there is no pipe to write to.
volatile std::sig_atomic_t signalWriteFd = -1;

extern "C" void forwardSignal (int signalNumber)
{
    // The handler can interrupt code that is about to read errno, and write may change it.
    const auto savedErrno = errno;
    const auto byte = static_cast<char> (signalNumber);
    // The pipe does not block: if it is full the byte is dropped, which loses nothing, as unread
    // bytes already wake the message thread.
    if (signalWriteFd >= 0) [[maybe_unused]]
        auto ignored = write (signalWriteFd, &byte, 1);
    errno = savedErrno;
}
} // namespace

QuitRequestWatcher::QuitRequestWatcher (InstanceGuard& g, std::function<void (int)> callback)
    : guard (g)
    , onRequest (std::move (callback))
{
    // A signal only writes a byte into a pipe; the message thread reads it like any event.
    if (pipe2 (signalPipe, O_CLOEXEC | O_NONBLOCK) == 0)
    {
        // Set before the handlers are installed, so the first signal already finds the pipe.
        signalWriteFd = signalPipe[1];
        struct sigaction action
        {
        };
        action.sa_handler = forwardSignal;
        sigemptyset (&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (auto s : watchedSignals)
            sigaction (s, &action, nullptr);

        juce::LinuxEventLoop::registerFdCallback (signalPipe[0],
                                                  [this] (int fd)
                                                  {
                                                      char drained[16];
                                                      // Empties the pipe, so three signals that arrive
                                                      // close together make one request. The read end must
                                                      // not block, or the last read would hang the message
                                                      // thread.
                                                      while (read (fd, drained, sizeof (drained)) >
                                                             0)
                                                      {
                                                      }
                                                      onRequest (quitRequestMessage);
                                                  });
    }

    // Opened last: once other processes can see the endpoint, every way to quit is in place.
    if (guard.openEndpoint())
        juce::LinuxEventLoop::registerFdCallback (guard.endpointFd(),
                                                  [this] (int)
                                                  {
                                                      // Several messages may be waiting at one wake-up;
                                                      // unlike signals, each gets its own call.
                                                      while (auto message = guard.receive())
                                                          onRequest (static_cast<int> (*message));
                                                  });
}

QuitRequestWatcher::~QuitRequestWatcher()
{
    if (guard.endpointFd() >= 0)
        juce::LinuxEventLoop::unregisterFdCallback (guard.endpointFd());
    if (signalPipe[0] >= 0)
        juce::LinuxEventLoop::unregisterFdCallback (signalPipe[0]);

    if (signalPipe[0] >= 0)
    {
        struct sigaction action
        {
        };
        // The default action comes back before the pipe closes, so that no later signal writes to
        // a closed descriptor. From here on a signal ends the process at once.
        action.sa_handler = SIG_DFL;
        for (auto s : watchedSignals)
            sigaction (s, &action, nullptr);
        signalWriteFd = -1;
        close (signalPipe[0]);
        close (signalPipe[1]);
    }
}

} // namespace brevane
