#include "data/TEngineLibrary.h"

#include "CfgTestEnv.h"
#include "data/TEffLibrary.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

using EngineLibraryTest = cfgtest::CfgEnvTest;

// Opened right after the engine is built, the user's library is made in
// the user folder the settings gave and left open read-only; closing writes
// changed headers back and closes the file, as the windows do before the
// engine goes.
TEST_F(EngineLibraryTest, OpenAfterTheEngineCloseBeforeIt) {
    TEngineLibrary library(*engine);
    library.OpenEffectLibrary();
    EXPECT_EQ(library.path, engine->userFolder + "QuoLib.qlb");
    EXPECT_TRUE(QFile::exists(QString::fromStdString(library.path)));
    ASSERT_TRUE(library.file);
    EXPECT_TRUE(library.file->IsOpen());
    EXPECT_EQ(library.sectionNames[7], "Pattern Combo");

    library.sections[0].SetStoredIndex(1);
    library.headersChanged = true;
    library.CloseEffectLibrary();
    EXPECT_FALSE(library.file);

    TEngineLibrary again(*engine);
    again.OpenEffectLibrary();
    EXPECT_EQ(again.sections[0].StoredIndex(), 1) << "the changed headers were written back";
    again.CloseEffectLibrary();
}

} // namespace
