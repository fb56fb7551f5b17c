#include "app/RepaintPump.h"

#include <windows.h>

namespace brevane
{
namespace
{
// The framework paints on the display's vertical blank, which it waits for through DXGI; Wine 8
// does not implement that wait (IDXGIOutput::WaitForVBlank), so after the first paint nothing
// would be painted again. Real Windows needs none of this.
class WineRepaintPump final : public juce::Timer
{
public:
    WineRepaintPump() { startTimerHz (60); }
    ~WineRepaintPump() override { stopTimer(); }

private:
    void timerCallback() override
    {
        for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
            if (auto* peer = juce::ComponentPeer::getPeer (i))
                peer->performAnyPendingRepaintsNow();
    }
};

bool runsUnderWine()
{
    const auto ntdll = GetModuleHandleA ("ntdll.dll");
    return ntdll != nullptr && GetProcAddress (ntdll, "wine_get_version") != nullptr;
}
} // namespace

std::unique_ptr<juce::Timer> makeRepaintPump()
{
    if (!runsUnderWine())
        return nullptr;
    return std::make_unique<WineRepaintPump>();
}

} // namespace brevane
