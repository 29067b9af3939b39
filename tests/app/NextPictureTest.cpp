// The show's picture cursor: sequential steps with wrap-around both ways,
// random choice, folder sources collected once, sources without pictures.
#include "data/TCfgRec.h"
#include "engine/TEngine.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {

// Drives the picture cursor through a real engine and configuration. The cursor lives in the
// engine's pictureIndex, while the source, the sequence and the picture lists live in the
// configuration. Each test adjusts the configuration first, then steps and checks the returned
// name, the stored index or both.
class NextPicture : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // Redirected before the engine is built, so that whatever it looks up through these
        // variables falls inside the temporary directory.
        for (const char* name : {"XDG_DATA_DIRS", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"}) {
            saved_.emplace_back(name, qgetenv(name));
            qputenv(name, (dir_.path() + "/" + name).toUtf8());
        }
        engine = std::make_unique<TEngine>(nullptr, "QuorelSS");
        cfg = std::make_unique<TCfgRec>(engine.get());
        cfg->gallery = {"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"};
        cfg->galleryCount = 3;
        cfg->blockA[kAImageSource] = 'G';
        cfg->blockA[kAImageSequence] = 'S';
        SeedRandom(3);
    }
    void TearDown() override {
        // The configuration was built on a raw pointer to the engine, so it goes first.
        cfg.reset();
        engine.reset();
        for (auto& [name, value] : saved_) {
            // qgetenv returns an empty value for an unset variable too, so both cases end up
            // unset.
            if (value.isEmpty())
                qunsetenv(name.constData());
            else
                qputenv(name.constData(), value);
        }
    }
    // Places the cursor at from, then moves it forward (how 1) or back (how 2). A result of
    // "unchanged" means NextPicture never wrote a name.
    std::string Step(std::int32_t from, int how) {
        engine->pictureIndex = from;
        std::string name = "unchanged";
        cfg->NextPicture(how, name);
        return name;
    }

    QTemporaryDir dir_;
    std::vector<std::pair<QByteArray, QByteArray>> saved_;
    std::unique_ptr<TEngine> engine;
    std::unique_ptr<TCfgRec> cfg;
};

TEST_F(NextPicture, SequentialStepsWrapBothWays) {
    EXPECT_EQ(Step(0, 1), "/p/b.jpg");
    EXPECT_EQ(Step(2, 1), "/p/a.jpg");
    // Back from the first picture lands on the last.
    EXPECT_EQ(Step(0, 2), "/p/c.jpg");
    EXPECT_EQ(engine->pictureIndex, 2);
    EXPECT_EQ(Step(2, 2), "/p/b.jpg");
}

TEST_F(NextPicture, FirstStepDrawsARandomStart) {
    for (int i = 0; i < 20; ++i) {
        const std::string name = Step(99999999, 1);
        EXPECT_TRUE(name == "/p/a.jpg" || name == "/p/b.jpg" || name == "/p/c.jpg") << name;
        EXPECT_GE(engine->pictureIndex, 0);
        EXPECT_LT(engine->pictureIndex, 3);
    }
}

TEST_F(NextPicture, RandomSequenceStaysInTheList) {
    cfg->blockA[kAImageSequence] = 'R';
    for (int i = 0; i < 50; ++i) {
        // Starting from the engine's own index lets each draw follow on from the last.
        Step(engine->pictureIndex, 1);
        EXPECT_GE(engine->pictureIndex, 0);
        EXPECT_LT(engine->pictureIndex, 3);
    }
}

TEST_F(NextPicture, NoPicturesLeaveTheNameAlone) {
    cfg->blockA[kAImageSource] = 'D';
    EXPECT_EQ(Step(0, 1), "unchanged");
    cfg->blockA[kAImageSource] = 'G';
    // galleryCount stays 3, so this also covers a count that disagrees with the emptied list.
    cfg->gallery.clear();
    EXPECT_EQ(Step(5, 1), "unchanged");
    cfg->blockA[kAImageSource] = 'F';
    cfg->pictureFolder = (dir_.path() + "/missing").toStdString();
    EXPECT_EQ(Step(0, 1), "unchanged");
}

TEST_F(NextPicture, FolderSourceJoinsFolderAndName) {
    const QString folder = dir_.path() + "/pics";
    ASSERT_TRUE(QDir().mkpath(folder));
    // Only the two image files may be collected; the text file must not count.
    for (const char* name : {"one.jpg", "two.png", "notes.txt"}) {
        QFile f(folder + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    cfg->blockA[kAImageSource] = 'F';
    cfg->pictureFolder = folder.toStdString();
    // From index 0 the step reaches index 1, two.png; the next wraps to index 0, one.jpg.
    EXPECT_EQ(Step(0, 1), (folder + "/two.png").toStdString());
    EXPECT_EQ(cfg->folderFiles.size(), 2u);
    EXPECT_EQ(Step(1, 1), (folder + "/one.jpg").toStdString());
}

} // namespace
