#pragma once
// The engine's options and constants block: one per engine, shared by every
// view. It holds the output size, the view list, a copy of the record-size
// table (engine/RecordSizes.h), the registry option blocks the views read,
// the geometry each effect family starts from and the sub-pixel sampling
// constants.
#include "engine/MaskOptsLayout.h"
#include "engine/PattOptsLayout.h"
#include "engine/QexOptsLayout.h"
#include "engine/QuoOptsLayout.h"
#include "engine/RecordSizes.h"
#include "engine/RoomOptsLayout.h"
#include "engine/ScrOptsLayout.h"
#include "engine/TColorAnim.h"

#include <array>
#include <cstdint>
#include <vector>

class QWidget;
class TEffView;

// The program-wide tile-step size; the engine's constructor sets it to 20.
inline std::int32_t TileStepSize = kTileStepSize;

// The pattern blocks are the record-size table's pattern record.
static_assert(PattOptsLayout::kSize == kRecordSizes[kRsPattern]);

// Sample counts the samplers take: the centre and four diagonal corners, or
// all nine positions.
inline constexpr int kSubSampleCount = 9;

class TOptBlock {
  public:
    explicit TOptBlock(QWidget* owner);
    ~TOptBlock();
    TOptBlock(const TOptBlock&) = delete;
    TOptBlock& operator=(const TOptBlock&) = delete;

    QWidget* ownerWindow = nullptr;
    std::int32_t currentViewIndex = 0;
    // -1 until the owner first lays the output out.
    std::int32_t outputWidth = -1;
    std::int32_t outputHeight = 0;
    // Incremented for every view created without an explicit id.
    std::int16_t lastViewId = 0;
    // Every view in creation order. Owned: the engine deletes them last to
    // first before it deletes this block (the views hold a pointer to it).
    std::vector<TEffView*> views;

    // Blue, green, red; copied from QuoOpts bytes 24-26. Pixels that map
    // outside the picture take this colour.
    std::uint8_t backgroundColor[3] = {0, 0, 0};

    std::array<std::int32_t, kRecordSizeCount> recordSizes = kRecordSizes;

    std::array<std::uint8_t, QuoOptsLayout::kSize> quoOpts{};
    std::array<std::uint8_t, QexOptsLayout::kSize> qexOpts{};
    // The geometry the next effect of each family starts from: a TQuoParams,
    // TMirParams, TM3DParams and TFunParams.
    std::array<std::uint8_t, kRecordSizes[kRsQuoParams]> savedQuoParams{};
    std::array<std::uint8_t, kRecordSizes[kRsMirParams]> savedMirParams{};
    std::array<std::uint8_t, kRecordSizes[kRsM3DParams]> savedM3DParams{};
    std::array<std::uint8_t, kRecordSizes[kRsFunParams]> savedFunParams{};
    std::array<std::uint8_t, MaskOptsLayout::kSize> maskOpts{};
    // The colour-cycling record given to every new scene.
    std::array<std::uint8_t, TColorAnim::kSize> colorAnimDefaults{};
    std::array<std::uint8_t, RoomOptsLayout::kSize> roomOpts{};
    // Pattern options given to every new scene.
    std::array<std::uint8_t, PattOptsLayout::kSize> pattOpts{};
    std::array<std::uint8_t, PattOptsLayout::kSize> cmbPtOpts{};
    std::array<std::uint8_t, ScrOptsLayout::kSize> scrOpts{};

    // Entry n (n >= 1) is 1/n, entry 0 is 1: turns a sample count into the
    // averaging factor.
    std::array<float, 10> reciprocals{};
    // The nine anti-aliasing sample positions in thirds of a pixel: the
    // centre, the four diagonal corners, then the four edge midpoints. A
    // five-sample pass takes the first five.
    std::array<float, kSubSampleCount> subPixelX{};
    std::array<float, kSubSampleCount> subPixelY{};
    // Working base position of the pixel being sampled, written per pixel
    // by the shape builds.
    float pixelBaseX = 0.0f;
    float pixelBaseY = 0.0f;
    // Adaptive samplers take the last four samples only when two of the
    // first differ by more than this in |dB| + |dG| + |dR|.
    std::int32_t colorDiffThreshold = 30;

    // The size of a record by its index in the record-size table.
    std::int32_t RecordSize(RecordSizeIndex index) const { return recordSizes[index]; }
};
