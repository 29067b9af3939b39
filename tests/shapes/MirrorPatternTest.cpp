// The four mirror pattern tables: their sizes and vocabulary, the rows the
// program's effects are known by, and every code laid over a small cell:
// its polygon count, its mirror lines and its place inside the cell. With
// QSS_MIRROR_SHEET set to a file name, a contact sheet of every code is
// written there as a PNG.
#include "MirrorTestEnv.h"

#include "engine/TEffCatalogue.h"
#include "imagelib/DibPainter.h"
#include "shapes/mirror/TMirPattern.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

namespace {

using mirrortest::MirrorEnv;

// What one pattern table is expected to look like. The kind letter also picks the shape in
// PendingMirror and MakeShape, and effectClass is compared with a catalogue group divided by ten.
// The rows are a view into the table, not a copy.
struct Table {
    char kind;
    std::span<const TMirPattern> rows;
    int rowCount;
    int codeCount;
    int effectClass;
};

// The totals agree with ExpectedCounts. For 'R', four codes of 1 polygon, 28 of 2, eight of 3,
// four of 6 and one of 4 make 45 codes and 4 + 56 + 24 + 24 + 4 = 112 rows. A new pattern
// therefore needs both numbers here and its entry there.
const Table kTables[] = {
    {'R', MirRctPatterns, 112, 45, kClassMirrorRect},
    {'D', MirDimPatterns, 76, 37, kClassMirrorDiam},
    {'T', MirTriPatterns, 88, 44, kClassMirrorRtTri},
    {'E', MirEqTriPatterns, 103, 46, kClassMirrorEqTri},
};

// Every code with its polygon count, as the catalogue's names promise them.
std::map<int, int> ExpectedCounts() {
    std::map<int, int> counts;
    // Assigns rather than adds, so a code listed twice would silently keep its last count.
    const auto set = [&](std::initializer_list<int> codes, int n) {
        for (int c : codes)
            counts[c] = n;
    };
    set({101, 102, 103, 104}, 1);
    set({201, 202, 203, 204, 221, 222, 223, 224, 401, 402, 403, 404, 411, 412, 413, 414}, 2);
    set({451, 452, 453, 454, 441, 442, 443, 444, 601, 602, 603, 604}, 2);
    set({211, 212, 213, 214, 301, 302, 303, 304}, 3);
    set({511, 512, 513, 514}, 6);
    set({611}, 4);
    set({111, 112, 113, 114}, 1);
    set({421, 422, 423, 424, 431, 432, 433, 434, 501, 502, 503, 504, 521, 522, 523, 524}, 2);
    set({531, 532, 533, 534, 541, 542, 543, 544, 621, 622, 623, 624}, 2);
    set({461, 462, 463, 464}, 3);
    set({631}, 4);
    // These codes come in groups of four at bases that lie on a grid of five: 701 to 704, then 706
    // to 709, with 705 left out. The orientation check in StylesClipFlagsAndOrientations relies on
    // that spacing.
    for (int base : {701, 706, 756, 746, 751, 761, 736})
        for (int o = 0; o < 4; ++o)
            counts[base + o] = 2;
    for (int base : {711, 721})
        for (int o = 0; o < 4; ++o)
            counts[base + o] = 1;
    for (int base : {731, 741})
        for (int o = 0; o < 4; ++o)
            counts[base + o] = 3;
    set({801, 802, 803, 804, 825, 826, 827}, 1);
    set({805, 806, 807, 811, 812, 813, 814, 815, 816, 821, 822, 823, 831, 832, 833}, 2);
    set({841, 842, 843, 847, 848, 849, 854, 855, 856}, 2);
    set({817, 818, 819, 844, 845, 846, 851, 852, 853, 857, 858, 859}, 3);
    set({861, 862, 863}, 4);
    return counts;
}

// Lists the codes in table order, one entry per run of equal codes. A code whose rows are split
// into two runs appears twice, which is what lets TablesHoldTheirRowsAndCodesInRuns notice it by
// comparing with a set. An empty table gives an empty list.
std::vector<int> CodesOf(std::span<const TMirPattern> rows) {
    std::vector<int> codes;
    for (const TMirPattern& row : rows)
        if (codes.empty() || codes.back() != row.code) codes.push_back(row.code);
    return codes;
}

// Takes a plain function pointer, so the predicates passed in must be lambdas without captures.
int CountRows(std::span<const TMirPattern> rows, bool (*pred)(const TMirPattern&)) {
    return int(std::count_if(rows.begin(), rows.end(), pred));
}

TEST(MirrorPatterns, TablesHoldTheirRowsAndCodesInRuns) {
    for (const Table& t : kTables) {
        SCOPED_TRACE(t.kind);
        EXPECT_EQ(int(t.rows.size()), t.rowCount);
        const std::vector<int> codes = CodesOf(t.rows);
        EXPECT_EQ(int(codes.size()), t.codeCount);
        // A code's rows are consecutive: no code comes back later.
        EXPECT_EQ(std::set<int>(codes.begin(), codes.end()).size(), codes.size());
    }
}

// One row is one polygon, so counting rows by code gives the polygon count. The counts run over
// all four tables together: a code present in two of them would add up and fail. Comparing whole
// maps also catches a missing code and one that nobody expects.
TEST(MirrorPatterns, EveryCodeHasThePolygonsOfItsName) {
    const std::map<int, int> expected = ExpectedCounts();
    std::map<int, int> found;
    for (const Table& t : kTables)
        for (const TMirPattern& row : t.rows)
            ++found[row.code];
    EXPECT_EQ(found, expected);
}

TEST(MirrorPatterns, CatalogueAndTablesNameTheSameCodes) {
    TEffCatalogue catalogue;
    catalogue.LoadFromResource();
    // Without entries the loop below would collect nothing, so an empty catalogue ends the test
    // here instead of failing once for each table.
    ASSERT_GT(catalogue.mainCount, 0);
    for (const Table& t : kTables) {
        SCOPED_TRACE(t.kind);
        std::set<int> listed;
        // The tens of the group number select the effect class and the units digit is dropped by
        // the integer division. Comparing sets ignores the catalogue's order and repeated entries,
        // but a code missing on either side fails.
        for (int i = 0; i < catalogue.mainCount; ++i)
            if (catalogue.mainGroups[i] / 10 == t.effectClass) listed.insert(catalogue.mainCodes[i]);
        const std::vector<int> codes = CodesOf(t.rows);
        EXPECT_EQ(listed, std::set<int>(codes.begin(), codes.end()));
    }
}

TEST(MirrorPatterns, StylesClipFlagsAndOrientations) {
    // A style is read as decimal digits: the units hold the mirror style 0 to 3, the tens the clip
    // flag, the hundreds the orientation. Style 11 is thus style 1 with clipping, and style 10 is
    // style 0 with clipping.
    const auto clip = [](const TMirPattern& r) { return (r.style / 10) % 10 == 1; };
    const auto never = [](const TMirPattern& r) { return r.style % 10 == 0; };
    const auto style2 = [](const TMirPattern& r) { return r.style % 10 == 2; };
    const auto style3 = [](const TMirPattern& r) { return r.style % 10 == 3; };
    // Four codes, 511 to 514, with six rows each.
    EXPECT_EQ(CountRows(MirRctPatterns, clip), 24);
    for (const TMirPattern& row : MirRctPatterns)
        EXPECT_EQ(clip(row), row.code >= 511 && row.code <= 514) << row.code;
    for (const Table& t : kTables) {
        SCOPED_TRACE(t.kind);
        if (t.kind != 'R') {
            EXPECT_EQ(CountRows(t.rows, clip), 0);
        }
        EXPECT_GT(CountRows(t.rows, style2), 0);
        EXPECT_GT(CountRows(t.rows, style3), 0);
        for (const TMirPattern& row : t.rows) {
            EXPECT_TRUE(row.vertexCount == 3 || row.vertexCount == 4) << row.code;
            if (row.vertexCount == 3) {
                // A triangle leaves its fourth vertex unused, and the tables keep it at zero.
                // SameRow compares those two values as well.
                EXPECT_TRUE(row.X(3) == 0 && row.Y(3) == 0) << row.code;
            }
            EXPECT_LE(row.pivot, 9) << row.code;
            // Only the right triangle carries the orientation: the last digit
            // of its group of four.
            const int orientation = row.style / 100;
            // With groups starting at 701, 706 and so on, (code - 1) % 5 gives the place within
            // the group: 706 gives 0 and 709 gives 708 % 5 = 3. The other three kinds must have
            // nothing in the hundreds.
            EXPECT_EQ(orientation, t.kind == 'T' ? (row.code - 1) % 5 : 0) << row.code;
        }
    }
    EXPECT_EQ(CountRows(MirRctPatterns, never), 16);
    EXPECT_EQ(CountRows(MirEqTriPatterns, never), 30);
    EXPECT_EQ(CountRows(MirDimPatterns, never), 0);
    EXPECT_EQ(CountRows(MirTriPatterns, never), 0);
    // The half mirror of the half wedges and the half of the slices.
    std::map<int, std::vector<int>> styles;
    // Rows are appended in table order, so the position in each vector is the row's index within
    // its code. The lookups below use index 2 and index 0 of codes that ExpectedCounts gives three
    // rows each.
    for (const TMirPattern& row : MirRctPatterns)
        styles[row.code].push_back(row.style % 10);
    for (int code : {211, 212, 213, 214})
        EXPECT_EQ(styles[code][2], 0) << code;
    for (int code : {301, 302, 303, 304})
        EXPECT_EQ(styles[code][0], 0) << code;
}

struct RowCase {
    int code;
    int index; // row of the code
    TMirPattern row;
};

// Finds the row with the given zero-based index among the rows of one code. The index is
// decremented only when the code matches, because && skips its right side otherwise. The result
// points into the table itself, and is null when the code has too few rows.
const TMirPattern* RowOf(std::span<const TMirPattern> rows, int code, int index) {
    for (const TMirPattern& row : rows)
        if (row.code == code && index-- == 0) return &row;
    return nullptr;
}

bool SameRow(const TMirPattern& a, const TMirPattern& b) {
    if (a.code != b.code || a.vertexCount != b.vertexCount || a.pivot != b.pivot || a.style != b.style)
        return false;
    // Compares all the stored coordinates, including the zero fill of a triangle.
    return std::equal(std::begin(a.xy), std::end(a.xy), std::begin(b.xy));
}

TEST(MirrorPatterns, TheKnownRowsAreInPlace) {
    // Coordinates run from 0 to 10000 across the box, and the first two points are the mirror
    // line. Codes 101 and 102 share the vertical line x = 5000; the remaining points put the
    // polygon in the right half for 101 and in the left half for 102.
    const std::vector<std::pair<std::span<const TMirPattern>, RowCase>> cases = {
        {MirRctPatterns, {101, 0, {101, 4, 8, 1, {5000, 0, 5000, 10000, 10000, 10000, 10000, 0}}}},
        {MirRctPatterns, {102, 0, {102, 4, 8, 1, {5000, 0, 5000, 10000, 0, 10000, 0, 0}}}},
        {MirRctPatterns, {201, 0, {201, 4, 5, 2, {0, 5000, 10000, 4171, 10000, 0, 0, 0}}}},
        {MirRctPatterns, {201, 1, {201, 4, 5, 2, {0, 5000, 10000, 5829, 10000, 10000, 0, 10000}}}},
        {MirRctPatterns, {511, 0, {511, 3, 0, 11, {0, 2500, 5000, 0, 0, 0, 0, 0}}}},
        {MirRctPatterns, {511, 1, {511, 3, 0, 11, {0, 2500, 5000, 5000, 0, 5000, 0, 0}}}},
        {MirRctPatterns, {511, 2, {511, 4, 0, 10, {5000, 0, 5000, 5000, 10000, 5000, 10000, 0}}}},
        {MirRctPatterns, {511, 3, {511, 3, 0, 11, {5000, 5000, 10000, 7500, 10000, 5000, 0, 0}}}},
        {MirRctPatterns, {511, 4, {511, 3, 0, 11, {10000, 7500, 5000, 10000, 10000, 10000, 0, 0}}}},
        {MirRctPatterns, {511, 5, {511, 4, 0, 10, {5000, 5000, 5000, 10000, 0, 10000, 0, 5000}}}},
        {MirRctPatterns, {611, 0, {611, 3, 0, 1, {0, 5000, 5000, 0, 0, 0, 0, 0}}}},
        {MirRctPatterns, {611, 1, {611, 3, 0, 1, {5000, 0, 10000, 5000, 10000, 0, 0, 0}}}},
        {MirRctPatterns, {611, 2, {611, 3, 0, 1, {0, 5000, 5000, 10000, 0, 10000, 0, 0}}}},
        {MirRctPatterns, {611, 3, {611, 3, 0, 1, {5000, 10000, 10000, 5000, 10000, 10000, 0, 0}}}},
        {MirDimPatterns, {111, 0, {111, 4, 2, 1, {2500, 7500, 7500, 2500, 5000, 0, 0, 5000}}}},
        {MirDimPatterns, {631, 0, {631, 3, 0, 1, {2500, 2500, 7500, 2500, 5000, 0, 0, 0}}}},
        {MirDimPatterns, {631, 1, {631, 3, 0, 1, {2500, 2500, 2500, 7500, 0, 5000, 0, 0}}}},
        {MirDimPatterns, {631, 2, {631, 3, 0, 1, {7500, 2500, 7500, 7500, 10000, 5000, 0, 0}}}},
        {MirDimPatterns, {631, 3, {631, 3, 0, 1, {2500, 7500, 7500, 7500, 5000, 10000, 0, 0}}}},
        {MirTriPatterns, {701, 0, {701, 3, 1, 1, {0, 0, 5000, 5000, 10000, 0, 0, 0}}}},
        {MirTriPatterns, {701, 1, {701, 3, 1, 1, {0, 0, 4000, 6000, 0, 10000, 0, 0}}}},
        {MirTriPatterns, {711, 0, {711, 3, 3, 1, {10000, 0, 0, 7675, 0, 0, 0, 0}}}},
        {MirEqTriPatterns, {801, 0, {801, 3, 2, 1, {0, 10000, 7500, 5000, 10000, 10000, 0, 0}}}},
        {MirEqTriPatterns, {805, 0, {805, 3, 0, 0, {2500, 5000, 10000, 10000, 0, 10000, 0, 0}}}},
        {MirEqTriPatterns, {805, 1, {805, 3, 0, 1, {0, 10000, 7500, 5000, 10000, 10000, 0, 0}}}},
        {MirEqTriPatterns, {861, 0, {861, 3, 9, 3, {5000, 0, 3481, 10000, 0, 10000, 0, 0}}}},
        {MirEqTriPatterns, {861, 1, {861, 3, 9, 3, {5000, 0, 6519, 10000, 10000, 10000, 0, 0}}}},
        {MirEqTriPatterns, {861, 2, {861, 3, 9, 3, {5000, 10000, 3825, 2350, 0, 10000, 0, 0}}}},
        {MirEqTriPatterns, {861, 3, {861, 3, 9, 3, {5000, 10000, 6175, 2350, 10000, 10000, 0, 0}}}},
    };
    for (const auto& [rows, c] : cases) {
        const TMirPattern* row = RowOf(rows, c.code, c.index);
        // A fatal check, because the next line dereferences the pointer.
        ASSERT_NE(row, nullptr) << c.code;
        EXPECT_TRUE(SameRow(*row, c.row)) << c.code << " row " << c.index;
    }
}

// ---------------------------------------------------------------------------
// Every code laid over a small cell

class MirrorPatternCells : public MirrorEnv {
  protected:
    // Box sizes small enough to build every code quickly, odd and even.
    static int BoxWidth(char kind) { return kind == 'R' ? 61 : 48; }
    static int BoxHeight(char kind) { return kind == 'R' ? 44 : 48; }
};

// LoadPattern turns the table rows of the pending code into the polygons of the record, and Build
// then derives the lines and the coordinate table from them. The record can be checked after the
// first step, but Lines and Tables only after the second.
TEST_F(MirrorPatternCells, EveryCodeLaysItsPolygonsInsideTheCellWithTheMirrorLineFirst) {
    const std::map<int, int> expected = ExpectedCounts();
    for (const Table& t : kTables) {
        for (const int code : CodesOf(t.rows)) {
            SCOPED_TRACE(code);
            TMirStr* record =
                PendingMirror(t.kind, std::int16_t(code), 0, 0, BoxWidth(t.kind), BoxHeight(t.kind), true);
            auto shape = MakeShape(t.kind);
            shape->LoadPattern();
            const int count = record->polygonCount;
            EXPECT_EQ(count, expected.at(code));
            EXPECT_EQ(record->polygonOpen, 0);
            for (int p = 0; p < count; ++p) {
                const TMirPoly& poly = record->polygons[p];
                const int n = poly.PointCount();
                // One more than the 3 or 4 vertices of a row, since the last point closes the
                // outline.
                EXPECT_TRUE(n == 4 || n == 5) << p;
                for (int k = 0; k < n; ++k) {
                    EXPECT_GE(poly.NormX(k), 0.0f);
                    EXPECT_LE(poly.NormX(k), 1.0f);
                    EXPECT_GE(poly.NormY(k), 0.0f);
                    EXPECT_LE(poly.NormY(k), 1.0f);
                }
            }
            Build(*shape, 0);
            ASSERT_TRUE(Tables().HasCoords());
            for (int p = 0; p < count; ++p) {
                const TMirPolyLines& l = shape->Lines(p);
                // Vertices 0 and 1 lie on the mirror line: it reflects them
                // onto themselves.
                for (int k = 0; k < 2; ++k) {
                    // A point on the line is its own mirror image, so any shift beyond the small
                    // tolerance for float rounding means the line does not run through both
                    // vertices.
                    const TMirMapping::Point r = TMirMapping::Reflect(l, {l.x[k], l.y[k]}, 1.0f);
                    EXPECT_NEAR(r.x, l.x[k], 0.01f) << p;
                    EXPECT_NEAR(r.y, l.y[k], 0.01f) << p;
                }
                // The rest of the polygon lies on one side of it, and the
                // reflection of a vertex on the other.
                for (int k = 2; k + 1 < l.pointCount; ++k) {
                    // Edge 1 is the mirror line, and edgeInside[1] tells which side of it belongs
                    // to the polygon. The loop starts at vertex 2 and leaves out the closing
                    // point, because points on the line itself have no clear side.
                    EXPECT_EQ(l.Side(l.x[k], l.y[k], 1), l.edgeInside[1]) << p << " vertex " << k;
                    const TMirMapping::Point r = TMirMapping::Reflect(l, {l.x[k], l.y[k]}, 1.0f);
                    EXPECT_NE(l.Side(r.x, r.y, 1), l.edgeInside[1]) << p << " vertex " << k;
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Contact sheet

// A picture with shapes and a letter in the middle cell of a 3 x 3 grid of
// cells, so that every reflection shows, also those that fetch picture from
// around the box.
QImage TestPicture(int width, int height) {
    // Nine cells in one picture. The background mixes a slow colour ramp with 8 pixel checks, so
    // both the distance and the direction of a displacement can be seen.
    QImage image(3 * width, 3 * height, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y,
                           qRgb(40 + 60 * x / width, 40 + 60 * y / height, 120 + ((x / 8 + y / 8) % 2) * 60));
    QPainter painter(&image);
    // From here on coordinates are relative to the middle cell, whose top left corner lies at
    // (width, height) in the image.
    painter.translate(width, height);
    painter.setPen(QPen(Qt::black, 2));
    painter.setBrush(QColor(250, 220, 40));
    // The circle at the upper left, the rectangle at the lower right and the letter R make the
    // cell unsymmetrical, so a mirrored part cannot pass for the original.
    painter.drawEllipse(QPointF(width * 0.3, height * 0.3), width * 0.12, height * 0.12);
    painter.setBrush(QColor(220, 30, 60));
    painter.drawRect(QRectF(width * 0.6, height * 0.55, width * 0.25, height * 0.3));
    QFont font;
    font.setPixelSize(height / 3);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(0, 0, width, height), Qt::AlignCenter, QStringLiteral("R"));
    return image;
}

// Builds each code's coordinate table and fetches the test picture through it pixel by pixel. The
// checks run on every call; only the drawing of the sheet depends on the environment variable.
TEST_F(MirrorPatternCells, EveryCodeChangesThePicture) {
    constexpr int kTile = 120;
    constexpr int kColumns = 8;
    const char* sheetPath = std::getenv("QSS_MIRROR_SHEET");
    for (const Table& t : kTables) {
        const std::vector<int> codes = CodesOf(t.rows);
        // Rounds the number of sheet rows up: 45 codes give (45 + 7) / 8 = 6 rows, 720 pixels
        // high.
        QImage sheet(kColumns * kTile, int(codes.size() + kColumns - 1) / kColumns * kTile,
                     QImage::Format_RGB32);
        sheet.fill(Qt::darkGray);
        QPainter sheetPainter(&sheet);
        // Both box sizes fit into a 120 pixel tile and leave a strip below for the code's number.
        const int width = t.kind == 'R' ? 112 : 100;
        const int height = t.kind == 'R' ? 84 : 100;
        const QImage picture = TestPicture(width, height);
        int slot = 0;
        for (const int code : codes) {
            SCOPED_TRACE(code);
            TMirStr* record = PendingMirror(t.kind, std::int16_t(code), 0, 0, width, height, false);
            auto shape = MakeShape(t.kind);
            shape->LoadPattern();
            Build(*shape, 0);
            MappingTables& tables = Tables();
            const int cellWidth = tables.Width(), cellHeight = tables.Height();
            QImage tile(cellWidth, cellHeight, QImage::Format_RGB32);
            int changed = 0;
            for (int y = 0; y < cellHeight; ++y)
                for (int x = 0; x < cellWidth; ++x) {
                    const auto [sx, sy] = Entry(x, y);
                    // Rounding an infinity or NaN to an integer has no defined result, so this
                    // must stop the test before the conversion below.
                    ASSERT_TRUE(std::isfinite(sx) && std::isfinite(sy));
                    // Entry gives a source position relative to the box, which is the middle cell
                    // of the picture, hence the shift by one cell. With a width of 112, a source x
                    // of -30 becomes column 82, in the neighbouring cell on the left. Positions
                    // outside the whole picture take its border pixel.
                    const int px = std::clamp(int(std::lround(sx)) + width, 0, picture.width() - 1);
                    const int py = std::clamp(int(std::lround(sy)) + height, 0, picture.height() - 1);
                    tile.setPixel(x, y, picture.pixel(px, py));
                    // Half a pixel is the threshold so that small rounding differences do not
                    // count as a reflection.
                    if (std::fabs(sx - float(x)) > 0.5f || std::fabs(sy - float(y)) > 0.5f) ++changed;
                }
            // Every pattern reflects a good part of its cell.
            EXPECT_GT(changed, cellWidth * cellHeight / 20);
            // Without a sheet the tile is not needed any more. The slot then stays at 0, which
            // matters only for the drawing below.
            if (!sheetPath) continue;
            QPainter tilePainter(&tile);
            for (int p = 0; p < record->polygonCount; ++p) {
                const TMirPoly& poly = record->polygons[p];
                for (int k = 0; k + 1 < poly.PointCount(); ++k) {
                    // The first edge is the mirror line and is drawn red, the other edges green.
                    tilePainter.setPen(k == 0 ? Qt::red : Qt::green);
                    tilePainter.drawLine(poly.ScreenX(k), poly.ScreenY(k), poly.ScreenX(k + 1),
                                         poly.ScreenY(k + 1));
                }
            }
            // The tile is drawn into the sheet next, so its own painter has to finish first.
            tilePainter.end();
            // Slots fill the sheet row by row: slot 10 lands in column 2 of row 1, at (240, 120).
            const int left = (slot % kColumns) * kTile, top = (slot / kColumns) * kTile;
            sheetPainter.drawImage(left + 2, top + 2, tile);
            sheetPainter.setPen(Qt::white);
            sheetPainter.drawText(left + 4, top + kTile - 6, QString::number(code));
            ++slot;
        }
        // Painting on the sheet must be finished before the image is saved.
        sheetPainter.end();
        if (sheetPath) {
            // The variable's value serves as a prefix, since each table has its own sheet: the
            // value "sheet" gives sheet_R.png, sheet_D.png, sheet_T.png and sheet_E.png. A file
            // that cannot be written fails the test.
            EXPECT_TRUE(
                sheet.save(QString::fromLocal8Bit(sheetPath) + QChar('_') + QChar(t.kind) + ".png", "PNG"));
        }
    }
}

} // namespace
