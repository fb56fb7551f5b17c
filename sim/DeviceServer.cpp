/*
 * Plays a controller towards one host: a thread waits for transport events, hands each report to
 * the model, prints and sends what the model answers, then sleeps until the next pace slot.
 * start() plugs in on the caller's thread before the loop begins; from then on the loop alone
 * works with the model and the host connection. Other threads steer it through atomics followed by
 * a wake-up, and read a copy of the state kept under the lock. When the loop ends, it unplugs.
 */
#include "DeviceServer.h"

#include "PictureStore.h"

#include <algorithm>
#include <iostream>

namespace brevane::sim
{

namespace
{
using namespace std::chrono_literals;
constexpr auto longestSleep = 50ms; // a long pace still notices stop and unplug soon
// A read this late still keeps the schedule when the pace is shorter; a longer pace allows a delay
// of one whole pace instead.
constexpr auto maxCatchUp = 20ms;

void tellUser (const std::string& line)
{
    std::cout << "tarvik-sim: " << line << std::endl;
}

void warnUser (const std::string& line)
{
    std::cerr << "tarvik-sim: " << line << std::endl;
}
} // namespace

//==============================================================================
DeviceServer::DeviceServer (ControllerModel& modelToServe, PictureStore* pictureStore,
                            std::unique_ptr<DeviceTransport> transportToUse,
                            long paceInMicroseconds)
    : model (modelToServe)
    , store (pictureStore)
    , transport (std::move (transportToUse))
    , paceMicroseconds (paceInMicroseconds)
{
    // No thread runs yet, so no lock is needed. Taking the generation along with the picture keeps
    // changed() from fetching the same picture again.
    current.lastOperation = model.lastOperation();
    current.picture = model.storedPicture();
    current.pictureGeneration = model.pictureGeneration();
}

DeviceServer::~DeviceServer()
{
    stop();
}

std::string DeviceServer::start()
{
    // Plugging in here and not on the thread lets the caller get the reason for a failure. No
    // thread exists then, so a later stop() returns at once.
    if (auto problem = plugIn(); !problem.empty())
        return problem;
    thread = std::thread ([this] { run(); });
    return {};
}

void DeviceServer::stop()
{
    if (!thread.joinable())
        return;
    // The flag is set before the wake-up: a thread woken first could find it still false and block
    // again in waitForEvent().
    stopRequested = true;
    transport->wake();
    thread.join();
}

void DeviceServer::setPlugged (bool shouldBePlugged)
{
    // There is room for one request, so a newer one replaces an older one that the thread has not
    // taken yet.
    plugRequest = shouldBePlugged ? 1 : 0;
    transport->wake();
}

DeviceServer::Status DeviceServer::status() const
{
    // The copy is made before the guard lets go, so its fields belong to the same moment.
    std::lock_guard<std::mutex> guard (lock);
    return current;
}

void DeviceServer::changed()
{
    // Called with the lock held.
    current.reportsReceived = model.reportsReceived();
    current.lastOperation = model.lastOperation();
    current.lastComplaint = model.lastComplaint();
    // A report that leaves the generation alone costs no fetch of the picture.
    if (current.pictureGeneration != model.pictureGeneration())
    {
        current.picture = model.storedPicture();
        current.pictureGeneration = model.pictureGeneration();
    }
    ++current.changes;
}

//==============================================================================
void DeviceServer::run()
{
    std::uint8_t buffer[DeviceTransport::bufferSize];
    while (!stopRequested)
    {
        // Nothing waiting when its slot has come: the stream has paused.
        if (slotKnown && transport->hasHost() && !transport->reportWaiting())
            slotKnown = false;

        const auto event = transport->waitForEvent (buffer);
        using Kind = DeviceTransport::Event::Kind;
        switch (event.kind)
        {
            case Kind::woken:
            {
                // Reading and resetting to -1 is one step, so a request arriving in between is not
                // lost. Asking for the state already in force does nothing.
                const auto request = plugRequest.exchange (-1);
                if (request == 0 && transport->isPlugged())
                {
                    unplug();
                    tellUser ("unplugged");
                }
                else if (request == 1 && !transport->isPlugged())
                {
                    auto problem = plugIn();
                    if (problem.empty())
                        tellUser ("plugged in again on " + transport->endpointPath());
                    else
                        warnUser (problem);
                }
                break;
            }
            case Kind::hostArrived:
                hostArrived();
                break;
            case Kind::hostTurnedAway:
                // A controller has one host; a second connection (another library) is sent away.
                warnUser ("turned away a second host connection; the controller serves one at a "
                          "time");
                break;
            case Kind::report:
                takeReport (buffer, event.length);
                break;
            case Kind::hostLeft:
                hostLeft();
                break;
            case Kind::failed:
                warnUser (event.problem);
                // Waiting cannot go on, so the loop ends and the endpoint is taken away below. The
                // thread stays joinable until stop().
                stopRequested = true;
                break;
        }
    }
    unplug();
}

std::string DeviceServer::plugIn()
{
    // The transport does its work before the lock is taken, so status() need not wait for it.
    auto problem = transport->plugIn();
    std::lock_guard<std::mutex> guard (lock);
    if (!problem.empty())
    {
        // A failure counts as a change too, so a window watching the counter can show the reason.
        current.plugProblem = problem;
        ++current.changes;
        return problem;
    }
    model.pluggedIn();
    current.plugged = true;
    current.plugProblem.clear();
    changed();
    return {};
}

void DeviceServer::unplug()
{
    if (!transport->isPlugged())
        return;

    // Asked first, because transport->unplug() drops the host and the answer would be lost.
    const bool hadHost = transport->hasHost();
    transport->unplug();
    slotKnown = false;

    std::lock_guard<std::mutex> guard (lock);
    model.unplugged();
    if (hadHost)
        model.hostDisconnected();
    current.plugged = false;
    current.hostConnected = false;
    changed();
}

void DeviceServer::hostArrived()
{
    // The first report of a new host starts a schedule of its own.
    slotKnown = false;
    tellUser ("host connected");
    std::lock_guard<std::mutex> guard (lock);
    current.hostConnected = true;
    ++current.changes;
}

void DeviceServer::hostLeft()
{
    {
        // The transport has dropped the host by now; this brings the model and the status into
        // line. The inner scope releases the lock before the console is written to.
        std::lock_guard<std::mutex> guard (lock);
        model.hostDisconnected();
        current.hostConnected = false;
        changed();
    }
    tellUser ("host disconnected");
}

void DeviceServer::takeReport (const std::uint8_t* report, std::size_t size)
{
    // The model looks at the bytes only of a 64-byte report; the length names any other.
    Reaction reaction;
    {
        // Only the model call and the copy are locked. Printing and sending, which may wait 2 s
        // for each answer, leave status() free.
        std::lock_guard<std::mutex> guard (lock);
        reaction = model.receive (report, size);
        changed();
    }

    if (!reaction.complaint.empty())
        warnUser (reaction.complaint);
    if (!reaction.outcome.empty())
    {
        tellUser (reaction.outcome);
        if (store != nullptr)
            store->noteOperation (reaction.outcome);
    }

    for (const auto& answer : reaction.answers)
    {
        // Either failure gives up the remaining answers. After a time-out the host stays connected
        // and the pace goes on; once the host has left, the pace wait below returns at once.
        const auto sent = transport->send (answer);
        if (sent == DeviceTransport::Sent::hostLeft)
        {
            hostLeft();
            break;
        }
        if (sent == DeviceTransport::Sent::timedOut)
        {
            warnUser ("the host took no answer for 2 s; answers dropped");
            break;
        }
    }

    // Comes after the answers, so the host is offered the replies to its last report before the
    // controller goes.
    if (reaction.unplug && transport->isPlugged())
    {
        unplug();
        tellUser ("vanished after " + std::to_string (model.reportsReceived()) +
                  " reports (--vanish-after)");
        return;
    }
    waitForNextSlot();
}

void DeviceServer::waitForNextSlot()
{
    if (paceMicroseconds <= 0 || !transport->hasHost())
        return;

    // Slots lie on one absolute schedule while reports keep coming, so that neither the waits
    // nor a reader held up by a busy machine (or a coarse system timer) make the stream drift: a
    // late read catches up on the slots it missed (up to maxCatchUp). After a pause, or a longer
    // stall, the schedule starts afresh from the report just read.
    const auto pace = std::chrono::microseconds (paceMicroseconds);
    const auto readAt = Clock::now();
    // With a pace of 1 ms and a slot due at 10 ms, a read at 12 ms is within the 20 ms allowance
    // and moves the slot to 11 ms. That is already past, so the next read follows at once. A read
    // at 35 ms starts afresh with 36 ms.
    if (slotKnown && readAt < nextSlot + std::max<Clock::duration> (pace, maxCatchUp))
        nextSlot += pace;
    else
        nextSlot = readAt + pace;
    slotKnown = true;

    while (!stopRequested && plugRequest.load() < 0)
    {
        // A wait of 120 ms is slept as about 50, 50 and 20 ms, with the flags looked at before
        // each part.
        const auto until = std::min (Clock::now() + longestSleep, nextSlot);
        std::this_thread::sleep_until (until);
        if (until == nextSlot)
            break;
    }
}

} // namespace brevane::sim
