/*
 * Supplies a row's display text on demand: the full path outside a BvArray, otherwise the list's
 * shortened form, remade when the list's stamp differs.
 */
#include "controls/BvPathItem.h"

#include "controls/BvArray.h"

BvPathItem::BvPathItem(const QString& fullPath) : QTableWidgetItem(kType), path(fullPath) {}

QVariant BvPathItem::data(int role) const {
    if (role != Qt::DisplayRole) return QTableWidgetItem::data(role);
    const auto* list = qobject_cast<const BvArray*>(tableWidget());
    if (!list) return path;
    if (shown.isEmpty() || shownStamp != list->ShortenStamp()) {
        shown = list->ShortenedPath(path);
        shownStamp = list->ShortenStamp();
    }
    return shown;
}

QTableWidgetItem* BvPathItem::clone() const {
    // The copy starts without cached text.
    return new BvPathItem(path);
}
