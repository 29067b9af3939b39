#pragma once
// A fixture for the configuration tests: a private folder tree standing in
// for the XDG folders (so the engine's shared and per-user folders and its
// registry files live there), an engine built on it, and file helpers.
#include "data/TCfgRec.h"
#include "engine/TEngine.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cfgtest {

class CfgEnvTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string base = TreeFolder();
        dir_ = base.empty()
                   ? std::make_unique<QTemporaryDir>()
                   : std::make_unique<QTemporaryDir>(QString::fromStdString(base + "/qss-test-XXXXXX"));
        ASSERT_TRUE(dir_->isValid());
        root = dir_->path().toStdString();
        SetEnv("XDG_DATA_HOME", root + "/user");
        SetEnv("XDG_DATA_DIRS", root + "/shared");
        SetEnv("XDG_CONFIG_HOME", root + "/config");
        SetEnv("XDG_CONFIG_DIRS", root + "/sysconfig");
        engine = std::make_unique<TEngine>(nullptr, "QuorelSS");
    }

    void TearDown() override {
        engine.reset();
        // Later tests in this program see the environment they started with.
        for (const auto& [name, value] : savedEnv_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

    // The folder the test's tree is made in; the temporary folder when empty.
    virtual std::string TreeFolder() const { return {}; }

    const TEffCatalogue& Cat() const { return engine->catalogue; }

    std::string Path(const std::string& relative) const { return root + "/" + relative; }

    // The per-user folder, with one trailing '/'.
    std::string UserFolder() const {
        std::string folder = engine->userFolder;
        if (!folder.empty() && folder.back() != '/') folder += '/';
        return folder;
    }

    static void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        ASSERT_TRUE(out.good());
    }

    static std::vector<std::uint8_t> ReadBytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>());
    }

    // Index of the main catalogue entry with this code; -1 when none.
    int Entry(std::int16_t code) const { return Cat().FindMainEntry(code); }

    std::string root;
    std::unique_ptr<TEngine> engine;

  private:
    void SetEnv(const char* name, const std::string& value) {
        const char* old = std::getenv(name);
        savedEnv_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name, value.c_str(), 1);
    }

    std::unique_ptr<QTemporaryDir> dir_;
    std::vector<std::pair<std::string, std::optional<std::string>>> savedEnv_;
};

// Every stored field and every derived value of two records.
inline void ExpectSameRecord(const TCfgRec& a, const TCfgRec& b) {
    EXPECT_EQ(a.blockA, b.blockA);
    EXPECT_EQ(a.blockB, b.blockB);
    EXPECT_EQ(a.gallery, b.gallery);
    EXPECT_EQ(a.galleryCount, b.galleryCount);
    EXPECT_EQ(a.pictureFolder, b.pictureFolder);
    EXPECT_EQ(a.audioFolder, b.audioFolder);
    EXPECT_EQ(a.scripts, b.scripts);
    EXPECT_EQ(a.scriptCount, b.scriptCount);
    EXPECT_EQ(a.marker, b.marker);
    EXPECT_EQ(a.wanderInterval, b.wanderInterval);
    ASSERT_EQ(a.wanderCount, b.wanderCount);
    for (int i = 0; i < a.wanderCount; ++i)
        EXPECT_EQ(a.wanderCodes[i], b.wanderCodes[i]) << i;
    EXPECT_EQ(a.roomInterval, b.roomInterval);
    ASSERT_EQ(a.roomCount, b.roomCount);
    for (int i = 0; i < a.roomCount; ++i)
        EXPECT_EQ(a.roomIds[i], b.roomIds[i]) << i;
    EXPECT_EQ(a.surfaces, b.surfaces);
    EXPECT_EQ(a.mapRecords, b.mapRecords);
    EXPECT_EQ(a.enabled, b.enabled);
    EXPECT_EQ(a.enabledCount, b.enabledCount);
    EXPECT_EQ(a.quoCodes, b.quoCodes);
    EXPECT_EQ(a.mirCodes, b.mirCodes);
    EXPECT_EQ(a.m3dCodes, b.m3dCodes);
    EXPECT_EQ(a.funCodes, b.funCodes);
    EXPECT_EQ(a.familyWeightTotal, b.familyWeightTotal);
    EXPECT_EQ(a.selectionTotal, b.selectionTotal);
    EXPECT_EQ(a.mapWeightSum, b.mapWeightSum);
}

} // namespace cfgtest
