// The panel itself: controls, layout, restyling, loop and random switches,
// help and hiding. The playback is in TAudPlayback.cpp.
#include "player/TAudPlay.h"

#include "controls/BrvPix.h"
#include "controls/UiLook.h"
#include "engine/TEngine.h"
#include "engine/UiStyle.h"
#include "platform/GstMediaPlayer.h"
#include "player/TAudDialogs.h"
#include "player/TAudDirScan.h"
#include "player/TAudTime.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QWheelEvent>

namespace {

const QColor kCaptionGrey(171, 171, 171);
const QColor kLoopInk(85, 187, 187);
const QColor kHelpInk(85, 153, 136);
const QColor kHideInk(204, 85, 85);
const QColor kRandomInk(204, 136, 119);
const QColor kTotalInk(0, 0, 111);
const QColor kElapsedInk(111, 0, 0);
const QColor kTimePaper(161, 161, 161);
const QColor kHotFace(33, 66, 101);
const QColor kSelectedFace(111, 44, 44);
const QColor kSystemHotFace(40, 92, 138);
constexpr int kHelpFontExtra = 7;
constexpr int kHideFontExtra = 5;

int ScaleX(int value) {
    return int(float(value) * UiScaleX + 0.5f);
}
int ScaleY(int value) {
    return int(float(value) * UiScaleY + 0.5f);
}

QString Rgb(const QColor& colour) {
    return QStringLiteral("rgb(%1,%2,%3)").arg(colour.red()).arg(colour.green()).arg(colour.blue());
}

// The flat look of the panel's buttons: no face of their own over the
// black panel, a blue face under the pointer and a dark red one pressed. In
// the system scheme the face is the framework's.
QString ButtonSheet(const QColor& ink) {
    const bool system = UiColorScheme != 'W';
    const QString face =
        system ? Rgb(QApplication::palette().color(QPalette::Button)) : QStringLiteral("transparent");
    const QString text = system ? Rgb(QApplication::palette().color(QPalette::ButtonText)) : Rgb(ink);
    return QStringLiteral("QPushButton{background:%1;color:%2;border:none;padding:0;}"
                          "QPushButton:hover{background:%3;}QPushButton:pressed{background:%4;}")
        .arg(face, text, Rgb(system ? kSystemHotFace : kHotFace), Rgb(kSelectedFace));
}

// A sunken edge drawn by the sheet itself: the palette's own frame shades
// vanish on the black panel.
QString LabelSheet(const QColor& ink, const QString& paper, int edge) {
    if (edge == 0) return QStringLiteral("QLabel{color:%1;background:%2;}").arg(Rgb(ink), paper);
    return QStringLiteral("QLabel{color:%1;background:%2;border-style:solid;border-width:%3px;"
                          "border-color:rgb(64,64,64) rgb(200,200,200) rgb(200,200,200) rgb(64,64,64);}")
        .arg(Rgb(ink), paper)
        .arg(edge);
}

QFont FontWith(bool bold, bool underline, int pixelHeight = 0) {
    QFont font = UiFont;
    if (pixelHeight > 0) font.setPixelSize(pixelHeight);
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}

QImage SizedPicture(const char* name) {
    const BrvPix& list = BrvPix::Iml();
    const int index = list.FindSized(QString::fromLatin1(name), UiSizeLetter);
    if (index < 0) return {};
    QImage picture = list.Image(index);
    if ((UiSizeLetter == 'c' || UiSizeLetter == 's') && picture.width() > 0) {
        const float factor = UiScaleY * 8.0f / 19.0f;
        picture = picture.scaled(int(float(picture.width()) * factor + 0.5f),
                                 int(float(picture.height()) * factor + 0.5f), Qt::IgnoreAspectRatio,
                                 Qt::SmoothTransformation);
    }
    return picture;
}

} // namespace

const QColor TAudPlay::kFileColor(191, 191, 88);
const QColor TAudPlay::kDirColor(101, 141, 222);
const QColor TAudPlay::kCdColor(101, 222, 141);

TAudPlay::TAudPlay(TEngine* eng, TCfgRec* rec, QWidget* parent, TAudDevices devs)
    : QWidget(parent), engine(eng), cfg(rec), devices(std::move(devs)),
      scan(std::make_unique<TAudDirScan>()) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    hide();
    showMessage = [this](const QString& text) {
        // Plain text: a path in a message is shown as it is, never as markup.
        QMessageBox box(QMessageBox::Information, QApplication::applicationName(), text, QMessageBox::Ok,
                        window());
        box.setTextFormat(Qt::PlainText);
        box.exec();
    };
    chooseFolder = [this](QString& folder, bool& withSubfolders) {
        return TAudDialogs::ChooseFolder(window(), folder, withSubfolders);
    };
    chooseFile = [this](QString& file, const QString& startFolder) {
        return TAudDialogs::ChooseFile(window(), file, startFolder);
    };
    timer.setInterval(kTimerPeriod);
    connect(&timer, &QTimer::timeout, this, [this] {
        // A tick that was already queued when the timer stopped does nothing.
        if (timerOn) OnTimer();
    });
    connect(scan.get(), &TAudDirScan::finished, this, &TAudPlay::OnScanFinished);
    BuildControls();
    if (UiColorScheme != 'W') paper = QApplication::palette().color(QPalette::Window);
    resize(kDesignWidth, kDesignHeight);
    if (UiSizeLetter != 'n') Restyle();
}

TAudPlay::~TAudPlay() {
    scan->Cancel();
    Stop();
    ReleaseMedia();
    if (cdDevice) cdDevice->Close();
}

QLabel* TAudPlay::AddText(const QRect& design, const QString& text, const QColor& ink, bool framed) {
    auto* label = new QLabel(text, this);
    label->setFont(UiFont);
    label->setStyleSheet(LabelSheet(ink, QStringLiteral("transparent"), framed ? 1 : 0));
    label->setProperty("edge", framed ? 1 : 0);
    if (framed) label->setAlignment(Qt::AlignCenter);
    label->setGeometry(design);
    placed.push_back({label, design});
    return label;
}

QPushButton* TAudPlay::AddButton(const QRect& design, const QString& caption, const QColor& ink,
                                 void (TAudPlay::*action)()) {
    auto* button = new QPushButton(caption, this);
    button->setFont(UiFont);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(ButtonSheet(ink));
    button->setGeometry(design);
    button->setProperty("ink", ink);
    connect(button, &QPushButton::clicked, this, [this, action] { (this->*action)(); });
    placed.push_back({button, design});
    return button;
}

QPushButton* TAudPlay::AddPictureButton(const QRect& design, const char* picture,
                                        void (TAudPlay::*action)()) {
    QPushButton* button = AddButton(design, QString(), kCaptionGrey, action);
    SetButtonPicture(button, picture);
    return button;
}

void TAudPlay::SetButtonPicture(QPushButton* button, const char* picture) {
    const QImage image = SizedPicture(picture);
    if (image.isNull()) return;
    button->setIcon(QIcon(QPixmap::fromImage(image)));
    button->setIconSize(image.size());
    button->setProperty("picture", QString::fromLatin1(picture));
}

void TAudPlay::BuildControls() {
    title = AddText({4, 3, 330, 17}, QString(), kFileColor, true);
    heading = AddText({4, 23, 45, 15}, QStringLiteral("Directory"), kCaptionGrey, false);
    FitCaption(heading);
    dirLabel = AddText({49, 22, 240, 17}, QString(), kCaptionGrey, true);
    chooseButton =
        AddButton({292, 22, 42, 18}, QStringLiteral("Choose"), kCaptionGrey, &TAudPlay::ChoosePlayDirectory);
    playButton = AddPictureButton({4, 41, 20, 18}, "VidPlyOf", &TAudPlay::Play);
    stopButton = AddPictureButton({25, 41, 20, 18}, "VidStop", &TAudPlay::Stop);
    rewindButton = AddPictureButton({46, 41, 20, 18}, "VidReset", &TAudPlay::Rewind);
    loopButton = AddButton({66, 41, 42, 18}, QStringLiteral("Loop"), kLoopInk, &TAudPlay::ToggleLoop);

    slider = new QSlider(Qt::Horizontal, this);
    slider->setRange(0, TAudTime::kSliderMax);
    slider->setValue(0);
    slider->setFocusPolicy(Qt::NoFocus);
    slider->setGeometry(111, 42, 144, 18);
    placed.push_back({slider, {111, 42, 144, 18}});
    connect(slider, &QSlider::valueChanged, this, [this] { SeekToSlider(); });

    totalLabel = AddText({258, 41, 38, 18}, QString(), kTotalInk, true);
    totalLabel->setStyleSheet(LabelSheet(kTotalInk, Rgb(kTimePaper), 2));
    elapsedLabel = AddText({296, 41, 38, 18}, QString(), kElapsedInk, true);
    elapsedLabel->setStyleSheet(LabelSheet(kElapsedInk, Rgb(kTimePaper), 2));

    selectButton =
        AddButton({338, 3, 42, 18}, QStringLiteral("Select"), kFileColor, &TAudPlay::SelectAudioFile);
    helpButton = AddButton({384, 3, 20, 18}, QStringLiteral("?"), kHelpInk, &TAudPlay::ShowHelp);
    helpButton->setFont(FontWith(true, false, 18));
    hideButton = AddButton({408, 3, 20, 18}, QStringLiteral("M"), kHideInk, &TAudPlay::HidePanel);
    hideButton->setFont(FontWith(true, false, 16));
    playDirButton =
        AddButton({338, 22, 42, 18}, QStringLiteral("Play Dir"), kDirColor, &TAudPlay::PlayDirectory);
    randomButton =
        AddButton({384, 22, 44, 18}, QStringLiteral("Random"), kRandomInk, &TAudPlay::ToggleRandom);
    cdButton = AddButton({338, 41, 42, 18}, QStringLiteral("CD"), kCdColor, &TAudPlay::PlayCd);
    previousButton = AddPictureButton({384, 41, 20, 18}, "leftRnBRB", &TAudPlay::PlayPrevious);
    nextButton = AddPictureButton({408, 41, 20, 18}, "rightRnBRB", &TAudPlay::PlayNext);
}

void TAudPlay::Restyle() {
    const bool randomMarked = RandomUnderlined();
    const bool playDirMarked = PlayDirUnderlined();
    const bool cdMarked = CdMarked();
    resize(ScaleX(kDesignWidth), ScaleY(kDesignHeight));
    for (const Placed& item : placed) {
        item.control->setGeometry(ScaleX(item.design.x()), ScaleY(item.design.y()),
                                  ScaleX(item.design.width()), ScaleY(item.design.height()));
        item.control->setFont(UiFont);
    }
    SetButtonPicture(playButton, stopped ? "VidPlyOf" : "VidPlyOn");
    SetButtonPicture(stopButton, "VidStop");
    SetButtonPicture(rewindButton, "VidReset");
    SetButtonPicture(previousButton, "leftRnBRB");
    SetButtonPicture(nextButton, "rightRnBRB");
    helpButton->setFont(FontWith(true, false, UiFontHeight + kHelpFontExtra));
    hideButton->setFont(FontWith(true, false, UiFontHeight + kHideFontExtra));
    FitCaption(heading);
    if (randomMarked) SetButtonFont(randomButton, false, true);
    if (playDirMarked) SetButtonFont(playDirButton, false, true);
    if (cdMarked) SetButtonFont(cdButton, true, true);
}

// The design widths were measured with another sans-serif face: a caption
// that would be cut takes a smaller size instead.
void TAudPlay::FitCaption(QLabel* label) {
    QFont font = label->font();
    while (font.pixelSize() > 6 && QFontMetrics(font).horizontalAdvance(label->text()) > label->width())
        font.setPixelSize(font.pixelSize() - 1);
    label->setFont(font);
}

void TAudPlay::SetButtonFont(QPushButton* button, bool bold, bool underline) {
    button->setFont(FontWith(bold, underline));
}

void TAudPlay::SetTitleInk(const QColor& ink) {
    if (UiColorScheme == 'S') return;
    title->setStyleSheet(LabelSheet(ink, QStringLiteral("transparent"), 1));
}

void TAudPlay::SetTitle(const QString& text) {
    title->setText(text);
}

void TAudPlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), paper);
}

void TAudPlay::mouseMoveEvent(QMouseEvent* event) {
    // The arrow shows over the panel, also in the saver, whose own cursor is
    // invisible.
    setCursor(Qt::ArrowCursor);
    event->accept();
}

void TAudPlay::wheelEvent(QWheelEvent* event) {
    event->accept();
}

void TAudPlay::ShowHelp() {
    if (engine) engine->ShowHelpTopic("Aud000.htm");
}

void TAudPlay::HidePanel() {
    hide();
}

void TAudPlay::ToggleLoop() {
    loop = !loop;
    loopButton->setText(loop ? QStringLiteral("=Loop=") : QStringLiteral("Loop"));
}

void TAudPlay::ToggleRandom() {
    bool& flag = mode == 'C' ? cdRandom : fileRandom;
    flag = !flag;
    SetButtonFont(randomButton, false, flag);
}

void TAudPlay::SetTimer(bool on) {
    timer.stop();
    timerOn = on;
    if (on) timer.start();
}

void TAudPlay::Message(const QString& text) {
    if (showMessage) showMessage(text);
}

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
bool TAudPlay::RandomUnderlined() const {
    return randomButton->font().underline();
}
bool TAudPlay::PlayDirUnderlined() const {
    return playDirButton->font().underline();
}
bool TAudPlay::CdMarked() const {
    return cdButton->font().bold() && cdButton->font().underline();
}
bool TAudPlay::ScanRunning() const {
    return scan->Running();
}
