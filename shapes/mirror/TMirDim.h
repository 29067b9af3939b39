#pragma once
// The diamond mirror (kind letter 'D', patterns 111-631, custom code 999):
// polygons over the diamond inscribed in a square box. A pixel outside the
// diamond is reflected into it across the nearest side before its samples
// are searched; without the split flag it keeps its own position.
#include "shapes/mirror/TMirObj.h"

class TMirDim : public TMirObj {
  public:
    TMirDim(TEngine* engine, TEffView* view);

    void Layout() override {}
    void StartPolygon() override { BeginPolygon(false); }
    void Randomize() override { RandomizeSquareBox(4); }
    void DrawOverlay(BrvImgUt::DibPainter& w, bool closeOpen) override;
    void LayoutCustom() override;
    void LoadPattern() override;
    void AddVertex(int x, int y) override;
    void Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) override;
    void ScaleVertices() override;

    // Whether pixel (x, y) of a side x side cell lies in the diamond; when
    // not, (foldedX, foldedY) is the pixel reflected into it.
    static bool FoldPixel(int side, int x, int y, int& foldedX, int& foldedY);

    class Cell : public TMirMapping::Cell {
      public:
        Cell(int side, bool split) : side_(side), split_(split) {}
        TMirMapping::StartKind Start(int x, int y, float dx, float dy,
                                     TMirMapping::Point& start) const override;

      private:
        int side_;
        bool split_;
    };
};
