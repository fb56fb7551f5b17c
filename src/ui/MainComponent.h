#pragma once

#include "device/HidHandler.h"
#include "image/geometry/FitGeometry.h"
#include "image/geometry/FramedRenderer.h"
#include "image/geometry/Framing.h"
#include "protocol/TransferHost.h"
#include "text/Status.h"
#include "ui/PictureFrame.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace brevane
{

class AccessWatch;
class Command;
class CommandThread;
class DevicePictureMaker;
class FocusMark;
class HidUtil;
class ImageLoader;
class SpacePresses;
class TransferMachine;
struct TransferEffects;

/** What the face takes from the application shell that holds it: the shell knows where the
    settings live and how to reach the windows of other processes; the face only uses them. */
struct ShellServices
{
    /** The user settings file: its place and format. */
    juce::PropertiesFile::Options settingsOptions;

    /** Asks every window titled @p title to close, those of helper processes too (the
        desktop's file dialog). A quit request calls it; empty for none. */
    std::function<void (const juce::String& title)> closeWindowsTitled;

    /** Has a screen reader say @p text now (a new status); empty for none. */
    std::function<void (const juce::String& text)> announce;
};

/** The folder the file dialog starts in: that of @p lastFile (the settings' last choice) while
    it exists, else @p pictures while it exists, else @p home. */
juce::File chooserStartFolder (const juce::String& lastFile, const juce::File& pictures,
                               const juce::File& home);

/** Makes a full path typed into @p browser's file name box open that file at once on Return,
    as a name typed alone does (the framework only moves to its folder), and puts the focus of
    its dialog there first. */
void openTypedPathsAtOnce (juce::FileBrowserComponent& browser);

/** The one component inside the main window: the face of the tool and the owner of
    everything it does (the device link, the command and its thread, the image loader, the
    settings, the delete confirmation window). Everything here runs on the message thread. */
class MainComponent final : public juce::Component,
                            public juce::FileDragAndDropTarget,
                            public HidHandler,
                            public juce::Timer,
                            public juce::Button::Listener,
                            private TransferPort
{
public:
    class DeleteAskWindow;
    using CommandThread = brevane::CommandThread;

    //==============================================================================
    explicit MainComponent (ShellServices shell);
    ~MainComponent() override;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    void handleCommandMessage (int commandId) override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    void deviceRemoved() override;
    void deviceArrived() override;
    void inputReceived() override;
    void timerCallback() override;
    void buttonClicked (juce::Button*) override;

    //==============================================================================
    /** Shows @p text in the status line: clear empties it and keeps its colour, normal shows
        it in white, error in red. */
    void showStatus (StatusKind kind, const juce::String& text);

    /** Shows the file dialog, starting in chooserStartFolder, and loads the chosen file. */
    void chooseImageFile();

    /** The folder the file dialog starts in: that of the last file chosen while it exists,
        else the user's pictures folder while it exists, else the home folder. */
    juce::File chooserStartFolder() const;

    /** Remembers the folder of the chosen file @p path for the next dialog, then loads it. */
    void imageFileChosen (const juce::String& path);

    /** Loads the file at @p path with the wait cursor showing once it is accepted, shows its
        preview and keeps its device picture; refusals and failures go to the status line. */
    void loadImageFile (const juce::String& path);

    /** Puts @p preview on screen, centred in the view, and returns it. */
    juce::Image showPreview (const juce::Image& preview);

    /** Centres the preview in the picture frame. */
    void centrePreview();

    /** Closes whatever would hold the quit back (an open file dialog, the delete
        confirmation window), then asks the application to quit. */
    void closeForQuitRequest();

    /** Starts a transfer of the loaded picture, or a delete once confirmed. A transfer sends the
        device picture of the framing in force, waiting for it (with the wait cursor) while it is
        still being made. */
    void beginTransfer();
    void beginDelete();

private:
    /** Takes the picture frame's @p step, unless no picture is loaded or an operation runs. */
    void takeFramingStep (const FramingStep& step);

    /** Puts @p next in force: its preview at once, and its device picture asked for. */
    void showFraming (const Framing& next);

    /** Makes the preview source of the file at @p path, just loaded: the picture decoded with
        the detail that every framing needs. None when that load fails, and then the frame takes
        no steps. */
    void makeFramingPreview (const juce::String& path);

    //==============================================================================
    void apply (const TransferEffects&);

    /** The "no access" error follows the HID library's view of the device table's controllers:
        it shows while no controller is open and one is plugged in that the library has not
        opened, and goes (it alone) as soon as that is over. */
    void updateAccessError();

    /** Puts the keyboard focus back into the window once a control can take it again, when the
        one that had it was disabled; only while the window has the system's focus. */
    void takeFocusBack();

    /** Gives the window below the confirmation the focus back as the confirmation goes: on
        Delete while it can still be pressed. */
    void focusAfterConfirmation();

    /** Leaves the framework's drop tracking as if the refused drag of @p files had never been
        there, once it is over. */
    void forgetRefusedDrag (const juce::StringArray& files);

    void writeReport (const HidReport&) override;
    void startStream() override;
    void startTimeout (int milliseconds) override;
    void stopTimeout() override;
    void setButtonEnabled (MainButton, bool enabled) override;
    void reportStatus (StatusId) override;

    //==============================================================================
    juce::Image convertedImage;
    std::unique_ptr<ImageLoader> imageLoader;
    std::unique_ptr<juce::ImageComponent> preview_image;
    int deviceImageSize = devicePictureSize;
    std::unique_ptr<juce::FileChooser> fileChooser;
    float scaleStep = pictureScaleStep;
    std::unique_ptr<DeleteAskWindow> deleteAskWindow;
    std::unique_ptr<juce::TextButton> cancel_button;
    std::unique_ptr<juce::TextButton> ok_button;
    std::unique_ptr<juce::Label> caption_label;
    bool deviceConnected = false;
    std::shared_ptr<Command> command;
    std::unique_ptr<TransferMachine> transferMachine; // drives command's state
    std::shared_ptr<HidUtil> hidUtil;
    std::unique_ptr<std::uint8_t[]> inputBuffer;
    std::unique_ptr<juce::ApplicationProperties> appProperties;
    juce::PropertiesFile* settings = nullptr;
    std::unique_ptr<CommandThread> commandThread;
    std::unique_ptr<AccessWatch> accessWatch;                     // is a controller out of reach?
    bool controllerOutOfReach = false;                            // its last answer
    std::function<void (const juce::String&)> closeWindowsTitled; // the shell's
    std::function<void (const juce::String&)> announce;           // the shell's
    std::unique_ptr<SpacePresses> spacePresses;                   // for every button

    std::unique_ptr<juce::Viewport> image_view;
    std::unique_ptr<juce::Label> image_frame_label;
    std::unique_ptr<juce::Label> version_label;
    std::unique_ptr<juce::Label> copyright_label;
    std::unique_ptr<juce::GroupComponent> to_hardware_group;
    std::unique_ptr<juce::TextButton> transfer_button;
    std::unique_ptr<juce::TextButton> delete_button;
    std::unique_ptr<juce::TextButton> file_open_button;
    std::unique_ptr<juce::Label> report_label;
    std::unique_ptr<juce::Label> logo_back_label;
    std::unique_ptr<juce::ImageButton> logo;
    std::unique_ptr<PictureFrame> picture_frame; // the frame as one control, over the preview
    std::unique_ptr<FocusMark> focus_mark;
    std::unique_ptr<FocusMark> ask_focus_mark; // on the confirmation

    juce::File pictureFile;        // the file loaded last
    Framing framing;               // in force on the picture frame
    juce::Image defaultPreview;    // the load's own, shown at the default framing
    FramingPreview framingPreview; // the picture kept for the previews of every other
    std::unique_ptr<DevicePictureMaker> devicePictures; // of the framing in force
    std::unique_ptr<juce::TooltipWindow> tooltips;      // show the frame's options

    //==============================================================================
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};

} // namespace brevane
