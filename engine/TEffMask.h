#pragma once
// Masks and stencils of a view: an 8-bit grey mask the size of the output
// (255 keeps the effect, 0 shows the background) made from a white shape on a
// dark ground, from a stencil picture, or from an image by a mask action, and
// blended over the finished frame with a background: the mask colour, the
// original picture or the last image the user set.
//
// The mask image and its record belong to the scene; what lives here is the
// view's part: the last set image, the mask counter that stamps the record
// and the action code and tick of the two snapshots the actions keep (the
// snapshots themselves are the view's: snapshots[kSetImageSnapshot] and
// snapshots[kMaskActionSnapshot]).
#include "engine/IsaChoice.h"
#include "imagelib/TDibImg.h"

#include <cstdint>
#include <memory>
#include <string>

class TEffView;
namespace BrvImgUt {
class TMskImg;
}

class TEffMask {
  public:
    // Mask action codes.
    enum Action : std::int16_t {
        kMaskFromImage = 501,
        kInvertedMaskFromImage = 502,
        kSetImage = 600,                // only keep the image as the last set image
        kSetImageAndMask = 601,         // keep it and mask from it
        kSetImageAndInvertedMask = 602, // keep it and mask from it inverted
    };
    // Record values.
    enum Background : std::int16_t { kMaskColor = 0, kOriginalImage = 1, kLastSetImage = 2 };
    enum Shape : std::int16_t { kMandala = 0, kOval = 1, kDiamond = 2, kHexagon = 3, kStencil = 100 };
    // Fill of a blend-mode mask outside its shape: about 13 % of the effect
    // still shows there.
    static constexpr std::uint8_t kBlendGround = 0x22;
    static constexpr int kSetImageSnapshot = 0;
    static constexpr int kMaskActionSnapshot = 1;

    // Stores parameters that differ from the record; a shape or stencil mask
    // is then drawn again on its next use (an image mask stays).
    void SetMaskParams(TEffView& view, std::int16_t background, std::int16_t shape, std::int32_t color,
                       std::int16_t mode, const std::string& stencilPath, std::uint8_t contrast,
                       std::uint8_t invert, std::uint8_t threshold, std::int16_t placement);
    // Draws the mask at width x height with the shape (or stencil) inside the
    // rectangle into the scene's mask image.
    void BuildMask(TEffView& view, int width, int height, int rectW, int rectH, int rectX, int rectY);
    // A mask action with image (see Action). record keeps the action: the
    // counter, the snapshots and the record's flags.
    void SetMaskFromImage(TEffView& view, BrvImgUt::TDibImg* image, std::int16_t code, bool adaptThreshold,
                          bool record);
    // Blends output with the background through the mask, building or
    // rescaling the mask first when needed; inEffectRect limits the work to
    // the scene's effect rectangle. An output or mask without pixels is left
    // as it is.
    void ApplyMask(TEffView& view, BrvImgUt::TDibImg* output, bool inEffectRect);

    // The mask value after the contrast: the 256 values of one percentage.
    static void ContrastMap(std::uint8_t percent, std::uint8_t map[256]);

    // The last image set by a mask action; lives as long as the view.
    std::unique_ptr<BrvImgUt::TDibImg> lastSetImage;
    // Incremented on every change of the mask; the record keeps a copy.
    std::int32_t maskCounter = 0;
    // Action code and tick of the two snapshots.
    std::int16_t snapshotCode[2] = {0, 0};
    std::uint32_t snapshotTick[2] = {0, 0};
    // Bands the blending runs in: 1 one loop, 0 by the worker setting.
    int threads = 0;
    // The instruction set the blending runs with: Scalar is the reference
    // loop, which the others equal byte for byte. One the processor lacks
    // falls back to the reference.
    IsaChoice::Isa isa = IsaChoice::BestIsa();

  private:
    void StampRecord(TEffView& view);
    // Draws the stencil picture into the rectangle; false when it cannot be
    // loaded.
    bool DrawStencil(TEffView& view, BrvImgUt::TDibImg& canvas, const TRect& rect);
    static void DrawShape(BrvImgUt::TDibImg& canvas, std::int16_t shape, const TRect& rect);
    void TakeSnapshot(TEffView& view, int which, std::int16_t code);
    // The scene's mask for an output of outW x outH, built or rescaled first
    // when it no longer fits; null when there is none.
    const BrvImgUt::TMskImg* ReadyMask(TEffView& view, int outW, int outH, bool inEffectRect);
    // The picture a background code shows, or null for the mask colour.
    const BrvImgUt::TDibImg* BackgroundPicture(const TEffView& view, std::int16_t background) const;
};
