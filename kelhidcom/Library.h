#pragma once

#include "Backend.h"
#include "InputQueue.h"
#include <kelhidcom/KelHidCom.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace brevane::kelhidcom
{

/** The state behind the nine functions: the backends, the present devices with their numbers
    and input queues, and the window that receives the notices. One per process. */
class Library final : public DeviceSink
{
public:
    static Library& instance();

    std::int32_t initialize (KelHidModule module);
    std::int32_t setCallback (KelHidWindow window, std::uint32_t inputMessage,
                              std::uint32_t arrivalMessage, std::uint32_t removalMessage);
    std::int32_t start();
    std::int32_t stop();
    std::int32_t finalize();
    std::int32_t enumerate (std::int32_t* numbers) const;
    std::int32_t deviceType (std::int32_t number) const;
    std::int32_t write (std::int32_t number, const std::uint8_t* report, std::int32_t length) const;
    std::int32_t input (std::int32_t number, std::uint8_t* buffer, std::int32_t* count) const;

    std::int32_t deviceArrived (std::int32_t type, std::shared_ptr<DeviceLink> link) override;
    void inputReceived (std::int32_t number, const std::uint8_t* data, std::size_t size) override;
    void deviceRemoved (std::int32_t number) override;

    static constexpr int writeTimeoutMs = 2000;

private:
    Library() = default;

    struct Device
    {
        std::int32_t type;
        std::shared_ptr<DeviceLink> link;
        InputQueue input;
    };

    std::shared_ptr<Device> find (std::int32_t number) const;
    void stopLocked();

    enum class Notice
    {
        input,
        arrival,
        removal
    };
    void post (Notice notice, std::int32_t number);

    // Serialises initialize, start, stop and finalize; never taken by the backends' threads.
    std::mutex controlMutex;
    bool initialized = false;
    bool started = false;
    KelHidModule module = nullptr;
    std::vector<std::unique_ptr<Backend>> backends;

    // Held while a notice is posted, so that once setCallback has returned the old window
    // receives nothing more.
    std::mutex noticeMutex;
    KelHidWindow window = nullptr;
    std::uint32_t inputMessage = 0;
    std::uint32_t arrivalMessage = 0;
    std::uint32_t removalMessage = 0;

    mutable std::mutex devicesMutex;
    std::map<std::int32_t, std::shared_ptr<Device>> devices;
    std::int32_t nextNumber = 0;
};

} // namespace brevane::kelhidcom
