#pragma once
// The Qt half of the interface style: the shared interface font and the
// colours written into the application palette. The size values and the
// style letters live in platform/UiStyle.h; ApplyUiStyle there calls
// ApplyUiLook through its hook, which this file installs as soon as the
// interface side is linked in.
#include <QColor>
#include <QFont>
#include <QPalette>

// Font of every label, button, list and edit of the program's windows:
// the interface face at the size of UiFontHeight (UiFontPixels). Windows
// copy it when they are built, so it is ready before main runs.
extern QFont UiFont;

// The interface grey: the paper and face of the program's own look, and the
// face of frames, drop arrows, lists and group boxes in every look.
inline constexpr QColor UiGrey{171, 171, 171};
// The faces of the program's buttons while pressed and under the pointer.
inline constexpr QColor UiSelectedFace{111, 44, 44};
inline constexpr QColor UiHotFace{33, 66, 101};

// The paper colour as the system gave it, remembered by UiStartLook before
// the program paints its own grey over it; scheme 'S' puts it back.
extern QColor UiSystemPaper;
// Interface paper, written by UiStartLook into the paper and light colours.
extern QColor UiPaper;
// Face colour that scheme 'S' writes into the palette.
extern const QColor UiSystemFace;
// Selection highlight of every scheme.
extern const QColor UiHighlight;
// Paper and ink of labels, drop lists and lists in scheme 'C'.
extern const QColor UiSchemeCPaper;
extern const QColor UiSchemeCInk;

// The colours one scheme letter writes into the framework.
struct UiColorSet {
    QColor paper;
    QColor light;
    QColor face;
    QColor highlight;
};

// The pixel size of the interface face for a font height (UiFontHeight, or
// a height a window derives from it). The windows' rectangles were laid out
// for a face whose line is the height; ours draws its line taller than its
// pixel size, so it takes ten elevenths of the height, rounded, which fits
// every caption in its rectangle at every interface size.
int UiFontPixels(int height);

// The interface face (a condensed sans-serif) at a font height, no style
// flags.
QFont UiSansFont(int height);

// 'S' gives the system set (remembered paper, UiSystemFace); every other
// letter the program's own set (UiPaper throughout).
UiColorSet UiColorsForScheme(char colorScheme);

// `base` with the paper, light, face and highlight roles of the set.
QPalette UiPaletteWith(QPalette base, const UiColorSet& colors);

// Start-up of the interface, before any window: standard font and UiFont
// become the interface face at height 11; the system paper is remembered
// and the paper and light colours become the interface grey.
void UiStartLook();

// What ApplyUiStyle adds on the interface side: the standard font at
// UiFontHeight, UiFont's size for that height (face and flags kept) and the colours of
// UiColorScheme.
void ApplyUiLook();
