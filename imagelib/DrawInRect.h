#pragma once
// Placing a picture in a rectangular area of another picture: at actual size,
// fitted or filling (both keeping the aspect ratio), stretched, optionally
// centred, mirrored and with the free parts of the area painted; and
// continuing a rectangle of a picture to its edges by reflections.
// Scaling is the halftone box filter of DibBlit. A scaled picture covers at
// least one pixel each way, and is read from at least one: a strip never
// vanishes from its area.
#include "imagelib/TDibImg.h"
#include "platform/WinTypes.h"

namespace BrvImgUt {

class DrawInRect {
  public:
    enum ScaleMode : short { kActualSize = 0, kFit = 1, kFill = 2 }; // 2 and above fill
    enum Flip : uint8 { kNoFlip = 0, kMirrorLeftRight = 1, kUpsideDown = 2, kBoth = 3 };

    // Draws pic into area of dc and returns in area the rectangle the picture
    // covers. stretch ignores the aspect ratio and fills the whole area (area
    // unchanged, margins not painted). fillMargins paints the parts of the
    // area that the picture leaves free with dc's brush. Without a picture,
    // fillMargins paints the whole area. An empty area draws nothing.
    static void DrawImage(TDibImg& dc, const TDibImg* pic, TRect& area, bool centre, short mode, bool stretch,
                          bool fillMargins, uint8 flip);
    // Fills everything outside the rectangle (y from the top) with
    // back-and-forth reflections of its content; the inside stays.
    static void MirrorExtend(TDibImg* pic, int x, int y, int w, int h);

    // Source index for index k outside [first, end) of a reflected band of
    // the given length (shared by rows and columns).
    static int ReflectedIndex(int k, int first, int end);
};

} // namespace BrvImgUt
