#pragma once
// The equilateral-triangle mirror (kind letter 'E', patterns 801-863,
// custom code 996): polygons over an equilateral triangle with a horizontal
// base and its apex on top. Samples outside the triangle are folded back
// across its sides first; split, the cell is one and a half sides wide and
// the extra half holds half of the next triangle, turned about the bottom
// right corner. Three framing polygons outside the sides reflect whatever
// leaves the triangle back into it.
#include "shapes/mirror/TMirObj.h"

class TMirEqTri : public TMirObj {
  public:
    static constexpr int kMinSide = 20;

    TMirEqTri(TEngine* engine, TEffView* view);

    void Layout() override {}
    void StartPolygon() override { BeginPolygon(false); }
    void Randomize() override { RandomizeSquareBox(6); }
    void DrawOverlay(BrvImgUt::DibPainter& w, bool closeOpen) override;
    void LayoutCustom() override;
    void LoadPattern() override;
    void AddVertex(int x, int y) override;
    void Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) override;
    void ScaleVertices() override;

    // The side a stored width becomes: at least 20, and even.
    static int SideOf(int width);
    // trunc(side x sin 60 + 0.5).
    int HeightOf(int side) const;
    int TriangleHeight() const { return triangleHeight; }

    class Cell : public TMirMapping::Cell {
      public:
        // side s, triangle height, table width (s, or s + s / 2 split).
        Cell(int side, int height, int tableWidth, bool split);
        TMirMapping::StartKind Start(int x, int y, float dx, float dy,
                                     TMirMapping::Point& start) const override;

      private:
        float s_, h_, hs_, w_;
        float k1_, k2_;
        float c_, n_;
        bool split_;
    };

  private:
    // The left, right and base framing polygons, appended while the record
    // has fewer than eight polygons.
    void AddFramingPolygons();
    void AddPolygon(std::initializer_list<TPoint> points);

    int triangleHeight = 0;
    float sin60 = 0.0f;
};
