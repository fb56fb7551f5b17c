#pragma once

#include "ControllerModel.h"
#include "DeviceTransport.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace brevane::sim
{

class PictureStore;

/** The controller's end of the virtual-device contract, whatever the transport: serves one host
    connection at a time on a thread of its own, reads one report per pace slot, lets the model
    decide and sends its answers. Unplugging takes the endpoint away and closes the connection,
    so the host sees the controller go. */
class DeviceServer final
{
public:
    /** What a window shows; copied out under the lock. */
    struct Status
    {
        bool plugged = false;
        bool hostConnected = false;
        std::uint64_t reportsReceived = 0;
        std::string lastOperation;
        std::string lastComplaint;
        std::string plugProblem; // why the last plug-in failed; empty when it did not
        juce::Image picture;     // shared, never modified
        std::uint64_t pictureGeneration = 0;
        std::uint64_t changes = 0; // increases with every change of the above
    };

    /** @p model and @p store (which may be null) must outlive this object. */
    DeviceServer (ControllerModel& model, PictureStore* store,
                  std::unique_ptr<DeviceTransport> transport, long paceMicroseconds);
    ~DeviceServer();

    /** Plugs in and starts the thread.
        @return an empty string on success, else a one-line reason (nothing then runs). */
    std::string start();

    /** Unplugs and ends the thread; waits for it. Safe to call twice. */
    void stop();

    /** Asks the thread to unplug (false) or plug in again (true); returns at once. */
    void setPlugged (bool shouldBePlugged);

    Status status() const;
    const std::string& endpointPath() const noexcept { return transport->endpointPath(); }

private:
    using Clock = std::chrono::steady_clock;

    void run();
    std::string plugIn();
    void unplug();
    void hostArrived();
    void hostLeft();
    void takeReport (const std::uint8_t* report, std::size_t size);
    void waitForNextSlot();
    void changed();

    ControllerModel& model;
    PictureStore* store;
    const std::unique_ptr<DeviceTransport> transport;
    const long paceMicroseconds;

    // Owned by the thread once it runs.
    Clock::time_point nextSlot;
    bool slotKnown = false;

    std::atomic<bool> stopRequested{false};
    std::atomic<int> plugRequest{-1}; // -1 none, 0 unplug, 1 plug in
    std::thread thread;

    // The model is only ever touched on the thread (and before it starts); the lock guards
    // the copy of its state that other threads read.
    mutable std::mutex lock;
    Status current;
};

} // namespace brevane::sim
