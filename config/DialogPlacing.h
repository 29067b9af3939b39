#pragma once
// Placing the configuration dialogs' controls: each control goes on its
// parent at its design rectangle (in the dialog's unscaled units) with the
// looks the dialogs share.
#include <QColor>
#include <QFont>
#include <QStringList>

class BvButton;
class BvDrop;
class BvText;
class QWidget;

namespace DialogPlacing {

// A design size in screen pixels: value * scale, rounded.
int Scaled(int value, float scale);

void PlaceText(BvText& text, QWidget* parent, int x, int y, int cx, int cy, const QString& caption,
               const QColor& ink = QColor(192, 192, 192));
// A push button with the dialogs' black paper and pressed and hover inks.
void PlaceButton(BvButton& button, QWidget* parent, int x, int y, int cx, int cy, const QString& caption,
                 const QColor& ink);
// A drop list holding items, keyed by their order.
void PlaceDrop(BvDrop& drop, QWidget* parent, int x, int y, int cx, int cy, const QStringList& items,
               const QColor& paper, const QFont& font);

} // namespace DialogPlacing
