// Every test of this program gets a registry and data folders of its own, so
// the settings that the image library object writes back never reach the
// user's own.
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

class ImgTestEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        folder_ = std::make_unique<QTemporaryDir>();
        const std::string base = folder_->path().toStdString();
        ::setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
    }
    void TearDown() override { folder_.reset(); }

  private:
    std::unique_ptr<QTemporaryDir> folder_;
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ImgTestEnvironment);

} // namespace
