/*
 * Closes windows by title in two stages. JUCE windows of this process come first, found by walking
 * the component tree; only when none of them matches is the X server's window tree searched, over
 * a connection opened for that one call. Both stages ask rather than force, so the result counts
 * requests made, not windows that have gone.
 */
#include "app/WindowCloser.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <functional>
#include <memory>

namespace brevane
{
namespace
{
struct DisplayCloser
{
    void operator() (Display* d) const { XCloseDisplay (d); }
};

// Prefers the UTF-8 _NET_WM_NAME property and falls back to the older WM_NAME, which XFetchName
// reads. Empty when neither gives text.
juce::String titleOf (Display* display, Window window, Atom netWmName, Atom utf8)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    juce::String title;

    // The length is in 32-bit units, so 1024 reads at most 4096 bytes of title. The call also
    // reports Success when the property is absent or of another type, hence the checks on type and
    // format.
    if (XGetWindowProperty (display, window, netWmName, 0, 1024, False, utf8, &type, &format,
                            &count, &remaining, &data) == Success &&
        data != nullptr && type == utf8 && format == 8)
        title =
            juce::String::fromUTF8 (reinterpret_cast<const char*> (data), static_cast<int> (count));
    // Outside the test above, because a property of the wrong type can still come back with memory
    // to free.
    if (data != nullptr)
        XFree (data);

    if (title.isEmpty())
    {
        char* name = nullptr;
        if (XFetchName (display, window, &name) != 0 && name != nullptr)
        {
            title = juce::String::fromUTF8 (name);
            XFree (name);
        }
    }
    return title;
}

/** Sends WM_DELETE_WINDOW to every window below @p parent titled @p title. */
int askToClose (Display* display, Window parent, const juce::String& title, int depth)
{
    Window root = 0, ignored = 0, *children = nullptr;
    unsigned int count = 0;
    // The root is depth 0 and a call at depth 4 still tests its children, so the search reaches
    // five levels below the root.
    if (depth > 4 || XQueryTree (display, parent, &root, &ignored, &children, &count) == 0)
        return 0;

    const Atom netWmName = XInternAtom (display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom (display, "UTF8_STRING", False);
    const Atom protocols = XInternAtom (display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom (display, "WM_DELETE_WINDOW", False);

    int asked = 0;
    for (unsigned int i = 0; i < count; ++i)
    {
        if (titleOf (display, children[i], netWmName, utf8) == title)
        {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = children[i];
            event.xclient.message_type = protocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = static_cast<long> (deleteWindow);
            event.xclient.data.l[1] = CurrentTime;
            // An empty event mask sends the event to the client that created the window, whatever
            // events it has selected.
            XSendEvent (display, children[i], False, NoEventMask, &event);
            ++asked;
        }
        else
        {
            // Window managers wrap client windows in frames of their own.
            asked += askToClose (display, children[i], title, depth + 1);
        }
    }
    if (children != nullptr)
        XFree (children);
    return asked;
}
} // namespace

int closeWindowsTitled (const juce::String& title)
{
    // The framework's own dialog lies on the desktop, or inside the window it was opened
    // from when it was given one.
    juce::Array<juce::Component::SafePointer<juce::ResizableWindow>> ours;
    std::function<void (juce::Component&)> collect = [&] (juce::Component& c)
    {
        if (auto* window = dynamic_cast<juce::ResizableWindow*> (&c);
            window != nullptr && c.getName() == title)
            ours.add (window);
        for (auto* child : c.getChildren())
            collect (*child);
    };
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        collect (*desktop.getComponent (i));

    // Windows are collected first and asked afterwards, since a close may change the tree being
    // walked. It may also delete another window in the list, whose SafePointer then reads null and
    // is skipped.
    int asked = 0;
    for (auto& window : ours)
    {
        if (window != nullptr)
        {
            window->userTriedToCloseWindow();
            ++asked;
        }
    }
    if (asked > 0)
        return asked;

    // A dialog shown by a helper process is no component of ours; ask it through the server.
    std::unique_ptr<Display, DisplayCloser> display (XOpenDisplay (nullptr));
    if (display == nullptr)
        return 0;
    asked = askToClose (display.get(), DefaultRootWindow (display.get()), title, 0);
    XFlush (display.get());
    return asked;
}

} // namespace brevane
