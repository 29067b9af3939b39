#pragma once
// Hears the frame a window manager states for a window of the program when
// it states it: in answer to a request (TX11Desktop::RequestFrameExtents) or
// when it frames the window on its mapping. Nothing waits for it: some
// window managers answer a request only once they have framed the window,
// others not at all. The statement is a change of the window's frame
// property, which reaches Qt's connection like every change of its windows'
// properties; the watch reads it from there.
//
// Only where Qt runs on X11 (xcb); elsewhere it never reports.
#include <QAbstractNativeEventFilter>
#include <QMargins>
#include <QObject>

#include <cstdint>

class TX11FrameWatch : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
  public:
    TX11FrameWatch();
    ~TX11FrameWatch() override;
    TX11FrameWatch(const TX11FrameWatch&) = delete;
    TX11FrameWatch& operator=(const TX11FrameWatch&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  signals:
    // The window manager stated the frame of the window of that id.
    void frameStated(std::uint32_t window, QMargins frame);

  private:
    // The frame property's atom; none without X11.
    std::uint32_t frameProperty = 0;
};
