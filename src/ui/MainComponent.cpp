#include "ui/MainComponent.h"

#include "device/AccessWatch.h"
#include "device/HidUtil.h"
#include "image/encoder/PictureEncoder.h"
#include "image/load/ImageLoader.h"
#include "image/load/PictureLoad.h"
#include "protocol/Command.h"
#include "protocol/CommandThread.h"
#include "protocol/TransferMachine.h"
#include "text/AppConstants.h"
#include "ui/DeleteAskWindow.h"
#include "ui/DevicePictureMaker.h"
#include "ui/Keyboard.h"
#include "ui/Logo.h"
#include "ui/PictureFrame.h"

namespace brevane
{
namespace
{
const juce::Colour windowColour{0xff323232};
const juce::Colour buttonColour{0xffe1e1e1};

juce::Font regularFont (float height)
{
    return juce::Font (height, juce::Font::plain).withTypefaceStyle ("Regular");
}

std::unique_ptr<juce::Label> makeLabel (const juce::String& name, float fontHeight,
                                        juce::Justification justification)
{
    auto label = std::make_unique<juce::Label> (name, juce::String());
    label->setFont (regularFont (fontHeight));
    label->setJustificationType (justification);
    label->setEditable (false, false, false);
    return label;
}

std::unique_ptr<juce::TextButton> makeButton (const juce::String& name, const juce::String& text,
                                              const juce::String& description,
                                              juce::Button::Listener& listener,
                                              juce::KeyListener& keys)
{
    auto button = std::make_unique<juce::TextButton> (name);
    button->setButtonText (TRANS (text));
    button->setDescription (TRANS (description));
    button->setColour (juce::TextButton::buttonColourId, buttonColour);
    button->setColour (juce::TextButton::textColourOffId, juce::Colours::black);
    button->addListener (&listener);
    button->addKeyListener (&keys);
    return button;
}

/** @p value as a person reads it: at most two decimals, none that are 0. */
juce::String readable (double value)
{
    auto text = juce::String (value, 2);
    return text.contains (".") ? text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".") : text;
}

/** What the picture frame tells a screen reader about the picture loaded from @p file: its
    name, its size and the framing in force. */
juce::String pictureDescription (const juce::File& file, const Framing& framing)
{
    juce::StringArray parts{file.getFileName(),
                            juce::File::descriptionOfSizeInBytes (file.getSize()),
                            framing.fill ? "fill" : "fit"};
    const Framing plain;
    if (framing.zoom != plain.zoom)
        parts.add ("zoom " + readable (framing.zoom));
    if (framing.centre != plain.centre)
        parts.add ("centre " + readable (framing.centre.x) + " " + readable (framing.centre.y));
    if (framing.turn != plain.turn)
        parts.add ("turned " + juce::String (framing.turn) + " degrees clockwise");
    if (framing.mirror)
        parts.add ("mirrored");
    return parts.joinIntoString (", ");
}
} // namespace

juce::File chooserStartFolder (const juce::String& lastFile, const juce::File& pictures,
                               const juce::File& home)
{
    if (lastFile.isNotEmpty() && juce::File::isAbsolutePath (lastFile))
        if (const auto folder = juce::File (lastFile).getParentDirectory(); folder.isDirectory())
            return folder;
    return pictures.isDirectory() ? pictures : home;
}

void openTypedPathsAtOnce (juce::FileBrowserComponent& browser)
{
    for (auto* child : browser.getChildren())
        if (auto* nameBox = dynamic_cast<juce::TextEditor*> (child))
        {
            nameBox->setExplicitFocusOrder (1); // where the dialog's focus starts
            nameBox->onReturnKey = [&browser, nameBox, moveThere = nameBox->onReturnKey]
            {
                const bool pathTyped =
                    nameBox->getText().containsChar (juce::File::getSeparatorChar());
                if (moveThere)
                    moveThere(); // a name alone opens; a path moves to its folder and names it
                if (pathTyped)
                    if (const auto file = browser.getSelectedFile (0); !file.isDirectory())
                        browser.fileDoubleClicked (file);
            };
            return;
        }
}

MainComponent::MainComponent (ShellServices shell)
    : closeWindowsTitled (std::move (shell.closeWindowsTitled))
    , announce (std::move (shell.announce))
    , spacePresses (std::make_unique<SpacePresses>())
{
    image_view = std::make_unique<juce::Viewport> ("image view");
    image_view->setScrollBarsShown (false, false);
    // The picture frame above it is the control, for the keyboard and a screen reader alike.
    image_view->setWantsKeyboardFocus (false);
    image_view->setAccessible (false);
    addAndMakeVisible (*image_view);

    image_frame_label = makeLabel ("image frame label", 15.0f, juce::Justification::centred);
    image_frame_label->setColour (juce::Label::textColourId, juce::Colours::white);
    image_frame_label->setColour (juce::Label::outlineColourId, juce::Colour (0xff85a5dc));
    addAndMakeVisible (*image_frame_label);

    version_label = makeLabel ("version label", 10.0f, juce::Justification::centredLeft);
    addAndMakeVisible (*version_label);

    copyright_label = makeLabel ("copyright label", 10.0f, juce::Justification::centredRight);
    addAndMakeVisible (*copyright_label);

    to_hardware_group =
        std::make_unique<juce::GroupComponent> ("to hardware group", TRANS ("To Hardware"));
    to_hardware_group->setTitle (TRANS ("To Hardware"));
    addAndMakeVisible (*to_hardware_group);

    transfer_button = makeButton ("transfer button", "Transfer",
                                  "Sends the picture to the controller", *this, *spacePresses);
    addAndMakeVisible (*transfer_button);

    delete_button = makeButton ("delete button", "Delete",
                                "Deletes the picture stored on the controller, after asking", *this,
                                *spacePresses);
    addAndMakeVisible (*delete_button);

    file_open_button =
        makeButton ("file open button", "Open", "Chooses the picture file for the controller",
                    *this, *spacePresses);
    file_open_button->setColour (juce::TextButton::textColourOnId, juce::Colours::black);
    addAndMakeVisible (*file_open_button);

    // A label of its own kind, so that a screen reader reads it as the status.
    report_label = std::make_unique<StatusLine> ("report label");
    report_label->setFont (regularFont (15.0f));
    report_label->setJustificationType (juce::Justification::centredLeft);
    report_label->setEditable (false, false, false);
    report_label->setColour (juce::Label::textColourId, juce::Colours::white);
    addAndMakeVisible (*report_label);

    logo_back_label = makeLabel ("logo back label", 15.0f, juce::Justification::centredLeft);
    logo_back_label->setColour (juce::Label::backgroundColourId, juce::Colours::black);
    logo_back_label->setAccessible (false); // a black strip, nothing to read
    addAndMakeVisible (*logo_back_label);

    logo = std::make_unique<juce::ImageButton> ("logo");
    const juce::Colour noOverlay{0x00000000};
    logo->setImages (false, true, true, logoImage(), 1.0f, noOverlay, {}, 1.0f, noOverlay, {}, 1.0f,
                     noOverlay);
    logo->addListener (this);
    logo->setWantsKeyboardFocus (false); // the maker's artwork: a click does nothing
    logo->setAccessible (false);
    addAndMakeVisible (*logo);

    // Tab goes Open, the picture frame, Transfer, Delete; the framework skips what is disabled
    // and what does not take the focus (the frame without a picture).
    picture_frame = std::make_unique<PictureFrame>();
    picture_frame->onStep = [this] (const FramingStep& step) { takeFramingStep (step); };
    addAndMakeVisible (*picture_frame);
    file_open_button->setExplicitFocusOrder (1);
    picture_frame->setExplicitFocusOrder (2);
    transfer_button->setExplicitFocusOrder (3);
    delete_button->setExplicitFocusOrder (4);
    focus_mark = std::make_unique<FocusMark>();
    addChildComponent (*focus_mark);

    setSize (600, 500);

    report_label->setText (" ", juce::dontSendNotification);
    version_label->setText (AppConstants::versionText, juce::dontSendNotification);
    copyright_label->setText (AppConstants::copyrightText, juce::dontSendNotification);
    image_frame_label->setText (AppConstants::dropPromptText, juce::dontSendNotification);

    preview_image = std::make_unique<juce::ImageComponent> ("preview_image");
    image_view->addAndMakeVisible (*preview_image);

    hidUtil = std::make_shared<HidUtil>();
    hidUtil->start (this); // without a device link the controller simply stays absent

    inputBuffer = std::make_unique<std::uint8_t[]> (hidReportSize);

    deviceConnected = hidUtil->findDevice();
    delete_button->setEnabled (deviceConnected);
    transfer_button->setEnabled (false);
    accessWatch = std::make_unique<AccessWatch> (
        [this] (bool outOfReach)
        {
            controllerOutOfReach = outOfReach;
            updateAccessError();
        });

    command = std::make_shared<Command> (scaleStep);
    transferMachine = std::make_unique<TransferMachine> (*command);

    deleteAskWindow = std::make_unique<DeleteAskWindow>();
    deleteAskWindow->onQuitRequest = [this] { postCommandMessage (quitRequestCommand); };
    deleteAskWindow->onEscape = [this] { cancel_button->triggerClick(); };
    caption_label = makeLabel ("caption label", 15.0f, juce::Justification::centred);
    caption_label->setText (AppConstants::deleteQuestionText, juce::dontSendNotification);
    cancel_button = makeButton ("cancel button", "Cancel", "Keeps the picture on the controller",
                                *this, *spacePresses);
    ok_button = makeButton ("ok button", "OK", "Deletes the picture on the controller", *this,
                            *spacePresses);
    // A destructive answer is never the default: the focus starts on Cancel.
    cancel_button->setExplicitFocusOrder (1);
    ok_button->setExplicitFocusOrder (2);
    const int askWidth = deleteAskWindow->getWidth();
    for (auto* button : {cancel_button.get(), ok_button.get()})
        button->setColour (juce::TextButton::textColourOnId, juce::Colours::black);
    caption_label->setBounds (0, 30, askWidth, 20);
    cancel_button->setBounds (askWidth / 2 - 150, 80, 100, 32);
    ok_button->setBounds (askWidth / 2 + 50, 80, 100, 32);
    // Placed on the window itself, under its title bar, not in a content component.
    for (auto* child : std::initializer_list<juce::Component*>{
             caption_label.get(), cancel_button.get(), ok_button.get()})
    {
        child->setVisible (true);
        deleteAskWindow->Component::addChildComponent (child);
    }
    ask_focus_mark = std::make_unique<FocusMark>();
    deleteAskWindow->Component::addChildComponent (ask_focus_mark.get());

    appProperties = std::make_unique<juce::ApplicationProperties>();
    appProperties->setStorageParameters (shell.settingsOptions);
    settings = appProperties->getUserSettings();

    imageLoader = std::make_unique<ImageLoader>();
    imageLoader->setFitSize (deviceImageSize, deviceImageSize, scaleStep);
    devicePictures = std::make_unique<DevicePictureMaker>();
    tooltips = std::make_unique<juce::TooltipWindow> (this);
}

MainComponent::~MainComponent()
{
    // The device link goes silent first, so that no event reaches a half-torn component.
    hidUtil->shutdown();
    accessWatch.reset();

    if (settings != nullptr)
        settings->saveIfNeeded();
    appProperties->closeFiles();
    settings = nullptr;

    image_view.reset();
    image_frame_label.reset();
    version_label.reset();
    copyright_label.reset();
    to_hardware_group.reset();
    transfer_button.reset();
    delete_button.reset();
    file_open_button.reset();
    report_label.reset();
    logo_back_label.reset();
    logo.reset();
    picture_frame.reset();
    focus_mark.reset();
    preview_image.reset();

    hidUtil.reset(); // a running command thread keeps its own share
    inputBuffer.reset();
    stopTimer();

    // Each child leaves the window as it goes; what the window has of its own (its title bar),
    // it deletes itself.
    cancel_button.reset();
    ok_button.reset();
    caption_label.reset();
    ask_focus_mark.reset();
    deleteAskWindow.reset();

    appProperties.reset();
    tooltips.reset();
    devicePictures.reset();
    imageLoader.reset();

    commandThread.reset(); // ends by itself: the stream stops without a device link
    transferMachine.reset();
    command.reset();
    fileChooser.reset();
    convertedImage = {};
}

//==============================================================================
void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (windowColour);

    // The default look-and-feel is shared by every window; its scheme is set on each paint.
    if (auto* defaultLook =
            dynamic_cast<juce::LookAndFeel_V4*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        defaultLook->getCurrentColourScheme().setUIColour (
            juce::LookAndFeel_V4::ColourScheme::widgetBackground, windowColour);
}

void MainComponent::resized()
{
    const int w = getWidth();
    const int h = getHeight();

    image_view->setBounds (w / 2 - 120, 110, 240, 240);
    image_frame_label->setBounds (w / 2 - 120, 110, 240, 240);
    picture_frame->setBounds (image_view->getBounds());
    version_label->setBounds (0, h - 24, 150, 24);
    copyright_label->setBounds (w - 340, h - 24, 320, 24);
    to_hardware_group->setBounds (w / 2 - 240, 390, 510, 72);
    transfer_button->setBounds (w / 2 - 75, 414, 150, 32);
    delete_button->setBounds (w / 2 + 155, 414, 80, 32);
    file_open_button->setBounds (w / 2 - 240, 190, 80, 32);
    report_label->setBounds (w / 2 + 130, 110, 160, 240);
    logo_back_label->setBounds (0, 0, juce::roundToInt (static_cast<float> (w)), 40);
    logo->setBounds (w - 211, 0, 211, 40);
}

void MainComponent::handleCommandMessage (int commandId)
{
    if (commandId == quitRequestCommand)
        closeForQuitRequest();
}

bool MainComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    if (files.size() == 1)
        return true;
    forgetRefusedDrag (files);
    return false;
}

void MainComponent::forgetRefusedDrag (const juce::StringArray& files)
{
    // The framework remembers the component under a drop that no one took and, while a later
    // drag starts over that same component, asks no one again: every later drop there was
    // ignored. Once this drag is over (the call waits for the message loop), its exit is played
    // to the window, which forgets that component.
    juce::MessageManager::callAsync (
        [window = SafePointer<Component> (getTopLevelComponent()), files]
        {
            if (auto* peer = window != nullptr ? window->getPeer() : nullptr)
            {
                juce::ComponentPeer::DragInfo refused;
                refused.files = files;
                peer->handleDragExit (refused);
            }
        });
}

void MainComponent::filesDropped (const juce::StringArray& files, int, int)
{
    if (transferMachine->isBusy() || deleteAskWindow->isVisible() || files.size() != 1)
        return;

    showStatus (StatusKind::clear, {});
    loadImageFile (files[0]);
}

void MainComponent::buttonClicked (juce::Button* button)
{
    if (button == transfer_button.get())
    {
        beginTransfer();
    }
    else if (button == delete_button.get())
    {
        for (auto* b : {delete_button.get(), transfer_button.get(), file_open_button.get()})
            b->setEnabled (false);
        report_label->setText ({}, juce::dontSendNotification);
        deleteAskWindow->showOver (*getTopLevelComponent());
    }
    else if (button == file_open_button.get())
    {
        showStatus (StatusKind::clear, {});
        chooseImageFile();
    }
    else if (button == cancel_button.get())
    {
        deleteAskWindow->dismiss();
        if (deviceConnected)
        {
            transfer_button->setEnabled (convertedImage.isValid());
            delete_button->setEnabled (true);
        }
        file_open_button->setEnabled (true);
        focusAfterConfirmation();
    }
    else if (button == ok_button.get())
    {
        deleteAskWindow->dismiss();
        beginDelete();
        focusAfterConfirmation();
    }
}

void MainComponent::focusAfterConfirmation()
{
    if (!isShowing())
        return;
    if (auto* peer = getPeer())
        peer->grabFocus();
    if (delete_button->isEnabled())
        delete_button->grabKeyboardFocus();
    else
        takeFocusBack();
}

void MainComponent::takeFocusBack()
{
    auto* peer = getPeer();
    auto* window = getTopLevelComponent();
    if (peer == nullptr || !peer->isFocused() || deleteAskWindow->isVisible() ||
        window->hasKeyboardFocus (true))
        return;
    window->grabKeyboardFocus();
}

//==============================================================================
void MainComponent::beginTransfer()
{
    if (!transferMachine->isBusy() && convertedImage.isValid())
    {
        // Never an older picture: the one of the framing on screen, once it is made.
        auto picture = devicePictures->pictureOf (framing, 0);
        if (!picture)
        {
            juce::MouseCursor::showWaitCursor();
            picture = devicePictures->pictureOf (framing, ImageLoader::loadWaitMs);
            juce::MouseCursor::hideWaitCursor();
        }
        if (!picture || !command->storePicture (picture->data(), picture->size()))
        {
            reportStatus (StatusId::openFailed); // the file has gone or changed since its load
            return;
        }
    }
    apply (transferMachine->beginTransfer());
}

void MainComponent::beginDelete()
{
    apply (transferMachine->beginDelete (deviceConnected));

    // A controller that came back while the confirmation was shown has enabled the buttons
    // behind it; while the delete runs they are off, as during any operation.
    if (transferMachine->isBusy())
        for (auto* b : {delete_button.get(), transfer_button.get(), file_open_button.get()})
            b->setEnabled (false);
}

void MainComponent::deviceRemoved()
{
    deviceConnected = false;
    apply (transferMachine->deviceRemoved());
    accessWatch->lookNow(); // whether another controller is there and out of reach: said anew
}

void MainComponent::deviceArrived()
{
    deviceConnected = true;
    updateAccessError();
    apply (transferMachine->deviceArrived());
}

void MainComponent::updateAccessError()
{
    if (!deviceConnected && controllerOutOfReach)
        reportStatus (StatusId::noAccess);
    else if (report_label->getText() == statusTextOf (StatusId::noAccess))
        showStatus (StatusKind::clear, {});
}

void MainComponent::inputReceived()
{
    if (inputBuffer == nullptr || hidUtil->deviceNumber.load() < 0)
        return;
    const auto count = hidUtil->read (inputBuffer.get());
    apply (transferMachine->inputReceived (inputBuffer.get(), count));
}

void MainComponent::timerCallback()
{
    apply (transferMachine->timeout());
}

void MainComponent::apply (const TransferEffects& effects)
{
    applyTransferEffects (effects, *this, {deviceConnected, convertedImage.isValid()});
    takeFocusBack();
}

void MainComponent::writeReport (const HidReport& report)
{
    hidUtil->write (report);
}

void MainComponent::startStream()
{
    CommandThread::startIn (commandThread, command, hidUtil);
}

void MainComponent::startTimeout (int milliseconds)
{
    startTimer (milliseconds);
}

void MainComponent::stopTimeout()
{
    stopTimer();
}

void MainComponent::setButtonEnabled (MainButton button, bool enabled)
{
    switch (button)
    {
        case MainButton::transfer:
            transfer_button->setEnabled (enabled);
            break;
        case MainButton::remove:
            delete_button->setEnabled (enabled);
            break;
        case MainButton::open:
            file_open_button->setEnabled (enabled);
            break;
    }
}

void MainComponent::reportStatus (StatusId status)
{
    showStatus (statusKindOf (status), statusTextOf (status));
}

void MainComponent::showStatus (StatusKind kind, const juce::String& text)
{
    switch (kind)
    {
        case StatusKind::clear:
            report_label->setText ({}, juce::dontSendNotification);
            break;
        case StatusKind::normal:
            report_label->setText (text, juce::dontSendNotification);
            report_label->setColour (juce::Label::textColourId, juce::Colour (0xffffffff));
            break;
        case StatusKind::error:
            report_label->setText (text, juce::dontSendNotification);
            report_label->setColour (juce::Label::textColourId, juce::Colour (0xffff0000));
            break;
    }

    // The status line is where every outcome appears: a screen reader says each new one.
    if (kind == StatusKind::clear || !announce)
        return;
    auto lines = juce::StringArray::fromLines (text);
    lines.trim();
    lines.removeEmptyStrings();
    if (!lines.isEmpty())
        announce (lines.joinIntoString (" "));
}

//==============================================================================
void MainComponent::chooseImageFile()
{
    const juce::String patterns = "*.jpg;*.jpeg;*.png;*.gif;*.bmp";
    if (juce::FileChooser::isPlatformDialogAvailable())
    {
        fileChooser = std::make_unique<juce::FileChooser> (
            AppConstants::chooserTitle, chooserStartFolder(), patterns, true, false, this);
        if (fileChooser->browseForFileToOpen())
            imageFileChosen (fileChooser->getResult().getFullPathName());
        return;
    }

    // The framework's own dialog, as its chooser would make it, but a full path typed into it
    // opens the file at once.
    juce::WildcardFileFilter filter (patterns, {}, {});
    juce::FileBrowserComponent browser (juce::FileBrowserComponent::openMode |
                                            juce::FileBrowserComponent::canSelectFiles,
                                        chooserStartFolder(), &filter, nullptr);
    openTypedPathsAtOnce (browser);
    juce::FileChooserDialogBox dialog (AppConstants::chooserTitle, {}, browser, false,
                                       browser.findColour (juce::AlertWindow::backgroundColourId),
                                       this);
    dialog.setWantsKeyboardFocus (false); // the focus goes to the file name box, to type in
    if (dialog.show())
        imageFileChosen (browser.getSelectedFile (0).getFullPathName());
}

juce::File MainComponent::chooserStartFolder() const
{
    return brevane::chooserStartFolder (
        settings != nullptr && settings->isValidFile()
            ? settings->getValue (AppConstants::lastFolderKey, {})
            : juce::String(),
        juce::File::getSpecialLocation (juce::File::userPicturesDirectory),
        juce::File::getSpecialLocation (juce::File::userHomeDirectory));
}

void MainComponent::imageFileChosen (const juce::String& path)
{
    if (settings != nullptr)
        settings->setValue (AppConstants::lastFolderKey, path);

    // A name typed into the dialog can carry any extension: the load says so rather than blame
    // its size.
    loadImageFile (path);
}

void MainComponent::loadImageFile (const juce::String& path)
{
    bool waiting = false;
    PictureLoadRequest request;
    request.previewSize = {image_view->getWidth(), image_view->getHeight()};
    request.devicePicture = true;
    request.beforeDecoding = [this, &waiting]
    {
        juce::MouseCursor::showWaitCursor();
        repaint();
        waiting = true;
    };

    const auto result = loadPictureFile (*imageLoader, path, request);
    command->encodeRenderedPicture (result.devicePicture);
    if (const auto refusal = statusOf (result.outcome))
    {
        if (waiting)
            juce::MouseCursor::hideWaitCursor();
        reportStatus (*refusal);
        return;
    }

    // A new picture starts whole, fitted; its device picture is the load's.
    pictureFile = juce::File (path);
    framing = Framing();
    defaultPreview = result.preview;
    devicePictures->startFile (
        path, framing, {command->payload.begin(), command->payload.begin() + command->length});
    makeFramingPreview (path);
    if (waiting)
        juce::MouseCursor::hideWaitCursor();

    convertedImage = showPreview (result.preview);
    image_view->repaint();
    if (deviceConnected)
        transfer_button->setEnabled (true);
    image_frame_label->setText ({}, juce::dontSendNotification);
    picture_frame->showing (pictureDescription (pictureFile, framing));
}

void MainComponent::makeFramingPreview (const juce::String& path)
{
    framingPreview = {};
    PictureLoadRequest request;
    request.decodedPicture = true;
    request.framing = FramingPreview::sourceFraming();
    const auto source = loadPictureFile (*imageLoader, path, request);
    if (source.outcome != LoadOutcome::ok)
        return;
    const auto orientation =
        usesOrientation (imageLoader->extension) ? source.orientation : ImageOrientation();
    framingPreview = FramingPreview (source.picture, orientation,
                                     {image_view->getWidth(), image_view->getHeight()});
}

void MainComponent::takeFramingStep (const FramingStep& step)
{
    // As Open does not, the frame takes nothing while the controller is busy or asked.
    if (!framingPreview.isValid() || transferMachine->isBusy() || deleteAskWindow->isVisible())
        return;
    const auto next = step (framing, framingPreview.framedSize (framing));
    if (next != framing)
        showFraming (next);
}

void MainComponent::showFraming (const Framing& next)
{
    framing = next;
    convertedImage =
        showPreview (framing.isDefault() ? defaultPreview : framingPreview.render (framing));
    image_view->repaint();
    picture_frame->showing (pictureDescription (pictureFile, framing),
                            framingOptionsText (framing));
    devicePictures->request (framing);
}

juce::Image MainComponent::showPreview (const juce::Image& preview)
{
    if (!preview.isValid())
        return {};

    preview_image->setImage (preview);
    preview_image->setBounds (preview_image->getX(), preview_image->getY(), preview.getWidth(),
                              preview.getHeight());
    centrePreview();
    return preview;
}

void MainComponent::centrePreview()
{
    if (preview_image == nullptr || image_view->getWidth() == 0 || image_view->getHeight() == 0 ||
        preview_image->getWidth() == 0 || preview_image->getHeight() == 0)
        return;

    const int pw = preview_image->getWidth(), ph = preview_image->getHeight();
    preview_image->setBounds ((image_view->getWidth() - pw) / 2, (image_view->getHeight() - ph) / 2,
                              pw, ph);
}

//==============================================================================
void MainComponent::closeForQuitRequest()
{
    if (closeWindowsTitled)
        closeWindowsTitled (AppConstants::chooserTitle);
    deleteAskWindow->dismiss();
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

} // namespace brevane
