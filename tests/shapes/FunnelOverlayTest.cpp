// The funnel guide overlays seen as pixels: for every shape and split the
// kept half is yellow and the mirrored half green on the right sides of a red
// split line in the right place, the inner outline is yellow, the first
// nested outline blue where the band rule puts it, and the cone and spike
// constructions and their label box lie where they belong. A swapped colour
// or a moved line changes a probed pixel.
#include "OverlayProbeEnv.h"

#include "engine/TFunStr.h"
#include "imagelib/DibPainter.h"
#include "shapes/TOverlayPen.h"
#include "shapes/funnel/FunEqTri.h"
#include "shapes/funnel/FunWedge.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using P = TOverlayPen;

using overlaytest::Probe;

// Rounded to the nearest integer, halves away from zero.
int Nearest(double value) {
    // The cast cuts toward zero, so the half must carry the value's own sign: -2.6 becomes -3.1
    // and then -3, where adding 0.5 would give -2.
    return int(value < 0.0 ? value - 0.5 : value + 0.5);
}

TPoint Mid(TPoint a, TPoint b) {
    return {(a.x + b.x) / 2, (a.y + b.y) / 2};
}

// The cell's shape and record as the probes read them.
struct Cell {
    // Both members are references, so a Cell must not outlive the laid-out shape; the test builds
    // one just for the call that lists the probes.
    const TFunObj& shape;
    const TFunStr& record;
    int Split() const { return record.block.SplitMode(); }
    int Width() const { return record.block.Width(); }
    int Height() const { return record.block.Height(); }
    int Band() const { return record.block.BandWidth(); }
    const TRect& Bounds() const { return shape.Bounds(); }
    // Points 2 and 3 are the inner outline's corners only for boxes, rectangles, rings and ovals.
    // Diamonds and triangles keep vertices there, so their probes must not use this.
    TRect Inner() const { return {shape.Point(2).x, shape.Point(2).y, shape.Point(3).x, shape.Point(3).y}; }
    // The first nested level's band, from the outer side and band.
    int FirstNestedBand() const {
        // The band shrinks in proportion to the side it goes into: a side of 100 with band 14
        // leaves 72, and 14 * 72 / 100 = 10.08 gives a nested band of 10.
        const int next = Width() - 2 * Band();
        return Nearest(float(Band()) * float(next) / float(Width()));
    }
};

// The colours of the two halves of a split outline: `first` is the left half
// (split 1 and 3) or the top half (2 and 4); split 1 and 2 keep it.
struct Halves {
    COLORREF first, second;
};
Halves HalvesOf(int split) {
    // Split 1 keeps the left half, 2 the top, 3 the right and 4 the bottom. The kept half is
    // yellow, and since `first` means left or top, it is yellow for 1 and 2 only.
    const bool firstKept = split == 1 || split == 2;
    return {firstKept ? P::kYellow : P::kGreen, firstKept ? P::kGreen : P::kYellow};
}

// Boxes and rectangles: the split at half the width or half the height.
std::vector<Probe> RectangleProbes(const Cell& c) {
    const TRect b = c.Bounds();
    const int xm = b.left + c.Width() / 2, ym = b.top + c.Height() / 2;
    // The outline is probed at its quarter points because the split line meets it at the middle,
    // where the colour could be red or that of either half.
    const int quarterY = b.top + c.Height() / 4, threeQuarterY = b.top + 3 * c.Height() / 4;
    const int quarterX = b.left + c.Width() / 4, threeQuarterX = b.left + 3 * c.Width() / 4;
    std::vector<Probe> probes;
    if (c.Split() == 0) {
        probes = {{{b.left, quarterY}, P::kYellow, "left edge"},
                  {{b.right, threeQuarterY}, P::kYellow, "right edge"},
                  {{quarterX, b.top}, P::kYellow, "top edge"},
                  {{threeQuarterX, b.bottom}, P::kYellow, "bottom edge"}};
    } else if (c.Split() % 2 == 1) {
        // Odd splits cut left from right, even ones top from bottom. Each half is probed on two of
        // its edges, so a colour that changes at a corner instead of at the split line is caught.
        const Halves h = HalvesOf(c.Split());
        // Half a band in from the top lies between the outer and the inner outline, 7 pixels down
        // for a band of 14, so neither outline can cover the red line there.
        probes = {{{xm, b.top + c.Band() / 2}, P::kRed, "vertical split line"},
                  {{b.left, quarterY}, h.first, "left edge"},
                  {{quarterX, b.bottom}, h.first, "bottom edge, left half"},
                  {{b.right, quarterY}, h.second, "right edge"},
                  {{threeQuarterX, b.top}, h.second, "top edge, right half"}};
    } else {
        const Halves h = HalvesOf(c.Split());
        probes = {{{b.left + c.Band() / 2, ym}, P::kRed, "horizontal split line"},
                  {{quarterX, b.top}, h.first, "top edge"},
                  {{b.left, quarterY}, h.first, "left edge, top half"},
                  {{threeQuarterX, b.bottom}, h.second, "bottom edge"},
                  {{b.right, threeQuarterY}, h.second, "right edge, bottom half"}};
    }
    const TRect in = c.Inner();
    const int innerY = in.top + (in.bottom - in.top) / 4;
    // The inner outline is expected in yellow for every split; only the outer one takes the two
    // half colours.
    probes.push_back({{in.left, innerY}, P::kYellow, "inner outline"});
    return probes;
}

std::vector<Probe> BoxProbes(const Cell& c) {
    std::vector<Probe> probes = RectangleProbes(c);
    const TRect in = c.Inner();
    const int inset = c.FirstNestedBand();
    // The nested square is measured from the inner outline, not from the cell: with a side of 100
    // and a band of 14 its left edge lies 10 pixels inside the inner one.
    probes.push_back({{in.left + inset, (in.top + in.bottom) / 2}, P::kBlue, "first nested square"});
    return probes;
}

// The rectangle's bands run along its longer side and, in its proportion,
// across the shorter one.
std::vector<Probe> RectProbes(const Cell& c) {
    std::vector<Probe> probes = RectangleProbes(c);
    // Any letter but 'V' counts as lying on its side, with the width as the long side.
    const bool wide = c.record.orientationLetter != 'V';
    const float longSide = float(wide ? c.Width() : c.Height()), band = float(c.Band());
    // For 120 by 80 with band 12 this is 12 * (120 - 24) / 120 = 9.6. The width is the long side
    // there, so the blue edge is expected 10 pixels inside the inner one; on an upright rectangle
    // the step across is scaled by the aspect ratio.
    const float along = band * (longSide - 2.0f * band) / longSide;
    const float acrossX = wide ? along : along * c.record.aspectRatio;
    const TRect in = c.Inner();
    probes.push_back(
        {{in.left + int(acrossX + 0.5f), (in.top + in.bottom) / 2}, P::kBlue, "first nested rectangle"});
    return probes;
}

// A point of the ellipse inscribed in box at an angle (y up).
TPoint OnEllipse(const TRect& box, double degrees) {
    // Angles run anticlockwise from the right although pixel rows count downward, hence the minus
    // before the sine. In a 100 by 100 box at (0, 0), 45 degrees gives (85, 15), the upper right.
    const double a = degrees * 3.14159265358979 / 180.0;
    const double cx = (box.left + box.right) / 2.0, cy = (box.top + box.bottom) / 2.0;
    return {Nearest(cx + (box.right - box.left) / 2.0 * std::cos(a)),
            Nearest(cy - (box.bottom - box.top) / 2.0 * std::sin(a))};
}

// Rings and ovals: the nested ellipses move by the band of the width on
// every side, whichever way the oval lies.
std::vector<Probe> EllipseProbes(const Cell& c) {
    const TRect b = c.Bounds();
    const int xm = b.left + c.Width() / 2, ym = b.top + c.Height() / 2;
    std::vector<Probe> probes;
    // The diagonal angles keep the outline probes away from the axes, where the split line meets
    // the curve: 135 and 225 degrees lie on the left, 45 and 315 on the right.
    if (c.Split() == 0) {
        probes = {{OnEllipse(b, 45), P::kYellow, "outline"}, {OnEllipse(b, 225), P::kYellow, "outline"}};
    } else if (c.Split() % 2 == 1) {
        const Halves h = HalvesOf(c.Split());
        probes = {{{xm, b.top + c.Band() / 2}, P::kRed, "vertical split line"},
                  {OnEllipse(b, 135), h.first, "left arc"},
                  {OnEllipse(b, 225), h.first, "left arc"},
                  {OnEllipse(b, 45), h.second, "right arc"},
                  {OnEllipse(b, 315), h.second, "right arc"}};
    } else {
        const Halves h = HalvesOf(c.Split());
        // For a top and bottom split the same four angles are paired differently: 45 and 135
        // belong to the upper half, 225 and 315 to the lower.
        probes = {{{b.left + c.Band() / 2, ym}, P::kRed, "horizontal split line"},
                  {OnEllipse(b, 45), h.first, "top arc"},
                  {OnEllipse(b, 135), h.first, "top arc"},
                  {OnEllipse(b, 225), h.second, "bottom arc"},
                  {OnEllipse(b, 315), h.second, "bottom arc"}};
    }
    const TRect in = c.Inner();
    probes.push_back({OnEllipse(in, 60), P::kYellow, "inner ellipse"});
    // The inset comes from the width alone and is taken off all four sides. An oval of 120 by 80
    // with band 12 gets 12 * 96 / 120 = 9.6, so 10 pixels at the top and bottom as well as at the
    // sides.
    const int inset = c.FirstNestedBand();
    const TRect nested{in.left + inset, in.top + inset, in.right - inset, in.bottom - inset};
    probes.push_back({OnEllipse(nested, 60), P::kBlue, "first nested ellipse"});
    return probes;
}

std::vector<Probe> DiamondProbes(const Cell& c) {
    // The vertices come in the order left, top, right, bottom, so the middle of each edge lies
    // between two neighbours in that order.
    const TPoint l = c.shape.Point(0), t = c.shape.Point(1), r = c.shape.Point(2), bt = c.shape.Point(3);
    std::vector<Probe> probes;
    if (c.Split() == 0) {
        probes = {{Mid(l, t), P::kYellow, "upper left edge"}, {Mid(r, bt), P::kYellow, "lower right edge"}};
    } else if (c.Split() % 2 == 1) {
        const Halves h = HalvesOf(c.Split());
        // The split line starts at the top vertex, and half a band below it is still outside the
        // inner diamond.
        probes = {{{t.x, t.y + c.Band() / 2}, P::kRed, "vertical split line"},
                  {Mid(l, t), h.first, "upper left edge"},
                  {Mid(bt, l), h.first, "lower left edge"},
                  {Mid(t, r), h.second, "upper right edge"},
                  {Mid(r, bt), h.second, "lower right edge"}};
    } else {
        const Halves h = HalvesOf(c.Split());
        probes = {{{l.x + c.Band() / 2, l.y}, P::kRed, "horizontal split line"},
                  {Mid(l, t), h.first, "upper left edge"},
                  {Mid(t, r), h.first, "upper right edge"},
                  {Mid(bt, l), h.second, "lower left edge"},
                  {Mid(r, bt), h.second, "lower right edge"}};
    }
    // Bands are measured along the diagonals, so each level moves its vertices straight toward the
    // centre: 14 pixels for the inner diamond and 14 + 10 = 24 for the first nested one.
    const int band = c.Band(), nested = band + c.FirstNestedBand();
    probes.push_back({Mid({l.x + band, l.y}, {t.x, t.y + band}), P::kYellow, "inner diamond"});
    probes.push_back({Mid({l.x + nested, l.y}, {t.x, t.y + nested}), P::kBlue, "first nested diamond"});
    return probes;
}

// Equilateral triangles, apex up, all about the incentre; split 1 keeps the
// left half, the others the right one.
std::vector<Probe> EqTriangleProbes(const Cell& c) {
    // The order is bottom left, apex, bottom right. The base lies on the largest y, because rows
    // count downward.
    const TPoint bl = c.shape.Point(0), apex = c.shape.Point(1), br = c.shape.Point(2);
    std::vector<Probe> probes;
    const float width = float(c.Width()), band = float(c.Band());
    // The incentre lies half a side divided by tan 60 above the base, 28.87 pixels for a side of
    // 100. The outlines share this centre, so a base line follows from its side length alone.
    const float cy = float(bl.y) - (width / 2.0f) / FunEqTri::kTan60;
    // A side of 100 with band 12 has an inner side of 76, whose base lies 38 / 1.732 = 21.94 below
    // the incentre, about 7 pixels above the outer base. The result is cut to a whole row, not
    // rounded.
    const auto baseOf = [&](float side) { return int(cy + (side / 2.0f) / FunEqTri::kTan60); };
    const int innerBase = baseOf(width - 2.0f * band);
    if (c.Split() == 0) {
        probes = {{Mid(bl, apex), P::kYellow, "left edge"}, {Mid(apex, br), P::kYellow, "right edge"}};
    } else {
        // HalvesOf does not fit here, since a triangle has only a left and a right half: split 2
        // keeps the right one, while on a box it keeps the top.
        const COLORREF left = c.Split() == 1 ? P::kYellow : P::kGreen;
        const COLORREF right = c.Split() == 1 ? P::kGreen : P::kYellow;
        // Straight below the apex, midway between the outer and the inner base, only the split
        // line passes.
        probes = {{{apex.x, (bl.y + innerBase) / 2}, P::kRed, "split line"},
                  {Mid(bl, apex), left, "left edge"},
                  {{(bl.x + apex.x) / 2, bl.y}, left, "base, left half"},
                  {Mid(apex, br), right, "right edge"},
                  {{(apex.x + br.x) / 2, br.y}, right, "base, right half"}};
    }
    const int innerSide = c.Width() - 2 * c.Band();
    // A quarter of the way along the inner base avoids its middle, which the split line's column
    // crosses.
    probes.push_back({{bl.x + c.Band() + innerSide / 4, innerBase}, P::kYellow, "inner triangle's base"});
    const int inset = c.FirstNestedBand();
    // With a side of 100 and band 12 the nested band is 12 * 76 / 100 = 9.12, so 9, and the nested
    // side is 76 - 18 = 58.
    const int nestedSide = innerSide - 2 * inset;
    probes.push_back({{bl.x + c.Band() + inset + nestedSide / 4, baseOf(float(nestedSide))},
                      P::kBlue,
                      "first nested triangle's base"});
    return probes;
}

// The right triangle below the rising diagonal, right angle bottom right;
// split 1 keeps the half below the line from the right angle to the
// square's centre, the others the half above it.
std::vector<Probe> RtTriangleProbes(const Cell& c) {
    // The order is bottom left, right angle, top right, so the first two points span the base and
    // the last two the right leg.
    const TPoint bl = c.shape.Point(0), ra = c.shape.Point(1), tr = c.shape.Point(2);
    // The width serves for both directions because the triangle fills half of a square. This point
    // is also the middle of the hypotenuse, where the split line ends.
    const TPoint middle{c.record.originX + c.Width() / 2, c.record.originY + c.Width() / 2};
    std::vector<Probe> probes;
    if (c.Split() == 0) {
        probes = {{Mid(bl, ra), P::kYellow, "base"}, {Mid(ra, tr), P::kYellow, "right leg"}};
    } else {
        const COLORREF below = c.Split() == 1 ? P::kYellow : P::kGreen;
        const COLORREF above = c.Split() == 1 ? P::kGreen : P::kYellow;
        // The split line leaves the right angle at 45 degrees, so equal steps left and up stay on
        // it: 5 pixels each for a band of 10.
        probes = {{{ra.x - c.Band() / 2, ra.y - c.Band() / 2}, P::kRed, "split line"},
                  {Mid(bl, ra), below, "base"},
                  {Mid(bl, middle), below, "hypotenuse, lower half"},
                  {Mid(ra, tr), above, "right leg"},
                  {Mid(middle, tr), above, "hypotenuse, upper half"}};
    }
    // A band b inside moves the 45-degree corners b (1 + sqrt 2) along the
    // legs.
    const int band = c.Band(), corner = int(float(band) * 2.4142137f + 0.5f);
    // At the right angle the inner corner moves by just one band along each leg, while the two
    // sharp corners move by `corner`: 24 pixels for a band of 10.
    const int innerBottom = ra.y - band, innerRight = ra.x - band;
    probes.push_back({{(bl.x + corner + innerRight) / 2, innerBottom}, P::kYellow, "inner triangle's base"});
    probes.push_back({Mid({bl.x + corner, innerBottom}, {innerRight, tr.y + corner}), P::kYellow,
                      "inner triangle's hypotenuse"});
    // FirstNestedBand does not fit here, because a leg loses one band at the right angle and one
    // corner step at the sharp end: 100 - 10 - 24 = 66. The nested band is then 6.6, rounded to 7,
    // and its corner step 17.
    const int leg = c.Width() - band - corner;
    const int nestedBand = Nearest(float(band) * float(leg) / float(c.Width()));
    const int nestedCorner = int(float(nestedBand) * 2.4142137f + 0.5f);
    probes.push_back(
        {{(bl.x + corner + nestedCorner + innerRight - nestedBand) / 2, innerBottom - nestedBand},
         P::kBlue,
         "first nested triangle's base"});
    // Both steps add up from the outer triangle: the sharp corners have moved 24 + 17 = 41 pixels
    // along the legs, the right angle 10 + 7 = 17.
    probes.push_back({Mid({bl.x + corner + nestedCorner, innerBottom - nestedBand},
                          {innerRight - nestedBand, tr.y + corner + nestedCorner}),
                      P::kBlue, "first nested triangle's hypotenuse"});
    return probes;
}

// Each row carries the function that lists its probes, so one test body serves all the shapes.
struct OverlayCase {
    const char* name;
    std::int16_t code;
    int split;
    int width, height, band;
    std::function<std::vector<Probe>(const Cell&)> probes;
};

// The code and the split must agree: the codes for whole shapes stand with split 0, the halved
// ones with 1 to 4, and the triangles use 1 and 2 only.
const OverlayCase kCases[] = {
    {"Box", 1200, 0, 100, 100, 14, BoxProbes},
    {"BoxKeepsLeft", 1202, 1, 100, 100, 14, BoxProbes},
    {"BoxKeepsTop", 1202, 2, 100, 100, 14, BoxProbes},
    {"BoxKeepsRight", 1202, 3, 100, 100, 14, BoxProbes},
    {"BoxKeepsBottom", 1202, 4, 100, 100, 14, BoxProbes},
    {"Rectangle", 1220, 0, 120, 80, 12, RectProbes},
    {"RectangleKeepsLeft", 1222, 1, 120, 80, 12, RectProbes},
    {"RectangleKeepsTop", 1222, 2, 120, 80, 12, RectProbes},
    {"RectangleKeepsBottom", 1222, 4, 120, 80, 12, RectProbes},
    {"Ring", 1100, 0, 100, 100, 14, EllipseProbes},
    {"RingKeepsLeft", 1101, 1, 100, 100, 14, EllipseProbes},
    {"RingKeepsBottom", 1101, 4, 100, 100, 14, EllipseProbes},
    {"Oval", 1110, 0, 120, 80, 12, EllipseProbes},
    {"OvalKeepsTop", 1111, 2, 120, 80, 12, EllipseProbes},
    {"OvalKeepsRight", 1111, 3, 120, 80, 12, EllipseProbes},
    {"Diamond", 1400, 0, 100, 100, 14, DiamondProbes},
    {"DiamondKeepsLeft", 1404, 1, 100, 100, 14, DiamondProbes},
    {"DiamondKeepsBottom", 1404, 4, 100, 100, 14, DiamondProbes},
    {"EqTriangle", 1300, 0, 100, 100, 12, EqTriangleProbes},
    {"EqTriangleKeepsLeft", 1303, 1, 100, 100, 12, EqTriangleProbes},
    {"EqTriangleKeepsRight", 1303, 2, 100, 100, 12, EqTriangleProbes},
    {"RtTriangle", 1330, 0, 100, 100, 10, RtTriangleProbes},
    {"RtTriangleKeepsBelow", 1333, 1, 100, 100, 10, RtTriangleProbes},
    {"RtTriangleKeepsAbove", 1333, 2, 100, 100, 10, RtTriangleProbes},
};

class FunnelOverlay : public overlaytest::OverlayProbeEnv {
  protected:
    void SetUp() override {
        // The engine has to exist before the controller is made from it.
        OverlayProbeEnv::SetUp();
        ctl = std::make_unique<TEffCtl>(engine.get());
    }

    // The shape of code laid out from the block as a stored effect would be
    // (not fitted, band as given), at (origin, origin).
    TFunObj& LaidOut(std::int16_t code, int split, const TFunParams& given, int origin = 40) {
        // Working on a copy leaves the caller's block without the origin that is set here.
        TFunParams block = given;
        block.SetOrigin(origin, origin);
        auto record = std::make_unique<TFunStr>(block, code, std::int16_t(split), false);
        // The flag is set before the move, after which the record belongs to the view and the
        // local pointer is empty.
        record->built = 1;
        view->SetPendingRecord(std::move(record));
        ctl->CreateFunnelShape(code);
        // An ASSERT returns without a value, which a function returning a reference cannot do, so
        // this one only notes the failure.
        EXPECT_NE(ctl->funShape, nullptr);
        ctl->funShape->Layout();
        // The controller owns the shape, so the reference holds only until it makes or drops
        // another one.
        return *ctl->funShape;
    }
};

class FunnelOverlayShapes : public FunnelOverlay, public ::testing::WithParamInterface<OverlayCase> {};

TEST_P(FunnelOverlayShapes, EachPartHasItsColourAndPlace) {
    const OverlayCase& c = GetParam();
    TFunParams block;
    block.SetWidth(c.width);
    block.SetHeight(c.height);
    block.SetBandWidth(c.band);
    TFunObj& shape = LaidOut(c.code, c.split, block);
    const TFunStr& record = *shape.Record();
    // The probes read split and band from the record, so a Layout that changed either would move
    // them along with the drawing. These two checks tie the record to the table row first.
    ASSERT_EQ(record.block.SplitMode(), c.split);
    ASSERT_EQ(record.block.BandWidth(), c.band);
    Draw(shape);
    ExpectProbes(c.probes(Cell{shape, record}));
    if (c.split == 0) {
        // The probes look at chosen points only; counting over the picture shows that no stray
        // split line or mirrored half was drawn anywhere.
        EXPECT_EQ(Count(P::kRed), 0) << "an unsplit cell has no split line";
        EXPECT_EQ(Count(P::kGreen), 0) << "an unsplit cell has no mirrored half";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryShape, FunnelOverlayShapes, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<OverlayCase>& info) { return info.param.name; });

// A band so wide that the first nested outline would be empty draws none.
TEST_F(FunnelOverlay, ABandTooWideForANestedOutlineDrawsNoBlue) {
    TFunParams block;
    block.SetWidth(100);
    block.SetHeight(100);
    // A band of 49 leaves an inner side of 100 - 98 = 2. The nested band is 49 * 2 / 100 = 0.98,
    // rounded to 1, and 2 - 2 * 1 leaves no side to draw.
    block.SetBandWidth(49);
    TFunObj& shape = LaidOut(1200, 0, block);
    ASSERT_EQ(shape.Record()->block.BandWidth(), 49);
    Draw(shape);
    // The yellow outlines must still be there, or an overlay that drew nothing would pass.
    EXPECT_GT(Count(P::kYellow), 0);
    EXPECT_EQ(Count(P::kBlue), 0);
}

// A one-pixel band leaves levels for far more than 44 outlines: no more than
// 44 squares are drawn, each crossing the row through the centre twice.
TEST_F(FunnelOverlay, NestedOutlinesStopAtFortyFour) {
    TFunParams block;
    block.SetWidth(220);
    block.SetHeight(220);
    // With a band of 1 the first nested band is 218 / 220, which rounds to 1 again, so the
    // outlines lie close together and the side of 220 has room for many.
    block.SetBandWidth(1);
    TFunObj& shape = LaidOut(1200, 0, block, 20);
    Draw(shape);
    // The row through the centre meets only the left and right sides of the squares, never a top
    // or bottom edge that would add a whole run of blue pixels.
    const int centreY = (shape.Bounds().top + shape.Bounds().bottom) / 2;
    int blueOnRow = 0;
    for (int x = 0; x < kWidth; ++x)
        blueOnRow += Is(x, centreY, P::kBlue);
    EXPECT_EQ(blueOnRow, 2 * 44);
}

// --- cones and spikes ---------------------------------------------------------------

struct WedgeCase {
    const char* name;
    std::int16_t code;
    int tilt, startAngle, option;
};

// The rows cover flat and non-flat cones and spikes, each with its own axis direction, so the
// label box lands in a different place every time.
const WedgeCase kWedgeCases[] = {
    {"FlatCone", 1500, 100, 4500, 0},      {"CurvedCone", 1500, 180, 9000, 11},
    {"InwardCone", 1500, 60, 0, 1},        {"FlatSpike", 1550, 100, 27000, 10},
    {"PointedSpike", 1550, 180, 13500, 0},
};

class FunnelWedgeOverlay : public FunnelOverlay, public ::testing::WithParamInterface<WedgeCase> {};

TEST_P(FunnelWedgeOverlay, WedgeLinesLevelsAndLabelLieWhereTheyBelong) {
    const WedgeCase& c = GetParam();
    TFunParams block;
    block.SetWidth(200);
    block.SetHeight(200);
    block.SetBandWidth(16);
    block.SetWedgeCount(6);
    block.SetTilt(std::uint8_t(c.tilt));
    block.SetStartAngle(c.startAngle);
    block.SetOptionCode(std::uint8_t(c.option));
    // A cast to a reference throws when the shape is not a wedge, so a wrong class fails the test
    // before any probe is read.
    auto& wedge = dynamic_cast<FunWedge&>(LaidOut(c.code, 0, block, 50));
    const TFunStr& record = *wedge.Record();
    Draw(wedge);

    const TPoint centre = wedge.centrePoint;
    // The label box: beside the axis, a right angle clockwise from it, its
    // centre a third farther from the centre than half its width.
    const QStringList lines = wedge.WedgeLabel(QString());
    // The label is as wide as its widest line and as high as all its lines together, using the
    // same text measure as the pen.
    int width = 0, height = 0;
    for (const QString& line : lines) {
        width = std::max(width, P::TextSize(line).x);
        height += P::TextSize(line).y;
    }
    width += 2;
    // Angles count anticlockwise, so subtracting 90 turns clockwise: an axis pointing straight up,
    // 90 degrees, puts the label to the right of the centre.
    const double direction = (record.startAngleDegrees - 90.0) * 3.14159265358979 / 180.0;
    // Whole numbers are cut at each step: a width of 60 gives 30 * 1.33 = 39.9 and so 39. Rounding
    // instead would put the corner probes below a pixel off.
    const double distance = int((width / 2) * 1.33);
    const int bx = centre.x + int(distance * std::cos(direction));
    // The sine is subtracted because rows count downward, and half the height then leads from the
    // label's centre to its top.
    const int top = centre.y - int(distance * std::sin(direction)) - height / 2;
    const int left = bx - width / 2 - 2;
    // This area reaches a few pixels past the black corners checked below, so a probe close to the
    // frame counts as covered too.
    const TRect label{left - 2, top - 4, left + width + 8, top + height + 6};
    // The right and bottom limits are outside the area, as usual for a TRect.
    const auto underLabel = [&](TPoint p) {
        return p.x >= label.left && p.x < label.right && p.y >= label.top && p.y < label.bottom;
    };

    std::vector<Probe> probes = {
        {Mid(centre, wedge.sideEnds[0]), P::kRed, "first wedge side"},
        {Mid(centre, wedge.sideEnds[1]), P::kRed, "second wedge side"},
    };
    // The remainder joins corner 3 back to corner 0. An edge whose middle lies under the label is
    // left out, since the label may hide its yellow there.
    for (int corner = 0; corner < 4; ++corner) {
        const TPoint edge = Mid(wedge.Point(corner), wedge.Point((corner + 1) % 4));
        if (!underLabel(edge)) probes.push_back({edge, P::kYellow, "square's edge"});
    }
    // A flat outer level is a straight line between the ends of the two wedge sides, so its middle
    // can be probed. A spike that is not flat bends at the axis end instead, so half of its
    // chevron is probed.
    if (record.flat)
        probes.push_back({Mid(wedge.sideEnds[0], wedge.sideEnds[1]), P::kOrange, "flat outer level"});
    else if (c.code == 1550)
        probes.push_back({Mid(wedge.sideEnds[0], wedge.axisEnd), P::kOrange, "outer chevron"});
    // Only a spike that is not flat has a point on its first level to look for.
    if (c.code == 1550 && !record.flat) probes.push_back({wedge.bandPoint, P::kYellow, "level 1's point"});
    ExpectProbes(probes);
    // A cone that is not flat has no orange probe of its own above, so this count is its only
    // check of the outer level.
    EXPECT_GT(Count(P::kOrange), 0) << "the outer level";
    EXPECT_GT(Count(P::kYellow), 0);

    EXPECT_TRUE(Is(left + 1, top - 1, P::kBlack)) << "the label box's top-left corner";
    EXPECT_TRUE(Is(left + width + 4, top + height + 2, P::kBlack)) << "the label box's bottom-right corner";
    // This pixel lies three to the left of the black corner and two above it, so a frame drawn too
    // large or shifted up and left is noticed.
    EXPECT_FALSE(Is(left - 2, top - 3, P::kBlack)) << "outside the label box";
    // Which pixels the letters cover depends on the font, so any silver pixel within the label is
    // enough.
    int silver = 0;
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width + 4; ++x)
            silver += Is(x, y, P::kSilver);
    EXPECT_GT(silver, 0) << "the label's text";
}

INSTANTIATE_TEST_SUITE_P(ConesAndSpikes, FunnelWedgeOverlay, ::testing::ValuesIn(kWedgeCases),
                         [](const ::testing::TestParamInfo<WedgeCase>& info) { return info.param.name; });

} // namespace
