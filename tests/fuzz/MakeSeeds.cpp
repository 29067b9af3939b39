// Writes the fuzz targets' seed corpus: the good files the codec tests make
// and a few hostile TIFFs (CodecFixtures::HostileTiffSeeds), one folder per
// target, a few short clips for the video grabber, and the
// data targets' files (DataSeeds).
//   qss_fuzz_seeds <corpus folder>
#include "CodecFixtures.h"
#include "DataSeeds.h"
#include "VideoFixtures.h"

#include <QDir>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    const std::string work = root + "/.work";
    if (!QDir().mkpath(QString::fromStdString(work))) return 1;
    int written = 0;
    std::vector<CodecFixtures::Seed> seeds = CodecFixtures::ReaderSeeds(work);
    for (CodecFixtures::Seed& seed : CodecFixtures::HostileTiffSeeds())
        seeds.push_back(std::move(seed));
    for (const CodecFixtures::Seed& seed : seeds) {
        const std::string folder = root + "/" + seed.reader;
        QDir().mkpath(QString::fromStdString(folder));
        written += ImgTest::WriteFile(folder + "/" + seed.name, seed.bytes) ? 1 : 0;
    }
    const std::string videos = root + "/video";
    QDir().mkpath(QString::fromStdString(videos));
    VideoFixtures::ClipRecipe small;
    small.width = 16;
    small.height = 12;
    VideoFixtures::ClipRecipe avi = small;
    avi.container = "avi";
    avi.videoCodec = "mpeg4";
    VideoFixtures::ClipRecipe withSound = small;
    withSound.audio = withSound.audioFirst = true;
    written += VideoFixtures::MakeClip(videos + "/clip.mkv", small) ? 1 : 0;
    written += VideoFixtures::MakeClip(videos + "/clip.avi", avi) ? 1 : 0;
    written += VideoFixtures::MakeClip(videos + "/both.mkv", withSound) ? 1 : 0;
    written += DataSeeds::Write(root);
    QDir(QString::fromStdString(work)).removeRecursively();
    std::printf("%d seed files in %s\n", written, root.c_str());
    return written > 0 ? 0 : 1;
}
