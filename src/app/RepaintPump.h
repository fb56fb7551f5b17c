#pragma once

namespace brevane
{

/** Gives the framework the display's vertical blank where the window system does not: the
    framework paints what was invalidated once a blank, and Wine never reports one (its DXGI
    fails the wait at once), so under Wine a stand-in reports one 60 times a second for the rest
    of the process. Nothing on Linux and on Windows itself. Call before the windows paint; any
    thread; a second call changes nothing. */
void provideVerticalBlank();

} // namespace brevane
