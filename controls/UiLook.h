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
// the sans-serif face at UiFontHeight pixels. Windows copy it when they are
// built, so it is ready before main runs.
extern QFont UiFont;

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

// The sans-serif face at a pixel height, no style flags.
QFont UiSansFont(int pixelHeight);

// 'S' gives the system set (remembered paper, UiSystemFace); every other
// letter the program's own set (UiPaper throughout).
UiColorSet UiColorsForScheme(char colorScheme);

// `base` with the paper, light, face and highlight roles of the set.
QPalette UiPaletteWith(QPalette base, const UiColorSet& colors);

// Start-up of the interface, before any window: standard font and UiFont
// become the sans-serif face at 11 pixels; the system paper is remembered
// and the paper and light colours become the interface grey.
void UiStartLook();

// What ApplyUiStyle adds on the interface side: the standard font at
// UiFontHeight, UiFont's height (face and flags kept) and the colours of
// UiColorScheme.
void ApplyUiLook();
