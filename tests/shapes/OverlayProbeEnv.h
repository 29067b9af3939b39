#pragma once
// A larger output for looking at guide overlays: the frame is painted grey,
// the shape draws its overlay over it, and probes ask which colour lies at a
// point (or a pixel next to it, since lines land within a pixel of their
// mathematical place).
#include "KaleidoTestEnv.h"

#include "imagelib/DibPainter.h"
#include "platform/WinTypes.h"
#include "shapes/TShapeObj.h"

#include <string>
#include <vector>

namespace overlaytest {

struct Probe {
    TPoint at;
    COLORREF color;
    std::string what;
};

class OverlayProbeEnv : public kaleidotest::KaleidoEnv {
  protected:
    static constexpr int kWidth = 400, kHeight = 300;
    static constexpr COLORREF kPaper = RGB(128, 128, 128);

    void SetUp() override {
        KaleidoEnv::SetUp();
        engine->optBlock->outputWidth = kWidth;
        engine->optBlock->outputHeight = kHeight;
        view->ComputeOutputRect(kWidth, kHeight);
        ASSERT_TRUE(view->frame->Create(kWidth, kHeight, 0, 0));
    }

    // Paints the frame grey and draws the shape's overlay over it.
    void Draw(TShapeObj& shape) {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                std::uint8_t* p = view->frame->PixelAt(x, y);
                p[0] = GetBValue(kPaper);
                p[1] = GetGValue(kPaper);
                p[2] = GetRValue(kPaper);
            }
        BrvImgUt::DibPainter painter(*view->frame);
        shape.DrawOverlay(painter);
    }

    bool Is(int x, int y, COLORREF color) const {
        if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return false;
        const std::uint8_t* p = view->frame->PixelAt(x, y);
        return p[0] == GetBValue(color) && p[1] == GetGValue(color) && p[2] == GetRValue(color);
    }
    bool Near(TPoint at, COLORREF color) const {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (Is(at.x + dx, at.y + dy, color)) return true;
        return false;
    }
    int Count(COLORREF color) const {
        int count = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                count += Is(x, y, color);
        return count;
    }
    void ExpectProbes(const std::vector<Probe>& probes) const {
        for (const Probe& probe : probes)
            EXPECT_TRUE(Near(probe.at, probe.color))
                << probe.what << " at (" << probe.at.x << ", " << probe.at.y << ") is not RGB("
                << int(GetRValue(probe.color)) << ", " << int(GetGValue(probe.color)) << ", "
                << int(GetBValue(probe.color)) << ")";
    }
};

} // namespace overlaytest
