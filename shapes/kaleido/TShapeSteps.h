#pragma once
// The steps the kaleidoscope and mirror shape bases, which derive from it,
// take alike: the tables a table-mode Build fills once the view has begun
// the effect, and the overlay's lines.
#include "platform/WinTypes.h"

#include <cstdint>
#include <span>

class TEffView;
class TOptBlock;
class MappingTables;
namespace BrvImgUt {
class DibPainter;
} // namespace BrvImgUt

class TShapeSteps {
  public:
    // What a Build fills: the view's tables and the sample offsets, or no
    // tables when the Build must end without writing.
    struct Frame {
        MappingTables* tables = nullptr;
        const float* offX = nullptr;
        const float* offY = nullptr;
        int samples = 1;
    };

    // The frame of a Build after the view's BeginEffect: none when the view
    // refused the cell or lacks a table the anti-alias level needs.
    static Frame TablesFrame(TEffView& view, const TOptBlock& options, std::uint8_t antialias);

    // The source area's side as the shapes size themselves by: a side below
    // 1 stands for the whole picture, and without a picture the output's.
    static int SourceSide(int side, int pictureSide, int outputSide) {
        if (side >= 1) return side;
        if (pictureSide >= 1) return pictureSide;
        return outputSide;
    }

    // An overlay line in one of the overlay colours, UiLineWidth wide.
    static void Line(BrvImgUt::DibPainter& w, COLORREF colour, TPoint a, TPoint b);
    static constexpr COLORREF kYellow = RGB(255, 255, 0);
    static constexpr COLORREF kGreen = RGB(0, 255, 0);
    static constexpr COLORREF kRed = RGB(255, 0, 0);
    static constexpr COLORREF kBlue = RGB(0, 0, 255);

    // An overlay line, drawn from a to b.
    struct Segment {
        TPoint a;
        TPoint b;
    };
    // A split cell's overlay: the split line in red, then one half's lines in
    // yellow and the other's in green, so green shows where the halves
    // touch. firstYellow says which half is the yellow one.
    static void SplitOutline(BrvImgUt::DibPainter& w, TPoint splitFrom, TPoint splitTo, bool firstYellow,
                             std::span<const Segment> first, std::span<const Segment> second);
};
