#pragma once
// The samples of one output pixel of the map and surface stages, and the
// table entry that keeps where they were taken. A build takes the centre and
// the four diagonal corners, and the four edge midpoints only when two of
// those differ in colour; it keeps the centre's position as two floats and
// every other sample as its offset from it in hundredths of a pixel. A
// replay reads the kept positions back, skipping the empty pairs. Either
// way the pixel becomes the average of its samples.
//
// Everything runs once a sample in the stages' hot loops, so it is inline.
#include "engine/MappingTables.h"
#include "imagelib/TDibImg.h"
#include "platform/CheckedMath.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

class TOptBlock;

class TPixelSamples {
  public:
    // What every pixel of a stage samples with: the sample positions in
    // pixels, the averaging factors by count (null: divided each time) and
    // the colour difference that calls for the last four samples.
    struct Settings {
        const float* offX = nullptr;
        const float* offY = nullptr;
        const float* reciprocals = nullptr;
        int threshold = 30;
    };
    // The option block's settings; without one, the same values built in.
    static Settings SettingsOf(const TOptBlock* block);

    // A replay's pixel: nothing kept.
    TPixelSamples() = default;
    // A build's pixel, kept in entry (x, tableRow) of tables (null: nothing
    // kept); the entry's pairs are cleared, so a sample not taken reads as
    // none.
    TPixelSamples(MappingTables* tables, int x, int tableRow) {
        if (!tables) return;
        coord_ = tables->CoordAt(x, tableRow);
        // Tables without subsamples (antialias 0) keep the centre only.
        if (tables->SubA()) pairs_[0] = tables->SubAAt(x, tableRow);
        if (tables->SubB()) pairs_[1] = tables->SubBAt(x, tableRow);
        for (std::int16_t* p : pairs_)
            if (p) std::fill(p, p + MappingTables::kSubValues, std::int16_t(0));
    }

    // Takes up to limit samples; sample(s, color) places sample s, keeps
    // it through Keep and reads its blue, green and red into color.
    template <typename SampleFn> void Build(int limit, int threshold, SampleFn sample) {
        for (int s = 0; s < limit; ++s) {
            if (s >= 5 && !differ_) break;
            int color[3];
            sample(s, color);
            Add(s, color, threshold);
        }
    }

    // Keeps sample s at (a, b). The offsets are formed in T, so a stage
    // placing its samples in single precision keeps single-precision
    // differences and one placing them in double keeps double ones.
    template <typename T> void Keep(int s, T a, T b) {
        if (s == 0) {
            firstA_ = double(a);
            firstB_ = double(b);
            if (coord_) {
                coord_[0] = float(a);
                coord_[1] = float(b);
            }
        } else if (std::int16_t* pair = pairs_[(s - 1) / 4]) {
            pair[2 * ((s - 1) % 4)] = PairOf(double((a - T(firstA_)) * T(100)));
            pair[2 * ((s - 1) % 4) + 1] = PairOf(double((b - T(firstB_)) * T(100)));
        }
    }

    // Takes the first `samples` samples kept in entry (x, tableRow) of
    // tables; read(a, b, color) reads the colour at kept position (a, b).
    template <typename ReadFn>
    void Replay(const MappingTables& tables, int x, int tableRow, int samples, ReadFn read) {
        const float* coord = tables.CoordAt(x, tableRow);
        const std::int16_t* pairs[2] = {tables.SubAAt(x, tableRow),
                                        tables.SubB() ? tables.SubBAt(x, tableRow) : nullptr};
        for (int s = 0; s < samples; ++s) {
            float a = coord[0], b = coord[1];
            if (s > 0) {
                const std::int16_t* pair = pairs[(s - 1) / 4] + 2 * ((s - 1) % 4);
                if (pair[0] == 0 && pair[1] == 0) continue;
                a += float(pair[0]) * MappingTables::kHundredth;
                b += float(pair[1]) * MappingTables::kHundredth;
            }
            int color[3];
            read(a, b, color);
            for (int ch = 0; ch < 3; ++ch)
                sum_[ch] += color[ch];
            ++count_;
        }
    }

    // Writes the average of the samples taken to pixel (x, y) of target.
    void Write(BrvImgUt::TDibImg& target, int x, int y, const float* reciprocals) const {
        std::uint8_t* px = target.PixelAt(x, y);
        if (count_ == 1) {
            for (int ch = 0; ch < 3; ++ch)
                px[ch] = std::uint8_t(std::clamp(sum_[ch], 0, 255));
            return;
        }
        const float factor = reciprocals ? reciprocals[count_] : 1.0f / float(count_);
        for (int ch = 0; ch < 3; ++ch)
            px[ch] = std::uint8_t(ClampChannel(float(sum_[ch]) * factor));
    }

    // A weighted channel truncated to 0..255; NaN gives 0.
    static int ClampChannel(float value) {
        if (!(value > 0.0f)) return 0;
        return value >= 255.0f ? 255 : int(value);
    }

  private:
    static std::int16_t PairOf(double hundredths) {
        const int v = TruncToInt(hundredths, 0);
        return std::int16_t(std::clamp(v, -MappingTables::kMaxSubValue, MappingTables::kMaxSubValue));
    }

    void Add(int s, const int color[3], int threshold) {
        for (int ch = 0; ch < 3; ++ch)
            sum_[ch] += color[ch];
        ++count_;
        if (s > 4 || differ_) return;
        for (int i = 0; i < refCount_ && !differ_; ++i)
            differ_ = std::abs(color[0] - refs_[i][0]) + std::abs(color[1] - refs_[i][1]) +
                          std::abs(color[2] - refs_[i][2]) >
                      threshold;
        if (!differ_ && refCount_ < 4) {
            std::copy(color, color + 3, refs_[refCount_]);
            ++refCount_;
        }
    }

    float* coord_ = nullptr;
    std::int16_t* pairs_[2] = {nullptr, nullptr};
    double firstA_ = 0.0, firstB_ = 0.0;
    int refs_[4][3];
    int refCount_ = 0;
    bool differ_ = false;
    int sum_[3] = {0, 0, 0};
    int count_ = 0;
};
