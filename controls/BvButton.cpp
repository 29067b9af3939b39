/*
 * Draws a push button whose look follows the colour scheme and its own selected state. The
 * ApplyLook methods turn these and the button's colours into a style, with a face and a text
 * colour for each visual, and paintEvent picks the entry for the current state. A change of colour
 * or selection therefore has to rebuild the style through ApplySchemeLook, while a new picture or
 * frame needs only a repaint. The scheme globals are read during the rebuild, so a change to them
 * shows after the next one.
 */
#include "controls/BvButton.h"

#include "controls/BrvPix.h"
#include "controls/BvFrame.h"
#include "controls/UiLook.h"
#include "platform/UiStyle.h"

#include <QPainter>

namespace {

const QColor kBlack(0, 0, 0);
const QColor kSchemeHot(40, 92, 138);
const QColor kFrameworkText(0, 0, 0);
const QColor kFrameworkDisabledText(128, 128, 128);

BvButton::Face ColorFace(const QColor& color) {
    return {BvButton::Face::kColor, color};
}

// The colour is left invalid; FaceColor also returns an invalid one for this kind, and paintEvent
// then skips the fill so that what lies behind shows through.
BvButton::Face TransFace() {
    return {BvButton::Face::kTrans, QColor()};
}

// The picture grown to whole pixels; smooth scaling keeps its round edges.
QImage ScaledPicture(const QImage& image, float scale) {
    // Adding 0.5 before the cast rounds to the nearest pixel: 19 at scale 1.5 is 28.5 and becomes
    // 29.
    const int width = static_cast<int>(static_cast<float>(image.width()) * scale + 0.5f);
    const int height = static_cast<int>(static_cast<float>(image.height()) * scale + 0.5f);
    if (width <= 0 || height <= 0) return {};
    return image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage Tinted(const QImage& image, const QColor& color) {
    // Four bytes per pixel are needed for the QRgb cast below. Alpha is not premultiplied in this
    // format, so the colour can be replaced while each pixel keeps its alpha, and with it the soft
    // edges. Writing through scanLine detaches the copy, so the source picture stays unchanged.
    QImage tinted = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < tinted.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(tinted.scanLine(y));
        for (int x = 0; x < tinted.width(); ++x)
            row[x] = qRgba(color.red(), color.green(), color.blue(), qAlpha(row[x]));
    }
    return tinted;
}

} // namespace

BvButton::BvButton(QWidget* parent) : BvButton(QString(), parent) {}

BvButton::BvButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {
    // A click does not take the keyboard focus from the control that has it.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setAttribute(Qt::WA_Hover, true);
    setFont(UiFont);
    // The default look applies here whatever the scheme is; the scheme's own look comes with the
    // first ApplySchemeLook.
    ApplyLookDefault();
}

void BvButton::SetDesignRect(int x, int y, int cx, int cy) {
    design = {x, y, cx, cy};
    setGeometry(design.Rect());
}

void BvButton::SetColors(const QColor& newInk, const QColor& second, const QColor& newSelectedFace,
                         const QColor& newHotFace) {
    ink = newInk;
    secondColor = second;
    selectedFace = newSelectedFace;
    hotFace = newHotFace;
    ApplySchemeLook();
}

void BvButton::SetSelected(bool isSelected) {
    selected = isSelected;
    ApplySchemeLook();
}

void BvButton::SetFrameKind(int kind) {
    frameKind = kind;
    update();
}

void BvButton::ApplySchemeLook() {
    if (UiColorScheme == 'C') {
        ApplyLookC();
    } else if (UiColorScheme == 'S') {
        ApplyLookS();
    } else {
        ApplyLookDefault();
    }
}

// Resets only these three colours; ink and pressedFace keep their values.
void BvButton::RestoreFaces() {
    secondColor = kBlack;
    selectedFace = UiSelectedFace;
    hotFace = UiHotFace;
    ApplySchemeLook();
}

BvButton::Style BvButton::FrameworkStyle(bool edge) {
    Style style;
    style.edge = edge;
    for (Face& face : style.face)
        face.kind = Face::kFramework;
    style.face[kNormal].color = UiSystemFace;
    style.face[kHot].color = UiSystemFace.lighter(112);
    style.face[kPressed].color = UiSystemFace.darker(120);
    style.face[kDisabled].color = UiSystemFace;
    style.text = {kFrameworkText, kFrameworkText, kFrameworkText, kFrameworkDisabledText};
    return style;
}

// The disabled face equals the resting one, so a disabled button differs only by its text colour,
// and only where the caller keeps the framework's text colours.
BvButton::Style BvButton::FlatStyle(const Face& rest, const Face& hot, const Face& pressed) {
    Style style = FrameworkStyle(false);
    style.face[kNormal] = rest;
    style.face[kDisabled] = rest;
    style.face[kHot] = hot;
    style.face[kPressed] = pressed;
    return style;
}

void BvButton::ApplyLookDefault() {
    const Face rest = selected ? ColorFace(selectedFace) : TransFace();
    Style style = FlatStyle(rest, ColorFace(hotFace), ColorFace(selectedFace));
    style.text = {ink, ink, ink, ink};
    ownStyle = style;
    update();
}

void BvButton::ApplyLookC() {
    // A selected button uses its own ink, an unselected one the scheme's.
    const QColor text = selected ? ink : UiSchemeCInk;
    if (UiAltButtons) {
        Style style = FrameworkStyle(true);
        if (selected) {
            // Selection shows as the pressed face at rest; the hot face stays as it was, so the
            // button still reacts to the pointer.
            style.face[kNormal] = style.face[kPressed];
            style.face[kDisabled] = style.face[kPressed];
        }
        style.text = {text, text, text, text};
        ownStyle = style;
    } else {
        const Face rest = selected ? ColorFace(pressedFace) : TransFace();
        Style style = FlatStyle(rest, ColorFace(kSchemeHot), ColorFace(pressedFace));
        style.text = {text, text, text, text};
        ownStyle = style;
    }
    update();
}

void BvButton::ApplyLookS() {
    if (UiAltButtons) {
        // An untouched copy is kept because the normal and hot faces trade places: the button
        // rests on the lighter face and turns to the plain one under the pointer. Reading from the
        // style being changed would pick up the overwritten face.
        const Style base = FrameworkStyle(true);
        Style style = base;
        const Face rest = selected ? base.face[kPressed] : base.face[kHot];
        style.face[kNormal] = rest;
        style.face[kDisabled] = rest;
        style.face[kHot] = base.face[kNormal];
        ownStyle = style;
    } else {
        const Face rest = selected ? ColorFace(pressedFace) : ColorFace(UiSystemFace);
        // No text colours are set here, so the framework's apply: black, and grey when disabled.
        // The button's ink is not used.
        ownStyle = FlatStyle(rest, ColorFace(kSchemeHot), ColorFace(pressedFace));
    }
    update();
}

void BvButton::SetPicture(const QString& name, char mode) {
    const BrvPix& list = BrvPix::Iml();
    const int index = list.FindSized(name, UiSizeLetter);
    // An unknown name leaves the present picture in place.
    if (index < 0) return;
    QImage image = list.Image(index);
    // These two letters get the 38-pixel picture, and 38 * 8 / 19 is 16, so it ends up 16 pixels
    // wide times UiScaleY: 32 at a scale of 2.
    if (UiSizeLetter == 'c' || UiSizeLetter == 's') image = ScaledPicture(image, UiScaleY * 8.0f / 19.0f);
    if (image.isNull() || image.width() == 0) return;
    picture = image;
    monoPicture = mode != 'W';
    update();
}

BvButton::Visual BvButton::CurrentVisual() const {
    // The order sets the priority: disabled hides all else, and a button held down under the
    // pointer counts as pressed, not hot.
    if (!isEnabled()) return kDisabled;
    if (isDown()) return kPressed;
    if (underMouse()) return kHot;
    return kNormal;
}

QColor BvButton::FaceColor(Visual visual) const {
    const Face& face = ownStyle.face[visual];
    return face.kind == Face::kTrans ? QColor() : face.color;
}

void BvButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const Visual visual = CurrentVisual();
    const QColor face = FaceColor(visual);
    if (face.isValid()) painter.fillRect(rect(), face);
    // The edge follows the visual, not the selection, so a selected button at rest still has a
    // raised edge.
    if (ownStyle.edge) BvDrawFrame(painter, rect(), visual == kPressed ? kBvSunken : kBvRaised);
    const QColor textColor = ownStyle.text[visual];
    const QRect inner = TextRect();
    if (!picture.isNull()) {
        // Tinted at each paint with the current text colour, so a mono picture changes along with
        // the caption.
        const QImage shown = monoPicture ? Tinted(picture, textColor) : picture;
        // A picture larger than the inner area gets a negative offset and overhangs on both sides
        // instead of being shrunk.
        const QPoint at(inner.x() + (inner.width() - shown.width()) / 2,
                        inner.y() + (inner.height() - shown.height()) / 2);
        painter.drawImage(at, shown);
    }
    if (!text().isEmpty()) {
        painter.setFont(font());
        painter.setPen(textColor);
        painter.drawText(inner, Qt::AlignCenter, text());
    }
    // Drawn last so that the face, picture and caption cannot cover the frame.
    BvDrawFrame(painter, rect(), frameKind);
}

void BvButton::enterEvent(QEnterEvent* event) {
    QPushButton::enterEvent(event);
    // CurrentVisual depends on underMouse, so entering and leaving each ask for a repaint.
    update();
}

void BvButton::leaveEvent(QEvent* event) {
    QPushButton::leaveEvent(event);
    update();
}
