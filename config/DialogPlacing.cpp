/*
 * Gives each control its parent first, then its design rectangle and its shared look. The controls
 * are the caller's own objects, passed by reference; none is created here.
 */
#include "config/DialogPlacing.h"

#include "controls/BvButton.h"
#include "controls/BvDrop.h"
#include "controls/BvText.h"
#include "controls/UiLook.h"

namespace DialogPlacing {

// Adding a half before the cut rounds sizes of zero and up to the nearest pixel: 22 at a scale of
// 1.25 is 27.5 and gives 28.
int Scaled(int value, float scale) {
    return int(float(value) * scale + 0.5f);
}

void PlaceText(BvText& text, QWidget* parent, int x, int y, int cx, int cy, const QString& caption,
               const QColor& ink) {
    text.setParent(parent);
    text.SetDesignRect(x, y, cx, cy);
    text.setText(caption);
    text.ink = ink;
    text.SetInk(ink);
}

void PlaceButton(BvButton& button, QWidget* parent, int x, int y, int cx, int cy, const QString& caption,
                 const QColor& ink) {
    button.setParent(parent);
    button.SetDesignRect(x, y, cx, cy);
    button.setText(caption);
    button.SetColors(ink, Qt::black, UiSelectedFace, UiHotFace);
}

void PlaceDrop(BvDrop& drop, QWidget* parent, int x, int y, int cx, int cy, const QStringList& items,
               const QColor& paper, const QFont& font) {
    drop.setParent(parent);
    drop.SetDesignRect(x, y, cx, cy);
    drop.SetColors(Qt::black, paper, font);
    for (int key = 0; key < items.size(); ++key)
        drop.AddItem(key, items[key]);
}

} // namespace DialogPlacing
