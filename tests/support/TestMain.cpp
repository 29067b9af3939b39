// Every test program runs inside a QApplication (offscreen unless the test
// environment says otherwise), so fonts, the clipboard and widgets work, and
// with a per-user data folder of its own.
#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // CTest lists the cases by starting the program without the tests'
    // environment; it must start there too.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The program keeps its lock files in the per-user data folder: a test
    // that names no folder of its own gets a private one, never the home of
    // whoever runs the tests.
    const QTemporaryDir dataHome;
    if (dataHome.isValid()) qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
