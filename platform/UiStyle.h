#pragma once
// The program-wide interface style values. The engine's settings loader sets
// them from the user's options through ApplyUiStyle; effect overlays and
// every window read them. Only ApplyUiStyle writes them.
//
// The values live in the lowest layer because overlays, data and windows
// all read them, and the engine applies the style without depending on the
// windowing side. The windowing side (fonts, framework colours) registers a
// hook that ApplyUiStyle calls after the values are set.

// Interface font height in pixels.
extern int UiFontHeight;
// Pen width of every effect overlay line.
extern int UiLineWidth;
// Size of marks and labels drawn by overlays and of the vertex snapping.
extern int UiMarkSize;
// Horizontal and vertical interface scale factors (UiScaleY is also the
// picture scale: picture size / 16).
extern float UiScaleX;
extern float UiScaleY;
// 'W' the program's own look (any letter but 'C' and 'S'), 'C' the
// alternative look, 'S' the system colours.
extern char UiColorScheme;
// 'n' design size, else one of c, e, g, h, j, l, s.
extern char UiSizeLetter;
// Buttons start from the framework's edge-button style.
extern bool UiAltButtons;

// Stores the three arguments and sets the size values by the size letter;
// a letter outside the table takes the design size. Then runs the hook.
void ApplyUiStyle(char colorScheme, char sizeLetter, bool altButtons);

// The windowing side's part of ApplyUiStyle (standard font, UiFont,
// framework colours). Null clears it.
using UiStyleHook = void (*)();
void SetUiStyleHook(UiStyleHook hook);
