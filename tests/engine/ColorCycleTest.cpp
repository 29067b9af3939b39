// Colour cycling: the colorize methods, the phase rules of both cycle types,
// the limits on stored values, the plain-picture path and the effect path
// through a real view.
#include "engine/TColorCycle.h"
#include "engine/TEffView.h"
#include "engine/TFunStr.h"
#include "engine/TOptBlock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// The steps are the n of the phase rules below. Cycle type 1 runs back and forth over 2n phases,
// and type 0 rotates over 3n. Shifts 0, 1 and 2 belong to blue, green and red, the order of the
// bytes in a pixel.
TColorAnim Anim(int steps, int s0, int s1, int s2, int method, int cycleType) {
    TColorAnim a;
    a.SetStepsPerCycle(steps);
    a.SetShift(0, s0);
    a.SetShift(1, s1);
    a.SetShift(2, s2);
    a.SetColorize(std::uint8_t(method));
    a.SetCycleType(std::uint8_t(cycleType));
    return a;
}

struct ColorizeCase {
    int method, value, expected;
};

class Colorize : public ::testing::TestWithParam<ColorizeCase> {};

TEST_P(Colorize, MapsEachHalfOfTheRange) {
    const ColorizeCase c = GetParam();
    EXPECT_EQ(TColorCycle::Colorize(c.method, c.value), c.expected);
}

// Methods 1 to 3 fold the range at 127/128. With t = v up to 127 and 255 - v above, method 1 gives
// t, method 2 gives t + 34 and method 3 gives 196 - t, so 255 becomes 0, 34 and 196. Method 4
// restarts instead of folding: 142 - v, then 142 - (v - 128), so both 0 and 128 give 142. Method 0
// leaves the value alone.
INSTANTIATE_TEST_SUITE_P(
    Methods, Colorize,
    ::testing::Values(ColorizeCase{0, 0, 0}, ColorizeCase{0, 200, 200}, ColorizeCase{1, 127, 127},
                      ColorizeCase{1, 128, 127}, ColorizeCase{1, 255, 0}, ColorizeCase{2, 0, 34},
                      ColorizeCase{2, 127, 161}, ColorizeCase{2, 128, 161}, ColorizeCase{2, 255, 34},
                      ColorizeCase{3, 0, 196}, ColorizeCase{3, 127, 69}, ColorizeCase{3, 128, 69},
                      ColorizeCase{3, 255, 196}, ColorizeCase{4, 0, 142}, ColorizeCase{4, 127, 15},
                      ColorizeCase{4, 128, 142}, ColorizeCase{4, 255, 15},
                      // A stored method outside 0..4 is limited to the range.
                      ColorizeCase{77, 0, 142}, ColorizeCase{-3, 99, 99}));

// Runs through the full table of 5 x 256 results, since the cases above sample mostly the ends of
// each half and the result has to fit a pixel's byte.
TEST(ColorCycle, EveryMethodStaysInsideTheByteRange) {
    for (int m = 0; m <= 4; ++m)
        for (int v = 0; v < 256; ++v) {
            const int out = TColorCycle::Colorize(m, v);
            EXPECT_GE(out, 0);
            EXPECT_LE(out, 255);
        }
}

TEST(ColorCycle, ShiftedChannelWrapsPast255) {
    // A sum above 255 loses 255, not 256: 200 + 100 = 300 becomes 45. A sum of exactly 255 stays,
    // and 255 + 255 = 510 becomes 255, so a shift of 255 leaves the channel as it was in the cases
    // here.
    EXPECT_EQ(TColorCycle::ShiftChannel(200, 100), 45);
    EXPECT_EQ(TColorCycle::ShiftChannel(255, 255), 255);
    EXPECT_EQ(TColorCycle::ShiftChannel(0, 255), 255);
    EXPECT_EQ(TColorCycle::ShiftChannel(1, 255), 1);
}

// The phase counts from 1, which is neutral. A step of 1 or -1 moves it, and 2 asks for the
// offsets of the present phase without moving.
struct PhaseCase {
    const char* what;
    int steps, cycleType;
    int startPhase, step;
    int endPhase;
    std::int32_t blue, green, red;
};

class PhaseRules : public ::testing::TestWithParam<PhaseCase> {};

TEST_P(PhaseRules, GiveThePhaseAndItsOffsets) {
    const PhaseCase c = GetParam();
    TColorAnim anim = Anim(c.steps, 1, 2, 3, 0, c.cycleType);
    std::int16_t phase = std::int16_t(c.startPhase);
    // Starting from -1, which no case expects, shows an offset that StepPhase failed to write.
    std::int32_t offsets[3] = {-1, -1, -1};
    TColorCycle::StepPhase(anim, phase, c.step, offsets);
    EXPECT_EQ(phase, c.endPhase) << c.what;
    EXPECT_EQ(offsets[0], c.blue) << c.what;
    EXPECT_EQ(offsets[1], c.green) << c.what;
    EXPECT_EQ(offsets[2], c.red) << c.what;
}

// An offset is a shift times a distance e. Back and forth with n = 4, phases 1 to 8 give e = 0, 1,
// 2, 3, 4, 3, 2, 1, so phase 5 yields 4, 8, 12. Rotating, e restarts at 0 every 4 phases and the
// shifts 1, 2, 3 become 2, 3, 1 and then 3, 1, 2, so phase 12 yields 9, 3, 6. Folding back is not
// a modulo: 30000 goes to phase 1, although it is a multiple of 8, and -30000 goes to the last
// phase.
INSTANTIATE_TEST_SUITE_P(Cycles, PhaseRules,
                         ::testing::Values(
                             // Back and forth over 2n phases (n = 4).
                             PhaseCase{"forward from neutral", 4, 1, 1, 1, 2, 1, 2, 3},
                             PhaseCase{"top of the cycle", 4, 1, 4, 1, 5, 4, 8, 12},
                             PhaseCase{"coming back", 4, 1, 7, 1, 8, 1, 2, 3},
                             PhaseCase{"past the end wraps to neutral", 4, 1, 8, 1, 1, 0, 0, 0},
                             PhaseCase{"back from neutral lands on 2n", 4, 1, 1, -1, 8, 1, 2, 3},
                             PhaseCase{"re-apply keeps the phase", 4, 1, 3, 2, 3, 2, 4, 6},
                             // Rotating over 3n phases: every n phases the shifts move on.
                             PhaseCase{"first third", 4, 0, 3, 1, 4, 3, 6, 9},
                             PhaseCase{"second third starts at zero", 4, 0, 4, 1, 5, 0, 0, 0},
                             PhaseCase{"second third rotates the shifts", 4, 0, 5, 1, 6, 2, 3, 1},
                             PhaseCase{"last phase", 4, 0, 11, 1, 12, 9, 3, 6},
                             PhaseCase{"past 3n wraps to neutral", 4, 0, 12, 1, 1, 0, 0, 0},
                             PhaseCase{"back from neutral lands on 3n", 4, 0, 1, -1, 12, 9, 3, 6},
                             // A stored phase far outside the cycle is folded back into it.
                             PhaseCase{"hostile phase", 4, 1, 30000, 2, 1, 0, 0, 0},
                             PhaseCase{"hostile negative phase", 4, 0, -30000, 2, 12, 9, 3, 6}));

TEST(ColorCycle, OffsetsAbove255AreTakenModulo255) {
    // Back and forth with n = 18: phase 18 gives e = 17.
    TColorAnim anim = Anim(18, 30, 15, 0, 0, 1);
    std::int16_t phase = 17;
    std::int32_t offsets[3];
    // The reduction differs from ShiftChannel's single subtraction: an offset of 510 becomes 0
    // here, while a channel sum of 510 becomes 255 there.
    TColorCycle::StepPhase(anim, phase, 1, offsets);
    EXPECT_EQ(offsets[0], 0);   // 17 x 30 = 510
    EXPECT_EQ(offsets[1], 255); // 17 x 15 = 255 stays
    EXPECT_EQ(offsets[2], 0);
}

TEST(ColorCycle, StoredValuesAreLimitedBeforeUse) {
    // Values below the range go to 256 as well, not to the nearest limit of 1. Reading through
    // TColorCycle also changes the stored record, which the second check relies on, so it has to
    // come after the first.
    for (int stored : {0, -5, 257, 30000}) {
        TColorAnim anim = Anim(stored, 1, 1, 1, 0, 1);
        EXPECT_EQ(TColorCycle::StepsPerCycle(anim), 256) << stored;
        EXPECT_EQ(anim.StepsPerCycle(), 256) << stored; // written back
    }
    TColorAnim kept = Anim(64, 0, 0, 0, 0, 0);
    EXPECT_EQ(TColorCycle::StepsPerCycle(kept), 64);

    // A shift above 32 becomes 32 and a negative one 0, while method 200 becomes 4. The StepPhase
    // call shows that the offsets use the limited shifts: phase 2 has e = 1, so the first offset
    // is 32, not 1000.
    TColorAnim hostile = Anim(4, 1000, -7, 32, 200, 1);
    EXPECT_EQ(TColorCycle::Shift(hostile, 0), 32);
    EXPECT_EQ(TColorCycle::Shift(hostile, 1), 0);
    EXPECT_EQ(TColorCycle::Method(hostile), 4);
    std::int16_t phase = 2;
    std::int32_t offsets[3];
    TColorCycle::StepPhase(hostile, phase, 2, offsets);
    EXPECT_EQ(offsets[0], 32);
    EXPECT_EQ(offsets[1], 0);
}

// A view with a frame and a source of the same size, the source filled with
// a gradient.
struct PictureView {
    // The declaration order matters: the view is given the address of opts, so opts has to be
    // built before it and destroyed after it.
    TOptBlock opts{nullptr};
    TEffView view{1, &opts, nullptr, ' '};
    BrvImgUt::TDibImg picture;

    PictureView(int width, int height) {
        opts.outputWidth = width;
        opts.outputHeight = height;
        picture.Create(width, height, 0, 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint8_t* p = picture.PixelAt(x, y);
                // Green and red start at 200 and 128, in the upper half where the methods fold or
                // restart, while blue stays low in these small pictures. Column and row both enter
                // blue, so a misplaced pixel shows.
                p[0] = std::uint8_t(10 * x + y);
                p[1] = std::uint8_t(200 + x);
                p[2] = std::uint8_t(128 + y);
            }
        view.frame = std::make_unique<BrvImgUt::TDibImg>();
        // The frame and the view's source are separate copies. The picture itself stays outside
        // the drawing, so the tests can take their expected values from it after the frame has
        // been recolored.
        view.frame->CopyFrom(picture);
        view.OwnSource()->CopyFrom(picture);
        TColorCycle::Install(view);
    }
    TScene& Scene() { return *view.scene; }
};

TEST(ColorCyclePlainPicture, NeutralPhaseCopiesTheSourceWhateverTheMethod) {
    PictureView pv(6, 5);
    pv.Scene().colorAnim = Anim(4, 3, 5, 7, 4, 1);
    pv.Scene().sourceRight = 6;
    pv.Scene().sourceBottom = 5;
    // Without this the frame would already equal the source, and a call that did nothing would
    // pass. At phase 1 with step 0 the method is left out too: method 4 would have turned a 0 into
    // 142.
    pv.view.frame->PixelAt(2, 2)[0] = 0; // the frame differs from the source
    TColorCycle::CycleColors(pv.view, 0, 0, false);
    EXPECT_EQ(std::memcmp(pv.view.frame->bits, pv.picture.bits, std::size_t(pv.picture.ImageSize())), 0);
    EXPECT_EQ(pv.Scene().picRec->ColorPhase(), 1);
}

TEST(ColorCyclePlainPicture, StepRecolorsOnlyThePictureRectangle) {
    PictureView pv(6, 5);
    TScene& s = pv.Scene();
    s.colorAnim = Anim(4, 3, 5, 7, 1, 1);
    // The right and bottom edges are exclusive, so columns 1 to 3 are recolored, and rows from 2
    // down to the last one of the frame.
    s.sourceX = 1;
    s.sourceRight = 4;
    s.sourceY = 2;
    s.sourceBottom = 99; // limited to the frame
    const int counter = s.changeCounter;
    TColorCycle::CycleColors(pv.view, 1, 0, false);
    EXPECT_EQ(s.picRec->ColorPhase(), 2);
    EXPECT_EQ(s.channelOffsets[0], 3);
    EXPECT_EQ(s.changeCounter, counter + 1);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            const std::uint8_t* in = pv.picture.PixelAt(x, y);
            const std::uint8_t* out = pv.view.frame->PixelAt(x, y);
            const bool inside = x >= 1 && x < 4 && y >= 2;
            for (int c = 0; c < 3; ++c) {
                const int offset = s.channelOffsets[c];
                // Pixels outside must keep the source's value, which the frame started with.
                // Inside, the shift comes before the method: green at (1, 2) is 201, plus 5 makes
                // 206, and method 1 turns that into 49.
                const int want =
                    inside ? TColorCycle::Colorize(1, TColorCycle::ShiftChannel(in[c], offset)) : in[c];
                EXPECT_EQ(out[c], want) << x << "," << y << " channel " << c;
            }
        }
}

TEST(ColorCyclePlainPicture, MirrorBordersRecolorTheWholeFrame) {
    PictureView pv(4, 4);
    TScene& s = pv.Scene();
    s.colorAnim = Anim(4, 2, 2, 2, 0, 1);
    s.sourceX = 1;
    s.sourceRight = 2;
    s.sourceY = 1;
    s.sourceBottom = 2;
    // The rectangle holds the single pixel (1, 1), so the two corners checked below change just
    // because the last argument is true. At phase 2 their channels go up by 2.
    TColorCycle::CycleColors(pv.view, 1, 0, true);
    EXPECT_EQ(pv.view.frame->PixelAt(0, 0)[0], TColorCycle::ShiftChannel(pv.picture.PixelAt(0, 0)[0], 2));
    EXPECT_EQ(pv.view.frame->PixelAt(3, 3)[1], TColorCycle::ShiftChannel(pv.picture.PixelAt(3, 3)[1], 2));
}

TEST(ColorCyclePlainPicture, FrameOfAnotherSizeIsLeftAlone) {
    PictureView pv(4, 4);
    pv.Scene().colorAnim = Anim(4, 9, 9, 9, 2, 1);
    // Five columns against the source's four. The unchanged phase below shows that the size is
    // checked before the phase moves, so a refused call does not use up a step.
    pv.view.frame->Create(5, 4, 0, 0);
    pv.view.frame->PixelAt(1, 1)[0] = 77;
    TColorCycle::CycleColors(pv.view, 1, 0, true);
    EXPECT_EQ(pv.view.frame->PixelAt(1, 1)[0], 77);
    EXPECT_EQ(pv.Scene().picRec->ColorPhase(), 1);
}

TEST(ColorCyclePlainPicture, StepZeroAwayFromNeutralReappliesThePhase) {
    PictureView pv(3, 3);
    TScene& s = pv.Scene();
    s.colorAnim = Anim(4, 1, 1, 1, 0, 1);
    s.sourceRight = 3;
    s.sourceBottom = 3;
    // Phase 3 has e = 2, so with shifts of 1 the green value 200 has to come out as 202. Step 0
    // redraws here because the phase is not neutral.
    s.picRec->SetColorPhase(3);
    TColorCycle::CycleColors(pv.view, 0, 0, false);
    EXPECT_EQ(s.picRec->ColorPhase(), 3);
    EXPECT_EQ(pv.view.frame->PixelAt(0, 0)[1], TColorCycle::ShiftChannel(pv.picture.PixelAt(0, 0)[1], 2));
}

// A one-plane effect whose table maps every plane pixel onto the same
// picture pixel, so the render shows the picture through the colour stage.
struct EffectView : PictureView {
    TFunStr* record = nullptr;
    EffectView() : PictureView(4, 4) {
        auto owned = std::make_unique<TFunStr>(TFunParams{}, 1100, 0, false);
        owned->split = 0;
        owned->centred = 0;
        owned->reflect = 0;
        // The raw pointer is taken before the move, because owned is empty afterwards. The tests
        // keep reading the phase through it after the pending record is cleared, so the view has
        // to keep the object alive.
        record = owned.get();
        view.SetPendingRecord(std::move(owned));
        view.BeginEffect(view.PendingRecord(), &picture, 4, 4, true, 0);
        view.ClearPendingRecord();
        MappingTables& t = view.BaseTables();
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col) {
                t.CoordAt(col, row)[0] = float(col);
                // The second coordinate runs against the row, so row 1 gets 2. The tests still
                // find picture row 1 in frame row 1, so the flip has to stay for the render to
                // come out upright.
                t.CoordAt(col, row)[1] = float(3 - row);
            }
        Scene().sourceRight = 4;
        Scene().sourceBottom = 4;
        // Comes last so that the clip rectangles are worked out from the picture rectangle just
        // set.
        view.UpdateClipRects();
    }
};

TEST(ColorCycleEffect, NeutralPhaseWithoutShiftsRendersThePlainEffect) {
    EffectView ev;
    // With three zero shifts the step does not move the phase, and the method is left out as well:
    // method 3 would have turned the blue value 21 at (2, 1) into 175.
    ev.Scene().colorAnim = Anim(4, 0, 0, 0, 3, 1);
    TColorCycle::CycleColors(ev.view, 1, 0, false);
    EXPECT_EQ(ev.record->colorPhase, 1);
    EXPECT_EQ(ev.view.frame->PixelAt(2, 1)[0], ev.picture.PixelAt(2, 1)[0]);
    EXPECT_EQ(ev.view.frame->PixelAt(2, 1)[2], ev.picture.PixelAt(2, 1)[2]);
}

TEST(ColorCycleEffect, StepShiftsAndColorizesTheRender) {
    EffectView ev;
    ev.Scene().colorAnim = Anim(4, 3, 5, 7, 2, 1);
    TColorCycle::CycleColors(ev.view, 1, 0, false);
    EXPECT_EQ(ev.record->colorPhase, 2);
    // At (1, 2) blue is 12; the offset of 3 makes 15 and method 2 makes 49. This is the same order
    // of shift and method as on the plain-picture path.
    for (int c = 0; c < 3; ++c) {
        const int offset = ev.Scene().channelOffsets[c];
        EXPECT_EQ(ev.view.frame->PixelAt(1, 2)[c],
                  TColorCycle::Colorize(2, TColorCycle::ShiftChannel(ev.picture.PixelAt(1, 2)[c], offset)))
            << c;
    }
}

TEST(ColorCycleEffect, MethodAppliesAtANeutralPhaseReachedByStepping) {
    EffectView ev;
    ev.Scene().colorAnim = Anim(2, 1, 1, 1, 1, 1);
    // After the wrap the offsets are zero, but because a step led here the method still applies:
    // 200 becomes 255 - 200 = 55. Neutral alone therefore does not mean an unchanged picture.
    ev.record->colorPhase = 4; // 2n: the next step wraps to 1
    TColorCycle::CycleColors(ev.view, 1, 0, false);
    EXPECT_EQ(ev.record->colorPhase, 1);
    const int v = ev.picture.PixelAt(0, 0)[1]; // 200: colorized by method 1
    EXPECT_EQ(ev.view.frame->PixelAt(0, 0)[1], TColorCycle::Colorize(1, v));
}

TEST(ColorCycleEffect, StageReportsNoCyclingAtNeutralPhaseWithoutStep) {
    EffectView ev;
    ev.Scene().colorAnim = Anim(4, 3, 5, 7, 2, 1);
    // A leftover offset that the stage has to clear even when it answers -1, so that an earlier
    // cycle's shift does not stay in the scene.
    ev.Scene().channelOffsets[1] = 99;
    EXPECT_EQ(TColorCycle::EffectStage(ev.view, *ev.record, 0), -1);
    EXPECT_EQ(ev.Scene().channelOffsets[1], 0);
    ev.record->colorPhase = 3;
    // Away from neutral the return value is the method to apply, here 2. Step 0 keeps phase 3 and
    // sets the offsets from it: e = 2 times the shift of 3 gives 6.
    EXPECT_EQ(TColorCycle::EffectStage(ev.view, *ev.record, 0), 2);
    EXPECT_EQ(ev.record->colorPhase, 3);
    EXPECT_EQ(ev.Scene().channelOffsets[0], 6);
}

} // namespace
