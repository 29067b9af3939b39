/*
 * Each held event is cloned beside a guarded pointer to its receiver, and Replay either posts the
 * clones to Qt's event queue or drops them.
 */
#include "app/TInputBacklog.h"

#include "app/TSaverKeys.h"

#include <QCoreApplication>
#include <QKeyEvent>

void TInputBacklog::Add(QObject* receiver, const QEvent& event) {
    items_.push_back({receiver, std::unique_ptr<QEvent>(event.clone())});
}

bool TInputBacklog::IsPictureKey(const QEvent& event) {
    if (event.type() != QEvent::KeyPress) return false;
    const auto& key = static_cast<const QKeyEvent&>(event);
    const TSaverKeys::Action action =
        TSaverKeys::Map(key.key(), key.text(), key.modifiers() & Qt::KeypadModifier,
                        key.modifiers() & Qt::ControlModifier);
    return action == TSaverKeys::kNextPicture || action == TSaverKeys::kPreviousPicture;
}

void TInputBacklog::Replay(bool closing) {
    std::vector<Item> items = std::move(items_);
    items_.clear();
    if (closing) return;
    // The size stands for no picture key found. With picture keys at 0 and 2 this ends at 2, so 0
    // is skipped.
    std::size_t newestPicture = items.size();
    for (std::size_t i = 0; i < items.size(); ++i)
        if (IsPictureKey(*items[i].event)) newestPicture = i;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i != newestPicture && IsPictureKey(*items[i].event)) continue;
        // postEvent takes ownership, hence release(); a receiver destroyed meanwhile reads null
        // and its event is freed with items.
        if (items[i].receiver) QCoreApplication::postEvent(items[i].receiver, items[i].event.release());
    }
}
