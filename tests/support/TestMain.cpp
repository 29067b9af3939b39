// Every test program runs inside a QApplication (offscreen unless the test
// environment says otherwise), so fonts, the clipboard and widgets work.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
