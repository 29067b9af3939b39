#pragma once
// The cases of the warning of old bytes kept beside their file: a work
// folder of the test's own, made before each case and removed after it,
// whose files get old bytes kept as a read after a cut save keeps them.
#include "engine/EngineTestEnv.h"
#include "platform/TFileOverlay.h"
#include "platform/TKeptOldBytes.h"

#include <QDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

class KeptOldBytesBoxFixture : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(folders.Path("work"))); }
    // The temporary folder's own removal goes by characters, and misses a
    // name that is no characters.
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(WorkFolder(), ignored);
    }

    std::string WorkFolder() const { return folders.Path("work").toStdString(); }

    // Keeps "old bytes" as the old bytes of the file at path; false when
    // they could not be kept.
    static bool KeepOldBytes(const std::string& path) {
        const std::string bytes = "old bytes";
        TFileOverlay old(-1, 0);
        old.Put(0, bytes.data(), bytes.size());
        return TKeptOldBytes::Keep(old, path);
    }

    ScopedXdgFolders folders;
};
