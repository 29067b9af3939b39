#pragma once
// The flat stages of frame composition: where the lattice is anchored, the
// tiling of the effect area by the four planes of a 2 x 2 tile, and the
// filling of the frame around a placed picture.
#include "imagelib/TDibImg.h"

#include <cstdint>

class FrameComposer {
  public:
    // The tile point a centre point code (TileAnchor) puts at the centre of the effect
    // area; PW, PH, TW the zoomed plane and tile sizes.
    static void CentrePoint(int code, int planeWidth, int planeHeight, int tileWidth, bool eLattice,
                            int& tilePointX, int& tilePointY);

    // Area of the frame to tile (x0 <= x < x1, y0 <= y < y1) and the anchor
    // (X, Y) of the lattice relative to (x0, y0).
    struct Tiling {
        int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        std::int64_t anchorX = 0, anchorY = 0;
        int planeWidth = 0, planeHeight = 0, tileWidth = 0, tileHeight = 0;
    };
    // Every frame pixel of the area shows the tile pixel ((x - x0 + pu) mod
    // TW, (y - y0 + pv) mod TH) with pu = -X mod TW, pv = -Y mod TH; the left
    // half of the tile comes from planes 0 and 2, the right from 1 and 3, the
    // top from 0 and 1. Copied as block runs that each stay inside one plane,
    // over row bands (threads as TRowBands: 1 one loop, 0 by the setting).
    static void TileFlat(BrvImgUt::TDibImg& frame, const BrvImgUt::TDibImg* const planes[4],
                         const Tiling& tiling, int threads = 0);

    // The picture occupies left <= x < right, top <= y < bottom of the frame;
    // `width` and `height` are its stored size.
    struct PictureRect {
        int left = 0, top = 0, right = 0, bottom = 0;
        int width = 0, height = 0;
    };
    // Fills the four strips around the picture with the frame's brush
    // (outputWidth x outputHeight, clipped to the frame).
    static void FillPlainBorders(BrvImgUt::TDibImg& frame, const PictureRect& rect, int outputWidth,
                                 int outputHeight);
    // Every frame pixel outside the picture copies a pixel inside it, as if
    // mirrors stood along the picture's edges.
    static void FillMirrorBorders(BrvImgUt::TDibImg& frame, const PictureRect& rect);
    // The same for a cropped picture: the pixels come from the whole loaded
    // picture, of which the frame shows the part starting at (cropX, cropY).
    static void FillMirrorBordersFromLoaded(BrvImgUt::TDibImg& frame, const PictureRect& rect,
                                            const BrvImgUt::TDibImg& loaded, int cropX, int cropY);

    // Source column (or row) of the mirror filling for frame index k outside
    // [low, high) with stored size `size`; k inside keeps its index.
    static std::int64_t MirrorIndex(std::int64_t k, std::int64_t low, std::int64_t high, std::int64_t size);
    // The column and row rules of the cropped filling: an index into the
    // loaded picture of size `size`, of which the frame shows the part from
    // `crop` on. May fall outside the picture; such pixels stay as they are.
    static std::int64_t LoadedColumn(std::int64_t k, std::int64_t low, std::int64_t high, std::int64_t size,
                                     std::int64_t crop);
    static std::int64_t LoadedRow(std::int64_t k, std::int64_t low, std::int64_t high, std::int64_t size,
                                  std::int64_t crop);
};
