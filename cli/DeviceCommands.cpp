#include "Commands.h"

#include "device/HidUtil.h"
#include "device/KelHidCom.h"

#include <array>
#include <iostream>

namespace brevane::cli
{

int runList (const juce::StringArray& args)
{
    if (!args.isEmpty())
        return usageFailure();

    // The library connects the devices present before HID_Start returns, so no wait is needed.
    HID_Initialize (programModuleHandle());
    HID_Start();

    std::array<std::int32_t, KELHIDCOM_MAX_DEVICES> numbers{};
    const auto count = HID_EnumHIDno (numbers.data());
    for (std::int32_t i = 0; i < count && i < KELHIDCOM_MAX_DEVICES; ++i)
    {
        const auto number = numbers[static_cast<std::size_t> (i)];
        const auto type = HID_GetDeviceType (number);
        if (type < 0)
            continue; // gone since it was listed

        std::cout << number << ' ' << type;
        if (type == HidUtil::deviceTypes[1])
            std::cout << " controller";
        std::cout << '\n';
    }

    HID_Stop();
    HID_Finalize();
    return success;
}

int runSend (const juce::StringArray&)
{
    return usageFailure();
}
int runDelete (const juce::StringArray&)
{
    return usageFailure();
}

} // namespace brevane::cli
