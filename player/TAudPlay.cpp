// The panel itself: controls, layout, restyling, loop and random switches,
// help and hiding. The playback is in TAudPlayback.cpp.
#include "player/TAudPlay.h"

#include "controls/BvButton.h"
#include "controls/BvFrame.h"
#include "controls/BvSlider.h"
#include "controls/BvText.h"
#include "controls/PromptOK.h"
#include "controls/UiLook.h"
#include "engine/TEngine.h"
#include "platform/UiStyle.h"
#include "player/TAudDialogs.h"
#include "player/TAudDirScan.h"
#include "player/TAudTime.h"

#include <QApplication>
#include <QFontMetrics>
#include <QSignalBlocker>

namespace {

const QColor kLoopInk(85, 187, 187);
const QColor kHelpInk(85, 153, 136);
const QColor kHideInk(204, 85, 85);
const QColor kRandomInk(204, 136, 119);
const QColor kTotalInk(0, 0, 111);
const QColor kElapsedInk(111, 0, 0);
const QColor kTimePaper(161, 161, 161);
const QColor kBlack(0, 0, 0);
// The fixed heights serve the freshly built panel; Restyle uses UiFontHeight plus the extras
// instead. The two agree at a UiFontHeight of 11: 11 + 7 = 18 and 11 + 5 = 16.
constexpr int kHelpFontHeight = 18;
constexpr int kHideFontHeight = 16;
constexpr int kHelpFontExtra = 7;
constexpr int kHideFontExtra = 5;

QFont FontWith(bool bold, bool underline, int pixelHeight = 0) {
    QFont font = UiFont;
    if (pixelHeight > 0) font.setPixelSize(pixelHeight);
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}

// The design widths were measured with another sans-serif face: a caption
// that would be cut takes a smaller size instead.
QFont FittedFont(QFont font, const QString& text, int width) {
    // Stops at 6 pixels even if the text is still too wide. A font sized in points reports a pixel
    // size of -1 and comes back unchanged.
    while (font.pixelSize() > 6 && QFontMetrics(font).horizontalAdvance(text) > width)
        font.setPixelSize(font.pixelSize() - 1);
    return font;
}

} // namespace

const QColor TAudPlay::kFileColor(191, 191, 88);
const QColor TAudPlay::kDirColor(101, 141, 222);
const QColor TAudPlay::kCdColor(101, 222, 141);

TAudPlay::TAudPlay(TEngine* eng, TCfgRec* rec, QWidget* parent, TAudDevices devs)
    : BvPanel(parent), engine(eng), cfg(rec), devices(std::move(devs)),
      scan(std::make_unique<TAudDirScan>()) {
    // An explicitly hidden child does not appear along with its parent; it takes a show call of
    // its own.
    hide();
    showMessage = [this](const QString& text) { PromptOK(window(), text); };
    chooseFolder = [this](QString& folder, bool& withSubfolders) {
        return TAudDialogs::ChooseFolder(window(), engine ? engine->imgIO.get() : nullptr, folder,
                                         withSubfolders);
    };
    chooseFile = [this](QString& file, const QString& startFolder) {
        return TAudDialogs::ChooseFile(window(), engine ? engine->imgIO.get() : nullptr, file, startFolder);
    };
    timer.setInterval(kTimerPeriod);
    connect(&timer, &QTimer::timeout, this, [this] {
        // A tick that was already queued when the timer stopped does nothing.
        if (timerOn) OnTimer();
    });
    connect(scan.get(), &TAudDirScan::finished, this, &TAudPlay::OnScanFinished);
    SetDesignRect(0, 0, kDesignWidth, kDesignHeight);
    // The controls must exist before the two passes below, since Restyle uses their pointers
    // unchecked. Called from the constructor, the virtual Restyle runs this class's version.
    BuildControls();
    if (UiSizeLetter != 'n') Restyle();
    // Schemes 'C' and 'S' both give the panel the framework's colours.
    if (UiColorScheme != 'W') ApplySystemColors(QApplication::palette().color(QPalette::Button));
}

TAudPlay::~TAudPlay() {
    // Teardown is silent: the saver window is going, and a device that
    // fails to stop now is no longer anybody's concern.
    showMessage = nullptr;
    // Scan, probe and timer are let go of first, so none of their answers arrives while the drive
    // and the players are being taken down.
    scan->Cancel();
    cdProbe.reset();
    SetTimer(false);
    if (cdDevice) cdDevice->Stop();
    DropCd();
    media.reset();
    retired.clear();
}

BvText* TAudPlay::AddText(const Box& box, const QString& text, const QColor& ink, int frameKind) {
    auto* label = new BvText(this);
    label->setText(text);
    label->setFont(UiFont);
    label->ink = ink;
    label->SetInk(ink);
    label->SetFrameKind(frameKind);
    label->SetDesignRect(box.x, box.y, box.cx, box.cy);
    return label;
}

BvButton* TAudPlay::AddButton(const Box& box, const QString& caption, const QColor& ink,
                              void (TAudPlay::*action)()) {
    auto* button = new BvButton(caption, this);
    // Two pixels less than the button's design width are given to the caption. A 42 wide button
    // such as "Play Dir" shrinks its font until the text fits in 40.
    button->setFont(FittedFont(UiFont, caption, box.cx - 2));
    // A click leaves the keyboard focus where it was instead of moving it to the button.
    button->setFocusPolicy(Qt::NoFocus);
    button->SetColors(ink, kBlack, UiSelectedFace, UiHotFace);
    button->SetDesignRect(box.x, box.y, box.cx, box.cy);
    connect(button, &QPushButton::clicked, this, [this, action] { (this->*action)(); });
    return button;
}

// Picture buttons keep the colours they were built with.
BvButton* TAudPlay::AddPictureButton(const Box& box, const char* picture, void (TAudPlay::*action)()) {
    auto* button = new BvButton(this);
    button->setFocusPolicy(Qt::NoFocus);
    button->SetDesignRect(box.x, box.y, box.cx, box.cy);
    button->SetPicture(QString::fromLatin1(picture), 'W');
    connect(button, &QPushButton::clicked, this, [this, action] { (this->*action)(); });
    return button;
}

// Places are in design pixels on the 432 x 62 strip, in three rows at about y 3, 22 and 41. The
// rightmost buttons start at 408 and are 20 wide, so they end at 428 and leave a margin of 4. Each
// control is a child of the panel and is deleted with it; the pointers kept here own nothing.
void TAudPlay::BuildControls() {
    title = AddText({4, 3, 330, 17}, QString(), kFileColor, kBvThinSunken);
    title->setAlignment(Qt::AlignCenter);
    heading = AddText({4, 23, 45, 15}, QStringLiteral("Directory"), UiGrey, kBvNoFrame);
    // Fitting needs the label's width, so it comes after AddText has placed the label.
    FitCaption(heading);
    dirLabel = AddText({49, 22, 240, 17}, QString(), UiGrey, kBvThinSunken);
    dirLabel->setAlignment(Qt::AlignCenter);
    chooseButton =
        AddButton({292, 22, 42, 18}, QStringLiteral("Choose"), UiGrey, &TAudPlay::ChoosePlayDirectory);
    playButton = AddPictureButton({4, 41, 20, 18}, "VidPlyOf", &TAudPlay::Play);
    stopButton = AddPictureButton({25, 41, 20, 18}, "VidStop", &TAudPlay::Stop);
    rewindButton = AddPictureButton({46, 41, 20, 18}, "VidReset", &TAudPlay::Rewind);
    loopButton = AddButton({66, 41, 42, 18}, QStringLiteral("Loop"), kLoopInk, &TAudPlay::ToggleLoop);

    slider = new BvSlider(this);
    slider->setRange(0, TAudTime::kSliderMax);
    slider->setValue(0);
    slider->setFocusPolicy(Qt::NoFocus);
    slider->SetDesignRect(111, 42, 144, 18);
    // Connected last, so that setting the range and the start value above cannot reach
    // SeekToSlider.
    connect(slider, &QSlider::valueChanged, this, [this] { SeekToSlider(); });

    // Both time fields are built alike and side by side: the total starts at 258 and is 38 wide,
    // so the elapsed time starts at 296.
    for (BvText** label : {&totalLabel, &elapsedLabel}) {
        const bool total = label == &totalLabel;
        *label =
            AddText({total ? 258 : 296, 41, 38, 18}, QString(), total ? kTotalInk : kElapsedInk, kBvSunken);
        (*label)->setAlignment(Qt::AlignCenter);
        (*label)->SetPaper(kTimePaper, true);
    }

    selectButton =
        AddButton({338, 3, 42, 18}, QStringLiteral("Select"), kFileColor, &TAudPlay::SelectAudioFile);
    helpButton = AddButton({384, 3, 20, 18}, QStringLiteral("?"), kHelpInk, &TAudPlay::ShowHelp);
    // Replaces the fitted font AddButton chose; the single character is drawn larger and bold.
    helpButton->setFont(FontWith(true, false, kHelpFontHeight));
    hideButton = AddButton({408, 3, 20, 18}, QStringLiteral("M"), kHideInk, &TAudPlay::HidePanel);
    hideButton->setFont(FontWith(true, false, kHideFontHeight));
    playDirButton =
        AddButton({338, 22, 42, 18}, QStringLiteral("Play Dir"), kDirColor, &TAudPlay::PlayDirectory);
    randomButton =
        AddButton({384, 22, 44, 18}, QStringLiteral("Random"), kRandomInk, &TAudPlay::ToggleRandom);
    cdButton = AddButton({338, 41, 42, 18}, QStringLiteral("CD"), kCdColor, &TAudPlay::PlayCd);
    previousButton = AddPictureButton({384, 41, 20, 18}, "leftRnBRB", &TAudPlay::PlayPrevious);
    nextButton = AddPictureButton({408, 41, 20, 18}, "rightRnBRB", &TAudPlay::PlayNext);
}

void TAudPlay::ApplySystemColors(const QColor& newPaper) {
    BvPanel::ApplySystemColors(newPaper);
}

// The marks for random order, folder and CD are read back from the button fonts, so they are noted
// before anything is rescaled or given a new font. The plain fonts are set first and the marks put
// back last; in the other order the loop over the buttons would wipe them out.
void TAudPlay::Restyle() {
    const bool randomMarked = RandomUnderlined();
    const bool playDirMarked = PlayDirUnderlined();
    const bool cdMarked = CdMarked();
    Rescale(true);
    // The play picture follows the stopped flag, so a size change during playback keeps the lit
    // button.
    playButton->SetPicture(QString::fromLatin1(stopped ? "VidPlyOf" : "VidPlyOn"), 'W');
    stopButton->SetPicture(QStringLiteral("VidStop"), 'W');
    rewindButton->SetPicture(QStringLiteral("VidReset"), 'W');
    previousButton->SetPicture(QStringLiteral("leftRnBRB"), 'W');
    nextButton->SetPicture(QStringLiteral("rightRnBRB"), 'W');
    helpButton->setFont(FontWith(true, false, UiFontHeight + kHelpFontExtra));
    hideButton->setFont(FontWith(true, false, UiFontHeight + kHideFontExtra));
    FitCaption(heading);
    for (BvButton* button : {chooseButton, loopButton, selectButton, playDirButton, randomButton, cdButton})
        SetButtonFont(button, false, false);
    if (randomMarked) SetButtonFont(randomButton, false, true);
    if (playDirMarked) SetButtonFont(playDirButton, false, true);
    if (cdMarked) SetButtonFont(cdButton, true, true);
}

// Starts from the label's current font, so by itself it can shrink a caption but not enlarge it
// again.
void TAudPlay::FitCaption(BvText* label) {
    label->setFont(FittedFont(label->font(), label->text(), label->width()));
}

// Starts afresh from UiFont each time, so a caption that had to shrink regains its size once it
// fits. The caption and the button's width must already be set.
void TAudPlay::SetButtonFont(BvButton* button, bool bold, bool underline) {
    button->setFont(FittedFont(FontWith(bold, underline), button->text(), button->width() - 2));
}

// The ink is remembered under each scheme but applied only outside 'S', where the title keeps the
// system colours.
void TAudPlay::SetTitleInk(const QColor& ink) {
    title->ink = ink;
    if (UiColorScheme != 'S') title->SetInk(ink);
}

void TAudPlay::SetTitle(const QString& text) {
    title->setText(text);
}

void TAudPlay::ShowHelp() {
    if (engine) engine->ShowHelpTopic("Aud000.htm");
}

// Only the window goes; nothing here stops the timer or the playback.
void TAudPlay::HidePanel() {
    hide();
}

// Flips the switch without touching the item being played: the flag is read when an item, or the
// last track of the disc, ends.
void TAudPlay::ToggleLoop() {
    loop = !loop;
    loopButton->setText(loop ? QStringLiteral("=Loop=") : QStringLiteral("Loop"));
    // Fitted after the text has changed, since "=Loop=" is wider than "Loop".
    SetButtonFont(loopButton, false, false);
}

void TAudPlay::ToggleRandom() {
    // The disc and the files keep separate flags but share one button, so the current mode decides
    // which flag flips and what the underline shows.
    bool& flag = mode == 'C' ? cdRandom : fileRandom;
    flag = !flag;
    SetButtonFont(randomButton, false, flag);
}

// Stopping first makes a repeated call with true begin a full new period. The timerOn flag must
// follow the timer, because the tick handler checks it to ignore a late tick.
void TAudPlay::SetTimer(bool on) {
    timer.stop();
    timerOn = on;
    if (on) timer.start();
}

void TAudPlay::Message(const QString& text) {
    // An empty showMessage silences the panel, which the destructor relies on.
    if (showMessage) showMessage(text);
}

// Both times are in the same unit, and SliderPosition takes them the other way round, done before
// total.
void TAudPlay::ShowTimes(std::uint32_t total, std::uint32_t done) {
    totalLabel->setText(TAudTime::TimeText(total));
    elapsedLabel->setText(TAudTime::TimeText(done));
    SetSliderValue(TAudTime::SliderPosition(done, total));
}

QString TAudPlay::TitleText() const {
    return title->text();
}
QString TAudPlay::TitleToolTip() const {
    return title->toolTip();
}
QString TAudPlay::DirectoryText() const {
    return dirLabel->text();
}
QString TAudPlay::TotalText() const {
    return totalLabel->text();
}
QString TAudPlay::ElapsedText() const {
    return elapsedLabel->text();
}
QString TAudPlay::LoopCaption() const {
    return loopButton->text();
}
int TAudPlay::SliderValue() const {
    return slider->value();
}
void TAudPlay::SetSliderValue(int value) {
    // Only the user's moves seek; the panel's own updates do not.
    const QSignalBlocker quiet(slider);
    slider->setValue(value);
}
// Reads the mark from the button's font, not from fileRandom or cdRandom; Restyle depends on this
// to carry the mark over.
bool TAudPlay::RandomUnderlined() const {
    return randomButton->font().underline();
}
bool TAudPlay::PlayDirUnderlined() const {
    return playDirButton->font().underline();
}
// The CD mark is bold and underlined together; either one alone does not count.
bool TAudPlay::CdMarked() const {
    return cdButton->font().bold() && cdButton->font().underline();
}
bool TAudPlay::ScanRunning() const {
    return scan->Running();
}
