#pragma once
// Small helpers shared by the image library's tests: a scratch folder, whole
// file reads and writes, and pictures with a known pattern.
#include "imagelib/TDibImg.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace ImgTest {

using Bytes = std::vector<std::uint8_t>;

class ScratchFolder {
  public:
    ScratchFolder() { dir_.setAutoRemove(true); }
    std::string Path(const std::string& name = {}) const {
        const std::string base = dir_.path().toStdString();
        return name.empty() ? base : base + "/" + name;
    }

  private:
    QTemporaryDir dir_;
};

inline bool WriteFile(const std::string& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

inline Bytes ReadFile(const std::string& path) {
    Bytes bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    std::uint8_t buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    return bytes;
}

inline bool FileExists(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}

struct Bgr {
    std::uint8_t b, g, r;
    bool operator==(const Bgr&) const = default;
};

// The colour of pixel (x, y), y from the top, in the test pattern.
inline Bgr PatternAt(int x, int y) {
    return {std::uint8_t(x * 7 + y), std::uint8_t(y * 3 + 11), std::uint8_t((x ^ y) + 40)};
}

inline std::unique_ptr<BrvImgUt::TDibImg> PatternPicture(int w, int h, int dpi = 0) {
    auto pic = std::make_unique<BrvImgUt::TDibImg>();
    if (!pic->Create(w, h, dpi, dpi)) return nullptr;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Bgr c = PatternAt(x, y);
            std::uint8_t* p = pic->PixelAt(x, y);
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
        }
    return pic;
}

inline Bgr PixelOf(const BrvImgUt::TDibImg& pic, int x, int y) {
    const std::uint8_t* p = pic.PixelAt(x, y);
    return {p[0], p[1], p[2]};
}

// The alpha of pixel (x, y), y from the top; the plane runs bottom-up like the rows.
inline int AlphaOf(const BrvImgUt::TDibImg& pic, int x, int y) {
    return pic.alpha[std::size_t(pic.height - 1 - y) * std::size_t(pic.width) + std::size_t(x)];
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        const char* old = std::getenv(name);
        hadOld_ = old != nullptr;
        if (old) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (hadOld_)
            ::setenv(name_, old_.c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    const char* name_;
    std::string old_;
    bool hadOld_ = false;
};

// Damage for the readers: flips one random bit in each of `flips` bytes
// picked at random among the first `span` bytes.
inline void FlipRandomBits(Bytes& bytes, std::mt19937& random, int flips, std::size_t span) {
    for (int flip = 0; flip < flips; ++flip) {
        const std::size_t at = random() % span;
        bytes[at] = std::uint8_t(bytes[at] ^ (1u << (random() % 8)));
    }
}

// A picture a reader returned is whole: it has pixels and a size, and every
// row of it can be read (the sanitizers watch the reads).
inline ::testing::AssertionResult IsWholePicture(const BrvImgUt::TDibImg& pic) {
    if (!pic.bits) return ::testing::AssertionFailure() << "no pixels";
    if (pic.width < 1 || pic.height < 1)
        return ::testing::AssertionFailure() << "size " << pic.width << " x " << pic.height;
    unsigned sum = 0;
    for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x)
            sum += pic.PixelAt(x, y)[0];
    (void)sum;
    return ::testing::AssertionSuccess();
}

} // namespace ImgTest
