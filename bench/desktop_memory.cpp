// The desktop tool's peak memory with a picture loaded and zoomed to the top: its main window as
// the application shows it (on a display), the file dropped on it, the picture frame given its
// keys (a fill, then + until the zoom is 32, then a few arrows), and a transfer asked for, which
// waits for the device picture of that framing. The peak resident size of the whole process is
// read from the system at the end.
#include "app/BrevaneApplication.h"
#include "text/AppConstants.h"
#include "ui/MainComponent.h"
#include "ui/PictureFrame.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

namespace
{
juce::JUCEApplicationBase* noApplication()
{
    return nullptr;
}

/** The process's peak resident size so far, in KiB (VmHWM). */
long peakKiB()
{
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("VmHWM:", 0) == 0)
            return std::stol (line.substr (6));
    return -1;
}

juce::Component* findNamed (juce::Component& root, const juce::String& name)
{
    for (auto* child : root.getChildren())
    {
        if (child->getName() == name)
            return child;
        if (auto* found = findNamed (*child, name))
            return found;
    }
    return nullptr;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: brevane-desktop-memory FILE\n";
        return 2;
    }
    // Without an application object the framework leaves X errors to it, as the GUI tests do.
    juce::JUCEApplicationBase::createInstance = noApplication;
    juce::ScopedJuceInitialiser_GUI framework;
    const auto path =
        juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]).getFullPathName();

    using namespace brevane;
    const auto atStart = peakKiB();
    long peak = 0;
    juce::String framing;
    {
        BrevaneApplication::MainWindow window (AppConstants::applicationName);
        auto& face = dynamic_cast<MainComponent&> (*window.getContentComponent());
        auto* frame = dynamic_cast<PictureFrame*> (findNamed (window, "picture frame"));
        const auto start = juce::Time::getMillisecondCounterHiRes();
        face.filesDropped ({path}, 0, 0);
        const auto loadMs = juce::Time::getMillisecondCounterHiRes() - start;
        if (frame == nullptr || !frame->getWantsKeyboardFocus())
        {
            std::cerr << "cannot load " << path << '\n';
            return 3;
        }
        const auto loadedKiB = peakKiB();

        frame->keyPressed (juce::KeyPress ('F'));
        for (int i = 0; i < 16; ++i)
            frame->keyPressed (juce::KeyPress ('+', {}, '+'));
        for (const int key : {juce::KeyPress::rightKey, juce::KeyPress::downKey})
            frame->keyPressed (juce::KeyPress (key));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        face.beginTransfer(); // no controller: it ends at once, once the picture is made
        framing = frame->getTooltip();
        peak = peakKiB();
        std::printf ("  at start %.1f MiB; loaded (with the preview source) in %.0f ms, %.1f MiB\n",
                     atStart / 1024.0, loadMs, loadedKiB / 1024.0);
    }

    const double mib = peak / 1024.0;
    std::printf ("  %s, %s: peak %.1f MiB (goal 160 MiB)  %s\n",
                 juce::File (path).getFileName().toRawUTF8(), framing.toRawUTF8(), mib,
                 mib <= 160.0 ? "within" : "NOT within");
    return 0;
}
