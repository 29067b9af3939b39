// The desktop grab on the platform the tests run on. The offscreen platform
// has no desktop of its own: it gives the pixels of a window covering the
// screen, and a black screen without one; a real display gives its screen.
#include "platform/DesktopCapture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <gtest/gtest.h>

namespace {

bool Offscreen() {
    return QGuiApplication::platformName() == "offscreen";
}

class SolidWindow : public QRasterWindow {
  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRect(QPoint(), size()), QColor(10, 120, 230));
    }
};

TEST(DesktopCapture, GivesTheScreenOrLeavesTheImageAlone) {
    QImage image(3, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    if (DesktopCapture::GrabPrimaryScreen(image)) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(image.size(), screen->size() * screen->devicePixelRatio());
    } else {
        EXPECT_EQ(image.size(), QSize(3, 3));
        EXPECT_EQ(image.pixel(1, 1), qRgb(255, 0, 0));
    }
}

TEST(DesktopCapture, ShowsAWindowThatCoversTheScreen) {
    if (!Offscreen()) GTEST_SKIP() << "a real desktop shows more than the test's window";
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    SolidWindow window;
    window.setGeometry(screen->geometry());
    window.show();
    QElapsedTimer waited;
    waited.start();
    while (!window.isExposed() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(window.isExposed());
    window.update();
    QCoreApplication::processEvents();

    QImage image;
    ASSERT_TRUE(DesktopCapture::GrabPrimaryScreen(image));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), QColor(10, 120, 230));
}

} // namespace
