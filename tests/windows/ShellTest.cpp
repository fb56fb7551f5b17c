// The application shell's Windows side: the named mutex, the quit request through the window
// messages, closing windows by title, the settings place, the vertical blank under Wine.
#include "app/QuitRequest.h"
#include "app/RepaintPump.h"
#include "app/Settings.h"
#include "app/WindowCloser.h"
#include "helpers/MessagePump.h"
#include "instance/InstanceGuard.h"
#include "text/AppConstants.h"

#include <gtest/gtest.h>

#include <windows.h>
// After windows.h, which it needs.
#include <dxgi.h>

#include <vector>

namespace brevane
{
namespace
{
using test::pumpUntil;

// A plain system window with a title, which records the messages it receives.
std::vector<UINT> received;

// Keeps WM_CLOSE and the messages from WM_APP upwards. The system's painting, sizing and
// activation traffic stays out, so a test can compare the whole record with an exact list.
LRESULT CALLBACK recordingProcedure (HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE || message >= WM_APP)
        received.push_back (message);
    // The default handling of WM_CLOSE destroys the window. Once a close request has been
    // dispatched, the handle in TitledWindow names a window that is gone, and DestroyWindow in its
    // destructor merely fails.
    return DefWindowProcA (window, message, wParam, lParam);
}

class TitledWindow final
{
public:
    explicit TitledWindow (const char* title)
    {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = recordingProcedure;
        windowClass.hInstance = GetModuleHandleA (nullptr);
        windowClass.lpszClassName = "BrevaneTestWindow";
        // The class stays registered after the window is gone, so a later construction finds the
        // name taken and this call fails. The result goes unchecked because the earlier
        // registration serves just as well.
        RegisterClassA (&windowClass);
        handle = CreateWindowExA (0, "BrevaneTestWindow", title, WS_OVERLAPPEDWINDOW, 0, 0, 10, 10,
                                  nullptr, nullptr, GetModuleHandleA (nullptr), nullptr);
        // The record is shared by all these windows, so making another one also forgets what the
        // earlier ones received. Make the windows first and post to them afterwards.
        received.clear();
    }
    ~TitledWindow() { DestroyWindow (handle); }

    HWND handle = nullptr;
};

TEST (InstanceGuardWindows, OneHolderPerNameUntilItEnds)
{
    // The process id in the name keeps two test runs on one machine from meeting at the same
    // mutex.
    const juce::String name = "Brevane guard test " + juce::String (GetCurrentProcessId());
    {
        InstanceGuard first (name);
        EXPECT_TRUE (first.isHeld());
        // The guard here is a temporary that ends with the statement, while the first one goes on
        // holding the name until the block closes.
        EXPECT_FALSE (InstanceGuard (name).isHeld()); // the second copy quits
        EXPECT_TRUE (InstanceGuard (name + " other").isHeld());
    }
    EXPECT_TRUE (InstanceGuard (name).isHeld()); // the mutex went with its last handle
}

TEST (InstanceGuardWindows, SendPostsToTheWindowOfThatTitle)
{
    const juce::String name = "Brevane send test " + juce::String (GetCurrentProcessId());
    EXPECT_FALSE (InstanceGuard::send (name, quitRequestMessage)); // no tool is running

    TitledWindow window (name.toRawUTF8());
    ASSERT_NE (window.handle, nullptr);
    EXPECT_TRUE (InstanceGuard::send (name, quitRequestMessage));
    // The window belongs to this thread, so a posted message reaches its procedure only while this
    // thread pumps.
    EXPECT_TRUE (pumpUntil ([] { return !received.empty(); }));
    EXPECT_EQ (received, std::vector<UINT>{static_cast<UINT> (quitRequestMessage)});
}

// A second start hands the foreground to the running copy's window, restoring it first.
TEST (InstanceGuardWindows, BringForwardRestoresAndActivatesTheWindowOfThatTitle)
{
    const juce::String name = "Brevane forward test " + juce::String (GetCurrentProcessId());
    EXPECT_FALSE (InstanceGuard::bringForward (name)); // no tool is running

    TitledWindow window (name.toRawUTF8());
    ASSERT_NE (window.handle, nullptr);
    // The window was made without WS_VISIBLE, so it has to be put into the minimised state here.
    // The check that follows keeps the later ones from passing on a window that was never
    // minimised.
    ShowWindow (window.handle, SW_SHOWMINIMIZED);
    ASSERT_TRUE (IsIconic (window.handle));
    EXPECT_TRUE (InstanceGuard::bringForward (name));
    EXPECT_FALSE (IsIconic (window.handle));
    EXPECT_TRUE (IsWindowVisible (window.handle));
    EXPECT_EQ (GetForegroundWindow(), window.handle);
}

TEST (WindowCloserWindows, AsksEveryWindowOfTheTitleToClose)
{
    TitledWindow first ("Choose an image file.");
    TitledWindow second ("Choose an image file.");
    TitledWindow other ("Something else");
    received.clear();

    EXPECT_EQ (closeWindowsTitled ("Choose an image file."), 2);
    EXPECT_TRUE (pumpUntil ([] { return received.size() == 2; }));
    EXPECT_EQ (received, (std::vector<UINT>{WM_CLOSE, WM_CLOSE}));
    EXPECT_EQ (closeWindowsTitled ("No window has this title"), 0);
}

TEST (QuitRequestWindows, EveryTopLevelWindowOfTheProgramTakesTheRequest)
{
    juce::DocumentWindow main ("Main", juce::Colours::black, 0, true);
    juce::DocumentWindow other ("Other", juce::Colours::black, 0, true);
    // Declared before the watcher, whose callback appends to it by reference, so that it is
    // destroyed after the watcher.
    std::vector<int> requests;
    InstanceGuard guard ("Brevane quit test " + juce::String (GetCurrentProcessId()));
    QuitRequestWatcher watcher (guard, [&requests] (int message) { requests.push_back (message); });

    // Needs a native window behind the component. The last constructor argument above, true, puts
    // each window on the desktop, which gives it a handle to post to.
    const auto post = [] (juce::Component& window, UINT message)
    { return PostMessageA (static_cast<HWND> (window.getWindowHandle()), message, 0, 0) != 0; };
    ASSERT_TRUE (post (main, quitRequestMessage));
    ASSERT_TRUE (post (other, quitRequestMessage));
    ASSERT_TRUE (post (main, quitRequestMessage + 1)); // another private message: not a request
    EXPECT_TRUE (pumpUntil ([&requests] { return requests.size() == 2; }));
    // The wait above ends with the second request. Another 50 ms of the loop lets the third
    // message arrive too, so the comparison would show it if it were taken for a request.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (requests, (std::vector<int>{quitRequestMessage, quitRequestMessage}));
}

TEST (SettingsWindows, UnderTheRoamingApplicationData)
{
    const auto file = settingsOptions().getDefaultFile();
    const auto roaming = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    EXPECT_EQ (file.getFullPathName(),
               roaming.getFullPathName() + "\\Halvard\\Tarvik\\Tarvik_Brevane.settings");
}

TEST (RepaintPumpWindows, GivesTheFrameworkAVerticalBlankUnderWine)
{
    const auto ntdll = GetModuleHandleA ("ntdll.dll");
    // Wine's ntdll exports this function and Windows' own does not, so its absence means the test
    // runs on Windows.
    if (GetProcAddress (ntdll, "wine_get_version") == nullptr)
        GTEST_SKIP() << "Windows itself has the blank";

    // The framework's own way to the blank: the output of the first adapter.
    IDXGIFactory* factory = nullptr;
    ASSERT_TRUE (
        SUCCEEDED (CreateDXGIFactory (IID_IDXGIFactory, reinterpret_cast<void**> (&factory))));
    IDXGIAdapter* adapter = nullptr;
    IDXGIOutput* output = nullptr;
    ASSERT_TRUE (SUCCEEDED (factory->EnumAdapters (0, &adapter)));
    ASSERT_TRUE (SUCCEEDED (adapter->EnumOutputs (0, &output)));

    // Checked first so that the S_OK below can only come from provideVerticalBlank(). The same
    // output object is asked both times, so the change must reach an interface obtained before the
    // call.
    EXPECT_EQ (output->WaitForVBlank(), E_NOTIMPL) << "Wine has the wait now: the stand-in can go";
    provideVerticalBlank();
    provideVerticalBlank(); // once is enough; again changes nothing
    EXPECT_EQ (output->WaitForVBlank(), S_OK);

    output->Release();
    adapter->Release();
    factory->Release();
}

} // namespace
} // namespace brevane
