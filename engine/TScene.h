#pragma once
// Everything an effect view shows at one time apart from its bitmaps and
// tables: the history of effect records rendered on the current picture, the
// picture record, the mask record with its optional mask image, the optional
// room state, and the geometry, sampling, display and colour-cycling state
// that rendering and composition read and write.
//
// The scene owns every record of its history. Records enter it only through
// PutEffect with their ownership; a record is never owned by the history
// and by anyone else at once.
#include "engine/PattOptsLayout.h"
#include "engine/TColorAnim.h"
#include "engine/TEffStr.h"
#include "engine/TMaskRec.h"
#include "engine/TParamBlock.h"
#include "engine/TPicRec.h"
#include "engine/TRoomState.h"
#include "imagelib/TMskImg.h"
#include "platform/WinTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TScene {
  public:
    TScene();
    // A deep copy: every record cloned (a record that cannot be cloned
    // becomes an empty entry), picture, mask and room records copied, the
    // mask image only when withMask is set.
    TScene(const TScene& src, bool withMask);
    TScene(const TScene&) = delete;
    TScene& operator=(const TScene&) = delete;
    ~TScene();

    // --- history ---
    // Empties the history, deleting the records from the last to the first.
    void ClearEffects();
    // Stores record at index: a record already there is replaced (and
    // deleted); an index at or beyond the count appends, and index becomes
    // the old count, so the history never has gaps. No record or a negative
    // index stores nothing and makes the current index -1. Afterwards the
    // current index is index.
    void PutEffect(int index, std::unique_ptr<TEffStr> record);
    // Makes the record already stored at index current, keeping it. An
    // index outside the history, or an empty entry, makes it -1.
    void SelectEffect(int index);
    // Rebuilding the record at index in place starts from the entry before
    // it: that entry is the current place even when it is empty (a copy
    // that failed), so the rebuilt record goes back to index and not to the
    // front of the history.
    void KeepPlaceBefore(int index);
    // Takes the record at index out of the history, leaving an empty entry
    // in its place (indices of the others stay). Null outside the history.
    std::unique_ptr<TEffStr> TakeEffect(int index);
    std::int32_t EffectCount() const { return std::int32_t(effects_.size()); }
    // The record at index, or null (outside the history or an empty entry).
    TEffStr* EffectAt(int index) const;
    TEffStr* CurrentEffect() const { return EffectAt(currentIndex); }

    std::int32_t currentIndex = -1;

    std::unique_ptr<TPicRec> picRec;

    // --- source geometry ---
    // A width or height below 1 means the whole picture.
    std::int32_t sourceWidth = 0;
    std::int32_t sourceHeight = 0;
    std::int32_t sourceX = 0;
    std::int32_t sourceRight = 0;
    std::int32_t sourceY = 0;
    std::int32_t sourceBottom = 0;
    // Below these the view samples its loaded picture instead.
    std::int32_t minWidth = 0;
    std::int32_t minHeight = 0;
    // Sampling ranges computed by the view.
    std::int32_t xRange = 0;
    std::int32_t xRangeMinus1 = 0;
    std::int32_t yRange = 0;
    std::int32_t yRangeMinus1 = 0;
    std::int32_t xLow = 0;
    std::int32_t xHigh = 0; // exclusive
    std::int32_t xHighIncl = 0;
    std::int32_t yLow = 0;
    std::int32_t yHigh = 0;
    std::int32_t yHighIncl = 0;
    // Added to every sample position.
    std::int32_t xShift = 0;
    std::int32_t yShift = 0;

    // --- effect area: the part of the output the effect covers ---
    std::int32_t areaWidth = 0;
    std::int32_t areaHeight = 0;
    std::int32_t areaX = 0;
    std::int32_t areaY = 0;

    // --- sizes ---
    // The placed picture's size; a Build makes it its source's size.
    std::int32_t pictureWidth = 0;
    std::int32_t pictureHeight = 0;
    std::int32_t tileWidth = 0;
    std::int32_t tileHeight = 0;
    std::int32_t planeWidth = 0;
    std::int32_t planeHeight = 0;
    // How far an actual-size picture is moved from its resting place.
    std::int32_t panX = 0;
    std::int32_t panY = 0;

    // --- counters ---
    // Incremented by every rotation, zoom, render and mask toggle.
    std::int32_t changeCounter = 0;
    std::int32_t changeCounter2 = 0;
    // Renders that showed a new effect frame.
    std::int32_t renderCounter = 0;

    // The effect's title.
    std::string text;
    // Placed size over picture size, 1.0 when the picture is not scaled.
    float xScale = 1.0f;
    float yScale = 1.0f;

    // Reflection range as floats (inclusive highs).
    float xLowF = 0.0f;
    float xHighF = 0.0f;
    float yLowF = 0.0f;
    float yHighF = 0.0f;

    // --- flags ---
    // Never sample the loaded picture.
    std::uint8_t keepSource = 0;
    std::uint8_t useLoadedPicture = 0;
    // An effect frame has been rendered and shown; cleared when the effect
    // is discarded.
    std::uint8_t frameShown = 0;
    std::uint8_t zoomed = 0;
    std::uint8_t centred = 0;
    // Edge reflection (QuoOpts byte 10): samples that fall outside the
    // picture are folded back into it, so random cells may hang over the
    // output's right and bottom edges.
    std::uint8_t reflect = 0;
    std::uint8_t masked = 0;
    // A map warp is on.
    std::uint8_t mapped = 0;
    std::uint8_t pivotSet = 0;
    // The frame shows the plain picture, no effect.
    std::uint8_t plainPicture = 0;
    // Tile shifting is on for this scene.
    std::uint8_t shiftFlag = 0;
    // Display flags copied from QuoOpts bytes 35 and 33 into the first scene.
    std::uint8_t displayFlags[2] = {0, 0};
    // Scale the picture to the frame keeping its aspect.
    std::uint8_t fitFlag = 0;
    // An actual-size picture may be moved by the pan offsets.
    std::uint8_t panFlag = 0;

    // --- transform state ---
    std::int16_t rotation = 0; // degrees
    std::int16_t zoomPercent = 100;
    std::int16_t quarterTurns = 0; // 0..3
    std::int16_t surfaceIndex = 0; // 0 = flat
    std::int16_t mapCode = 5511;
    char latticeLetter = 0;
    // 1 while a Build fills the mapping tables.
    std::uint8_t building = 0;
    std::uint8_t surfaceAntialias = 0;
    std::uint8_t mapAntialias = 0;
    std::uint8_t mapFollowPosition = 0;
    std::uint8_t mapFollowZoom = 0;
    std::uint8_t centreMode = 0;
    std::uint8_t motionMode = 0;
    float zoomFactor = 1.0f;
    // Stored negated.
    float pivotX = 0.0f;
    float pivotY = 0.0f;
    float rotationSin = 0.0f;
    float rotationCos = 0.0f;

    // --- colour cycling ---
    // Added to the blue, green and red bytes of every sample.
    std::int32_t channelOffsets[3] = {0, 0, 0};
    TColorAnim colorAnim;
    // Position within the colour cycle while no effect record holds one.
    std::int16_t colorPhase = 1;

    // --- zoomed sizes ---
    std::int32_t zoomedTileWidth = 0;
    std::int32_t zoomedTileHeight = 0;
    std::int32_t zoomedPlaneWidth = 0;
    std::int32_t zoomedPlaneHeight = 0;

    // Size of the view's source bitmap when the picture was last placed.
    std::int32_t sourceBitmapWidth = 0;
    std::int32_t sourceBitmapHeight = 0;

    // --- mask, rooms ---
    std::unique_ptr<TMaskRec> maskRec;
    std::unique_ptr<BrvImgUt::TMskImg> maskImage;
    // While set, frames are not composed in two dimensions.
    std::uint8_t roomsView = 0;
    // Set when a room renderer has selected a room for this scene.
    std::uint8_t roomShown = 0;
    // Set after every render and rotation; the room textures follow it.
    std::uint8_t frameChanged = 0;
    std::unique_ptr<TRoomState> roomState;

    // --- pattern options and background ---
    TParamBlock<PattOptsLayout::kSize> patternOpts;
    COLORREF backgroundColor = 0;

    std::int16_t BackgroundMode() const { return patternOpts.Int16(PattOptsLayout::kBackgroundMode); }

  private:
    std::vector<std::unique_ptr<TEffStr>> effects_;
};
