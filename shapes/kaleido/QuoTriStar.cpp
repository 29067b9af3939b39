/*
 * Holds the steps shared by the 8- and 12-point triangle stars: layout, random settings,
 * construction lines and the build sequence. Build prepares the tables, lets the derived class
 * fill them through FillTables, and then commits, so only that middle step knows the star's fold.
 * DrawStarLines likewise receives the line positions from its caller and works out only the corner
 * and diagonal they belong to.
 */
#include "shapes/kaleido/QuoTriStar.h"

#include "engine/TQuoStr.h"

QuoTriStar::QuoTriStar(TEngine* engine, TEffView* view) : TQuoObj(engine, view) {}

char QuoTriStar::LetterOf(int splitMode) {
    switch (splitMode) {
    case 2:
        return 'u';
    case 3:
        return 'v';
    case 4:
        return 'w';
    default:
        return 't';
    }
}

int QuoTriStar::PivotCode(int splitMode) {
    // Modes 1 and 3 have their star corners on one diagonal and share a code; 2 and 4 share the
    // other.
    return splitMode == 1 || splitMode == 3 ? TileAnchor::kBottomRight : TileAnchor::kBottomLeft;
}

void QuoTriStar::Layout() {
    if (!record) return;
    SetSquareCorners(LayoutSquare());
    SetLatticeLetter(LetterOf(record->block.SplitMode()));
}

void QuoTriStar::Randomize() {
    RandomizeCell(false, false, 4);
}

void QuoTriStar::DrawStarLines(BrvImgUt::DibPainter& w, int x0, int y0, int side, int splitMode, int redT,
                               const int* greenT, int greenCount) {
    const int n = side;
    const TPoint topLeft = {x0, y0}, topRight = {x0 + n, y0}, bottomRight = {x0 + n, y0 + n},
                 bottomLeft = {x0, y0 + n};
    // The star's corner, the ends of the opposite diagonal (in the order
    // the outline is drawn), and where distances along it are counted from.
    struct Layout {
        TPoint corner, diagonalFrom, diagonalTo, origin;
        int stepX, stepY;
    };
    Layout g;
    switch (FoldMode(splitMode)) {
    case 1:
        g = {bottomRight, bottomLeft, topRight, bottomLeft, 1, -1};
        break;
    case 2:
        g = {bottomLeft, topLeft, bottomRight, topLeft, 1, 1};
        break;
    case 3:
        g = {topLeft, bottomLeft, topRight, topRight, -1, 1};
        break;
    default:
        g = {topRight, topLeft, bottomRight, bottomRight, -1, -1};
        break;
    }
    const TPoint corner = g.corner;
    // t counts pixels in both x and y from the end of the diagonal where the wedge's edge arrives.
    // In mode 1 with side 200 at (0, 0), t = 42 gives (42, 158).
    const auto along = [&g](int t) { return TPoint{g.origin.x + g.stepX * t, g.origin.y + g.stepY * t}; };
    Line(w, kRed, along(redT), corner);
    Line(w, kYellow, g.diagonalFrom, g.diagonalTo);
    Line(w, kYellow, g.diagonalTo, corner);
    Line(w, kYellow, corner, g.diagonalFrom);
    for (int i = 0; i < greenCount; ++i)
        Line(w, kGreen, along(greenT[i]), corner);
}

void QuoTriStar::Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) {
    if (!record) return;
    const int side = record->block.Width();
    const int mode = record->block.SplitMode();
    const TShapeFrame frame = BeginBuild(source, tableMode, antialias, side, side, -1, PivotCode(mode));
    // FillTables relies on this check: both stars dereference frame.tables without testing it.
    if (!frame.tables) return;
    FillTables(frame, side, mode);
    CommitBuild();
}
