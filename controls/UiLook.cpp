#include "controls/UiLook.h"

#include "platform/UiStyle.h"

#include <QApplication>
#include <QGuiApplication>

#include <algorithm>

namespace {

constexpr int kDesignFontHeight = 11;

} // namespace

int UiFontPixels(int height) {
    return std::max(1, (height * 10 + 5) / 11);
}

QFont UiSansFont(int height) {
    QFont font(QStringLiteral("Sans Serif"));
    // The windows are laid out for a narrow face; the usual wide sans-serif
    // cuts their captions short, its condensed cut fits.
    font.setFamilies({QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Sans Serif")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(UiFontPixels(height));
    return font;
}

QFont UiFont = UiSansFont(kDesignFontHeight);

// Until UiStartLook asks the system, the paper is the usual white of edit
// fields.
QColor UiSystemPaper(255, 255, 255);
QColor UiPaper = UiGrey;
const QColor UiSystemFace(191, 191, 191);
const QColor UiHighlight(77, 101, 131);
const QColor UiSchemeCPaper = UiGrey;
const QColor UiSchemeCInk(0, 0, 0);

UiColorSet UiColorsForScheme(char colorScheme) {
    if (colorScheme == 'S') return {UiSystemPaper, UiSystemPaper, UiSystemFace, UiHighlight};
    return {UiPaper, UiPaper, UiPaper, UiHighlight};
}

// Paper is the ground of edits and lists (Base), light the lit edge of 3-D
// frames, face the ground of windows and buttons.
QPalette UiPaletteWith(QPalette base, const UiColorSet& colors) {
    base.setColor(QPalette::Base, colors.paper);
    base.setColor(QPalette::Light, colors.light);
    base.setColor(QPalette::Window, colors.face);
    base.setColor(QPalette::Button, colors.face);
    base.setColor(QPalette::Highlight, colors.highlight);
    return base;
}

void UiStartLook() {
    UiFont = UiSansFont(kDesignFontHeight);
    QApplication::setFont(UiFont);
    if (QGuiApplication::instance()) UiSystemPaper = QGuiApplication::palette().color(QPalette::Base);
    UiPaper = UiGrey;
    QPalette palette = QGuiApplication::palette();
    palette.setColor(QPalette::Base, UiPaper);
    palette.setColor(QPalette::Light, UiPaper);
    QApplication::setPalette(palette);
}

void ApplyUiLook() {
    QApplication::setFont(UiSansFont(UiFontHeight));
    UiFont.setPixelSize(UiFontPixels(UiFontHeight));
    // Setting the palette makes every style built afterwards pick up these
    // colours, as the windows are only built once the style is applied.
    QApplication::setPalette(UiPaletteWith(QGuiApplication::palette(), UiColorsForScheme(UiColorScheme)));
}

namespace {

// The engine applies the style while it reads the user's options and knows
// nothing of Qt Widgets; the interface side joins in as soon as it is linked.
[[maybe_unused]] const bool kLookHooked = [] {
    SetUiStyleHook(&ApplyUiLook);
    return true;
}();

} // namespace
