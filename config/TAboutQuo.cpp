/*
 * Builds the about box in its constructor: the controls are laid out in unscaled design units, and
 * only then do the interface size and the colour scheme change them. The picture is loaded last,
 * because the scheme may change the margin colour its brush takes. After that the window only
 * reacts: the picture box runs its own animation, the link opens a web page, and Done, Enter or
 * Return closes the window.
 */
#include "config/TAboutQuo.h"

#include "controls/BrvPix.h"
#include "controls/BvFrame.h"
#include "controls/UiLook.h"
#include "imagelib/TDibImg.h"
#include "platform/UiStyle.h"

#include <QDesktopServices>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QUrl>

using BrvImgUt::TDibImg;

namespace {

constexpr int kWidth = 292;
constexpr int kHeight = 176;
const QColor kTitleInk(192, 192, 192);
const QColor kTextInk(187, 187, 187);

// height is an interface font height, which UiFontPixels turns into pixels. The font returned is a
// changed copy, so UiFont itself stays as it is.
QFont Styled(int height, bool bold, bool underline) {
    QFont font = UiFont;
    font.setPixelSize(UiFontPixels(height));
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}

// Unlike the placing helper the other dialogs share, this one also sets alignment and font.
// Vertical centring is added here, so callers pass the horizontal part only.
void PlaceText(BvText& text, QWidget* parent, int x, int y, int cx, int cy, const QString& caption,
               const QColor& ink, Qt::Alignment alignment, const QFont& font) {
    text.setParent(parent);
    text.SetDesignRect(x, y, cx, cy);
    text.setText(caption);
    text.ink = ink;
    text.SetInk(ink);
    text.setAlignment(alignment | Qt::AlignVCenter);
    text.setFont(font);
}

int Scaled(int value, float scale) {
    return int(float(value) * scale + 0.5f);
}

} // namespace

// A null engine still gives a working window, but the picture box then paints only its paper,
// since its painting asks for an engine.
TAboutQuo::TAboutQuo(TEngine* owner, QWidget* parent) : QDialog(parent), engine(owner), pictureBox(owner) {
    setWindowTitle("About Quorella Screensaver");
    setWindowIcon(QIcon(QPixmap::fromImage(BrvPix::Get(BrvPix::QuoIcon32))));
    setFixedSize(kWidth, kHeight);

    framePanel.setParent(this);
    framePanel.SetDesignRect(8, 8, 276, 131);
    // The sunken frame inside a raised one.
    framePanel.SetFrameKind(kBvSunken);
    pictureBox.setParent(&framePanel);
    pictureBox.SetDesignRect(8, 12, 100, 100);
    BuildTexts();
    BuildButtons();

    if (UiSizeLetter != 'n') ApplyInterfaceSize();
    if (UiColorScheme == 'S') ApplySchemeS();

    // A true result means the box holds a picture, so it is used without a null test.
    if (LoadPicture(kPictureResource))
        pictureBox.picture->SetBrush(
            RGB(pictureBox.margin.red(), pictureBox.margin.green(), pictureBox.margin.blue()));
}

// Members are destroyed in reverse order of declaration, so the texts, buttons and picture box
// leave their panels before the panels go. A panel destroyed first would delete its children
// itself, though they were not made with new; keep the panels declared ahead of them.
TAboutQuo::~TAboutQuo() = default;

void TAboutQuo::BuildTexts() {
    PlaceText(titleText, &framePanel, 115, 12, 136, 17, "Quorella Screensaver", kTitleInk, Qt::AlignLeft,
              Styled(12, true, false));
    PlaceText(tmText, &framePanel, 251, 11, 14, 14, "TM", kTitleInk, Qt::AlignLeft, Styled(8, true, false));
    PlaceText(versionText, &framePanel, 128, 28, 126, 15, "Version 5.7", kTextInk, Qt::AlignRight, UiFont);
    PlaceText(noticeText, &framePanel, 128, 55, 126, 14, QString::fromUtf8("\u00a9 2026 Brontive"), kTextInk,
              Qt::AlignRight, UiFont);
    PlaceText(creditText, &framePanel, 141, 73, 100, 14, "All rights reserved", kTextInk, Qt::AlignRight,
              UiFont);
    PlaceText(siteLabel, &framePanel, 117, 100, 50, 14, "Web Site:", kTextInk, Qt::AlignLeft, UiFont);
}

void TAboutQuo::BuildButtons() {
    linkButton.setParent(&framePanel);
    linkButton.SetDesignRect(167, 98, 96, 17);
    // The text shown is the host part of the address the click opens, so changing the constant
    // changes both.
    linkButton.setText(QUrl(kMakerWebPage).host());
    linkButton.setFont(Styled(UiFontHeight, false, true));
    linkButton.SetColors(QColor(102, 136, 221), Qt::black, UiSelectedFace, UiHotFace);
    connect(&linkButton, &QPushButton::clicked, this, [] { OpenMakerWebPage(); });

    buttonPanel.setParent(this);
    buttonPanel.SetDesignRect(121, 148, 50, 22);
    doneButton.setParent(&buttonPanel);
    doneButton.SetDesignRect(0, 0, 50, 22);
    doneButton.setText("Done");
    doneButton.setFont(Styled(UiFontHeight, true, true));
    doneButton.SetColors(QColor(221, 221, 102), Qt::black, UiSelectedFace, UiHotFace);
    connect(&doneButton, &QPushButton::clicked, this, &QWidget::close);
}

void TAboutQuo::ApplyInterfaceSize() {
    setFixedSize(Scaled(kWidth, UiScaleX), Scaled(kHeight, UiScaleY));
    framePanel.Rescale(true);
    buttonPanel.Rescale(true);
    pictureBox.Rescale(true);
    // The fonts are set after the panels are rescaled, because a rescale puts labels back to the
    // plain interface font; set earlier, the bold would be lost.
    titleText.setFont(Styled(UiFontHeight + 3, true, false));
    tmText.setFont(Styled(UiFontHeight - 3, true, false));
    linkButton.setFont(Styled(UiFontHeight, false, true));
    doneButton.setFont(Styled(UiFontHeight, true, true));
}

void TAboutQuo::ApplySchemeS() {
    background = UiSystemPaper;
    framePanel.ApplySystemColors(UiSystemFace);
    buttonPanel.ApplySystemColors(UiSystemFace);
    pictureBox.ApplySystemColors(UiSystemFace);
    // Read after the system colours are applied, so the margin matches the paper the box has by
    // then.
    pictureBox.margin = pictureBox.paper;
}

bool TAboutQuo::LoadPicture(const QString& resource) {
    // Emptied before the first test, so each early return leaves the box without a picture. The
    // new one is built aside and moved in only when its pixels are pasted.
    pictureBox.picture.reset();
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly)) return false;
    // Decoded straight from the resource's bytes: no file is written.
    const QImage image = QImage::fromData(file.readAll(), "JPG");
    if (image.isNull()) return false;
    auto picture = std::make_unique<TDibImg>();
    if (!picture->Create(image.width(), image.height(), 0, 0)) return false;
    picture->PasteImage(image);
    pictureBox.picture = std::move(picture);
    return true;
}

void TAboutQuo::OpenMakerWebPage() {
    QDesktopServices::openUrl(QUrl(kMakerWebPage));
}

void TAboutQuo::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), background);
}

// The base handler called at the end is QWidget's, passing over QDialog's, which would close the
// window on Escape.
void TAboutQuo::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        close();
        return;
    }
    // Other keys are not the box's: Escape does not close it either.
    QWidget::keyPressEvent(event);
}
