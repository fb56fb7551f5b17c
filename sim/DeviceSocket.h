#pragma once

#include "ControllerModel.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>

namespace brevane::sim
{

class PictureStore;

/** The controller's end of the virtual-device contract: listens on D/8-<label>.sock, serves
    one host connection at a time on a thread of its own, reads one report per pace slot,
    lets the model decide and sends its answers. Unplugging removes the socket file and closes
    the connection, so the host sees the controller go. */
class DeviceSocket final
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
    DeviceSocket (ControllerModel& model, PictureStore* store, std::string directory,
                  const std::string& label, long paceMicroseconds);
    ~DeviceSocket();

    /** Plugs in (creates the socket file) and starts the thread.
        @return an empty string on success, else a one-line reason (nothing then runs). */
    std::string start();

    /** Unplugs and ends the thread; waits for it. Safe to call twice. */
    void stop();

    /** Asks the thread to unplug (false) or plug in again (true); returns at once. */
    void setPlugged (bool shouldBePlugged);

    Status status() const;
    const std::string& socketPath() const noexcept { return finalPath; }

private:
    void run();
    std::string plugIn();
    void unplug();
    void acceptHost();
    void readReport();
    bool sendAnswer (const std::vector<std::uint8_t>& answer);
    void dropHost();
    void waitForNextSlot();
    void changed();
    void wake();

    ControllerModel& model;
    PictureStore* store;
    const std::string directory;
    const std::string finalPath;
    const std::string temporaryPath;
    const long paceMicroseconds;

    // Owned by the thread once it runs.
    int listenFd = -1;
    int hostFd = -1;
    int wakeFd = -1;
    dev_t socketDevice = 0;
    ino_t socketInode = 0;
    timespec nextSlot{};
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
