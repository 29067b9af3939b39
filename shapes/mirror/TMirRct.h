#pragma once
// The rectangle mirror (kind letter 'R', patterns 101-611, custom code
// 990): polygons over a rectangular box of the block's width and height.
#include "shapes/mirror/TMirObj.h"

class TMirRct : public TMirObj {
  public:
    TMirRct(TEngine* engine, TEffView* view);

    void Layout() override {}
    void StartPolygon() override { BeginPolygon(true); }
    void Randomize() override;
    void DrawOverlay(BrvImgUt::DibPainter& w, bool closeOpen) override;
    void LayoutCustom() override;
    void LoadPattern() override;
    void AddVertex(int x, int y) override;
    void Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) override;
    void ScaleVertices() override;

    // Every sample starts where it lies.
    class Cell : public TMirMapping::Cell {
      public:
        TMirMapping::StartKind Start(int x, int y, float dx, float dy,
                                     TMirMapping::Point& start) const override {
            start = {float(x) + dx, float(y) + dy};
            return TMirMapping::StartKind::Search;
        }
    };
};
