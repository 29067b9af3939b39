#pragma once
// Input that reached the saver's window while its show was changing waits
// here for the change to end and is then posted again, in its order. Two
// exceptions: a window that closes drops it all (nothing may start after
// the closing input), and of the picture keys that waited only the newest
// is kept, since each would read a picture only to have the next one
// replace it.
#include <QPointer>

#include <memory>
#include <vector>

class QEvent;
class QObject;

class TInputBacklog {
  public:
    // Keeps a copy of event for receiver.
    void Add(QObject* receiver, const QEvent& event);
    // Posts what waits, as said above, and empties the backlog.
    void Replay(bool closing);
    bool Empty() const { return items_.empty(); }

    // True for a key press that asks for the next or the previous picture.
    static bool IsPictureKey(const QEvent& event);

  private:
    struct Item {
        QPointer<QObject> receiver;
        std::unique_ptr<QEvent> event;
    };
    std::vector<Item> items_;
};
