#pragma once
// The right-triangle mirror (kind letter 'T', patterns 701-764, custom
// codes 991-994): polygons over the right triangle that fills half of a
// square box; the record's orientation names the corner of the right angle
// (0 upper left, 1 upper right, 2 lower right, 3 lower left). A framing
// polygon beyond the hypotenuse reflects what leaves the triangle back into
// it.
#include "shapes/mirror/TMirObj.h"

class TMirTri : public TMirObj {
  public:
    TMirTri(TEngine* engine, TEffView* view);

    void Layout() override {}
    void StartPolygon() override { BeginPolygon(false); }
    void Randomize() override { RandomizeSquareBox(4); }
    void DrawOverlay(BrvImgUt::DibPainter& w, bool closeOpen) override;
    void LayoutCustom() override;
    void LoadPattern() override;
    void AddVertex(int x, int y) override;
    void Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) override;
    void ScaleVertices() override;

    // 'v', 'w', 't', 'u' for the orientations 0 to 3 ('v' for any other).
    static char LatticeFor(int orientation);
    char LatticeLetter() const { return latticeLetter; }

    // Whether pixel (x, y) of a side x side cell lies in the triangle of the
    // orientation; when not, (foldedX, foldedY) is the pixel mirrored into it.
    static bool FoldPixel(int side, int orientation, int x, int y, int& foldedX, int& foldedY);

    class Cell : public TMirMapping::Cell {
      public:
        Cell(int side, int orientation, bool split) : side_(side), orientation_(orientation), split_(split) {}
        TMirMapping::StartKind Start(int x, int y, float dx, float dy,
                                     TMirMapping::Point& start) const override;

      private:
        int side_;
        int orientation_;
        bool split_;
    };

  private:
    // The polygon beyond the hypotenuse, appended while there is room.
    void AddFramingPolygon();

    char latticeLetter = 'v';
};
