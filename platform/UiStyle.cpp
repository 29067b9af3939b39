/*
 * Holds the current style in plain globals and switches them together: ApplyUiStyle picks a row of
 * metrics by size letter, copies it out and then calls the one registered hook. The globals start
 * with the values of kDesignSize, so they agree before the first call.
 */
#include "platform/UiStyle.h"

int UiFontHeight = 11;
int UiLineWidth = 1;
int UiMarkSize = 6;
float UiScaleX = 1.0f;
float UiScaleY = 1.0f;
char UiColorScheme = 'W';
char UiSizeLetter = 'n';
bool UiAltButtons = false;

namespace {

struct SizeRow {
    char letter;
    int fontHeight;
    float scaleX;
    float scaleY;
    int markSize;
    int lineWidth;
};

// The irregular x scales are the floats nearest to 105/44, 72/44, 61/44 and
// 53/44; every y scale is the letter's button picture size / 16.
constexpr SizeRow kSizeRows[] = {
    {'c', 33, 3.0f, 3.0f, 16, 3},         {'e', 22, 2.0f, 2.0625f, 12, 2},
    {'g', 26, 2.3863637f, 2.375f, 12, 2}, {'h', 18, 1.6363636f, 1.6875f, 9, 2},
    {'j', 15, 1.3863636f, 1.375f, 9, 2},  {'l', 13, 1.2045455f, 1.1875f, 6, 1},
    {'s', 44, 4.0f, 4.0f, 16, 3},
};
constexpr SizeRow kDesignSize = {'n', 11, 1.0f, 1.0f, 6, 1};

UiStyleHook gStyleHook = nullptr;

} // namespace

void ApplyUiStyle(char colorScheme, char sizeLetter, bool altButtons) {
    UiColorScheme = colorScheme;
    UiSizeLetter = sizeLetter;
    UiAltButtons = altButtons;
    // A letter without a row in kSizeRows, 'n' among them, keeps these metrics: 'h' gives a font
    // height of 18, 'n' 11.
    SizeRow row = kDesignSize;
    for (const SizeRow& candidate : kSizeRows) {
        if (candidate.letter == sizeLetter) row = candidate;
    }
    UiFontHeight = row.fontHeight;
    UiScaleX = row.scaleX;
    UiScaleY = row.scaleY;
    UiMarkSize = row.markSize;
    UiLineWidth = row.lineWidth;
    // Called last, so the hook finds the new values in place.
    if (gStyleHook) gStyleHook();
}

void SetUiStyleHook(UiStyleHook hook) {
    gStyleHook = hook;
}
