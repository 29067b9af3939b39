#pragma once
// The framed note every shape overlay shows when the effect's cell lies
// outside the window.
namespace BrvImgUt {
class DibPainter;
}

class TOutsideNote {
  public:
    static constexpr const char* kText = "NOTE:  The Effect is located outside of the Window.";

    // Draws the note centred in an output of outputWidth x outputHeight and
    // returns through refX, refY the point below which overlay text may
    // continue.
    static void Draw(BrvImgUt::DibPainter& w, int outputWidth, int outputHeight, int& refX, int& refY);
};
