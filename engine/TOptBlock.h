#pragma once
// The engine's options and constants block: one per engine, shared by every
// view. It holds the output size, the view list, the record-size table that
// every binary reader and writer takes its sizes from, the registry option
// blocks the views read, the geometry each effect family starts from and the
// sub-pixel sampling constants.
#include "engine/MaskOptsLayout.h"
#include "engine/PattOptsLayout.h"
#include "engine/QexOptsLayout.h"
#include "engine/QuoOptsLayout.h"
#include "engine/RoomOptsLayout.h"
#include "engine/ScrOptsLayout.h"
#include "engine/TColorAnim.h"

#include <array>
#include <cstdint>
#include <vector>

class QWidget;
class TEffView;

// Indices into the record-size table. Readers and writers take a stored
// record's size from the table by these indices, never as a literal.
enum RecordSizeIndex : int {
    kRsInt = 0,           // every count, length, code and offset stored as an integer
    kRsInt16 = 1,         // every 16-bit value stored alone (item type codes, polygon counts)
    kRsScrPicture = 2,    // picture block of a script event (codes 0-999)
    kRsScrPicDisplay = 3, // picture display block of a script event (codes 200-999)
    kRsQuoParams = 4,     // TQuoParams
    kRsMirParams = 5,     // TMirParams (also the value of its size marker)
    kRsMirParamsOld = 6,  // leading part of a mirror block, as older scripts store it
    kRsMirPoly = 7,       // TMirPoly, one custom mirror polygon
    kRsM3DParams = 8,     // TM3DParams
    kRsFunParams = 9,     // TFunParams
    kRsTileParams = 10,   // TTileParams
    kRsScrMask = 11,      // mask block of a script event (codes 5000-5499)
    kRsScrWander = 12,    // wander block of a script event (codes 6000-6999)
    kRsScrRoom = 13,      // room block of a script event (codes 7000-7999)
    kRsRoomStep = 14,     // TRoomStep, one step of a script's room sub-stream
    kRsRoomItem = 15,     // TRoomItem
    kRsPattern = 16,      // pattern block (PattOpts, CmbPtOpts, a combination's pattern)
    kRsCombo = 17,        // combination block (library section 9000, script events 9000-9999)
    kRsScrCombo2 = 18,    // second combination block of a script event
    kRsComboEntry = 19,   // one combination entry
    kRsComboElement = 20, // one element of a combination entry's list
    kRecordSizeCount = 21
};

inline constexpr std::array<std::int32_t, kRecordSizeCount> kRecordSizes = {
    4, 2, 32, 76, 32, 206, 28, 136, 48, 32, 32, 52, 16, 64, 44, 48, 56, 76, 60, 84, 8};

// The size of one TTileStep record. Scripts older than version 46 store
// 12-byte steps; their reader handles that locally.
inline constexpr std::int32_t kTileStepSize = 20;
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
