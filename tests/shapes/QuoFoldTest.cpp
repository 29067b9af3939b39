// The folds of the kaleidoscope cells: exact values at the points the shapes
// are defined by, and properties of whole tables at small sizes for every
// shape and split mode: every entry inside the shape's fundamental region, a
// second fold changing nothing, no tear between neighbouring entries, the
// sub-sample tables and the bottom-up row order.
#include "shapes/kaleido/QuoAltTri.h"
#include "shapes/kaleido/QuoDiam.h"
#include "shapes/kaleido/QuoEquiTri.h"
#include "shapes/kaleido/QuoRect.h"
#include "shapes/kaleido/QuoRtTri.h"
#include "shapes/kaleido/QuoSqrBurst.h"
#include "shapes/kaleido/QuoSqrPie.h"
#include "shapes/kaleido/QuoTableFill.h"
#include "shapes/kaleido/QuoTriStar12.h"
#include "shapes/kaleido/QuoTriStar8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr float kThird = 1.0f / 3.0f;
const float kOffX[9] = {0, -kThird, kThird, -kThird, kThird, 0, -kThird, kThird, 0};
const float kOffY[9] = {0, -kThird, -kThird, kThird, kThird, -kThird, 0, 0, kThird};
constexpr double kDeg = 3.14159265358979323846 / 180.0;

// A fold applied to a free point, the way a second fold sees a table entry.
template <class Fold> QuoPointF At(const Fold& fold, float x, float y) {
    return fold(0, 0, x, y);
}

// ---------------------------------------------------------------------------
// Exact values at the defining points.

struct PointCase {
    std::string name;
    std::function<QuoPointF()> fold;
    float x, y;
    float tolerance;
};

class QuoFoldValues : public ::testing::TestWithParam<PointCase> {};

TEST_P(QuoFoldValues, FoldsTheDefiningPoint) {
    const PointCase& c = GetParam();
    const QuoPointF p = c.fold();
    EXPECT_NEAR(p.x, c.x, c.tolerance) << c.name;
    EXPECT_NEAR(p.y, c.y, c.tolerance) << c.name;
}

QuoPointF PiePoint(int petals, float startDegrees, double angleDegrees, bool diamond = false) {
    const float wedge = (180.0f / float(petals)) * 0.017453292f;
    const QuoSqrPie::Fold fold(200, wedge, startDegrees, diamond);
    const double r = 50.0;
    return At(fold, float(100.0 + r * std::cos(angleDegrees * kDeg)),
              float(100.0 - r * std::sin(angleDegrees * kDeg)));
}
QuoPointF OnCircle(double angleDegrees) {
    return {float(100.0 + 50.0 * std::cos(angleDegrees * kDeg)),
            float(100.0 - 50.0 * std::sin(angleDegrees * kDeg))};
}

const PointCase kPointCases[] = {
    // Equilateral triangle, S = 100, H = 87: left of the left edge.
    {"equi-left-reflection", [] { return At(QuoEquiTri::Fold(100, 87, 0), 10, 10); }, 61.684f, 39.840f,
     0.01f},
    {"equi-inside", [] { return At(QuoEquiTri::Fold(100, 87, 0), 50, 40); }, 50, 40, 0},
    // On the left edge (x * mL == v): inside, unchanged.
    {"equi-on-left-edge", [] { return At(QuoEquiTri::Fold(100, 87, 0), 25, 43.5f); }, 25, 43.5f, 0},
    // On the right edge: reflected onto itself, as nearly as the rounded
    // height lets the edge be a 60-degree line.
    {"equi-on-right-edge", [] { return At(QuoEquiTri::Fold(100, 87, 0), 75, 43.5f); }, 75, 43.5f, 0.25f},
    // Split cell: the bottom-right vertex stays, the far top corner goes to
    // the bottom-left vertex, the far bottom corner to the middle of the
    // right side.
    {"equi-wide-br", [] { return At(QuoEquiTri::Fold(100, 87, 0), 100, 87); }, 100, 87, 0.001f},
    {"equi-wide-top", [] { return At(QuoEquiTri::Fold(100, 87, 0), 150, 0); }, 0, 87, 0.01f},
    {"equi-wide-bottom", [] { return At(QuoEquiTri::Fold(100, 87, 0), 150, 87); }, 75.34f, 43.5f, 0.01f},
    {"equi-split1", [] { return At(QuoEquiTri::Fold(100, 87, 1), 60, 40); }, 40, 40, 0.0001f},
    {"equi-split2", [] { return At(QuoEquiTri::Fold(100, 87, 2), 40, 40); }, 60, 40, 0.0001f},

    {"rect-split1-201", [] { return QuoRect::Fold(400, 300, 1)(201, 7, 0, 0); }, 199, 7, 0},
    {"rect-split1-399", [] { return QuoRect::Fold(400, 300, 1)(399, 7, 0, 0); }, 1, 7, 0},
    {"rect-split1-axis", [] { return QuoRect::Fold(400, 300, 1)(200, 7, 0, 0); }, 200, 7, 0},
    {"rect-odd-width", [] { return QuoRect::Fold(401, 300, 1)(400, 7, 0, 0); }, 0, 7, 0},
    {"rect-split3", [] { return QuoRect::Fold(400, 300, 3)(10, 7, 0, 0); }, 390, 7, 0},
    {"rect-split2", [] { return QuoRect::Fold(400, 300, 2)(10, 290, 0, 0); }, 10, 10, 0},
    {"rect-split4", [] { return QuoRect::Fold(400, 300, 4)(10, 10, 0, 0); }, 10, 290, 0},
    {"rect-sample", [] { return QuoRect::Fold(400, 300, 1)(399, 7, kThird, -kThird); }, 1 + kThird,
     7 - kThird, 0.0001f},

    {"rttri-corner", [] { return QuoRtTri::Fold(400, 0)(0, 0, 0, 0); }, 400, 400, 0},
    {"rttri-on-hypotenuse", [] { return QuoRtTri::Fold(400, 0)(100, 300, 0, 0); }, 100, 300, 0},
    {"rttri-split1", [] { return QuoRtTri::Fold(400, 1)(390, 300, 0, 0); }, 300, 390, 0},
    {"rttri-split2", [] { return QuoRtTri::Fold(400, 2)(300, 390, 0, 0); }, 390, 300, 0},

    {"diam-top-left", [] { return QuoDiam::Fold(400, 0)(0, 0, 0, 0); }, 200, 200, 0},
    {"diam-top-right", [] { return QuoDiam::Fold(400, 0)(399, 0, 0, 0); }, 200, 199, 0},
    {"diam-bottom-right", [] { return QuoDiam::Fold(400, 0)(399, 399, 0, 0); }, 201, 201, 0},
    {"diam-bottom-left", [] { return QuoDiam::Fold(400, 0)(0, 399, 0, 0); }, 199, 200, 0},
    {"diam-on-upper-left-edge", [] { return QuoDiam::Fold(400, 0)(100, 100, 0, 0); }, 100, 100, 0},
    {"diam-on-upper-right-edge", [] { return QuoDiam::Fold(400, 0)(300, 100, 0, 0); }, 300, 100, 0},

    {"alt-split1-flips", [] { return At(QuoAltTri::Fold(400, 300, 1), 100, 50); }, 100, 250, 0},
    {"alt-split1-keeps", [] { return At(QuoAltTri::Fold(400, 300, 1), 100, 140); }, 100, 140, 0},
    {"alt-split1-x0-upper", [] { return At(QuoAltTri::Fold(400, 300, 1), 0, 10); }, 0, 290, 0},
    {"alt-split2-x0-lower", [] { return At(QuoAltTri::Fold(400, 300, 2), 0, 200); }, 0, 100, 0},
    {"alt-split3-flips", [] { return At(QuoAltTri::Fold(400, 300, 3), 10, 10); }, 390, 10, 0},
    {"alt-split4-keeps", [] { return At(QuoAltTri::Fold(400, 300, 4), 10, 10); }, 10, 10, 0},

    {"burst3-turn", [] { return At(QuoSqrBurst::Fold(400, 3), 100, 10); }, 63.64f, 77.78f, 0.01f},
    {"burst3-reflect45", [] { return At(QuoSqrBurst::Fold(400, 3), 100, 50); }, 50, 100, 0.0001f},
    {"burst3-keep", [] { return At(QuoSqrBurst::Fold(400, 3), 100, 150); }, 100, 150, 0},
    {"burst3-reflect675", [] { return At(QuoSqrBurst::Fold(400, 3), 10, 100); }, 63.64f, 77.78f, 0.01f},
    // a = 0: the substitute ratio takes the last row.
    {"burst3-edge", [] { return At(QuoSqrBurst::Fold(400, 3), 0, 100); }, 70.71f, 70.71f, 0.01f},
    {"burst1-turn", [] { return At(QuoSqrBurst::Fold(400, 1), 300, 390); }, 336.36f, 322.22f, 0.01f},

    {"star8-band", [] { return At(QuoTriStar8::Fold(100, 1), 90, 95); }, 89.39f, 96.46f, 0.01f},
    {"star8-steep", [] { return At(QuoTriStar8::Fold(100, 1), 99, 50); }, 50, 99, 0.0001f},
    {"star8-wedge-keeps", [] { return At(QuoTriStar8::Fold(100, 3), 50, 5); }, 50, 5, 0},
    {"star12-top-edge", [] { return At(QuoTriStar12::Fold(100, 3), 40, 0); }, 40, 0, 0},
    {"star12-left-edge", [] { return At(QuoTriStar12::Fold(100, 3), 0, 40); }, 40, 0, 0},

    // Four petals (45-degree wedges) from 0: 100 degrees is wedge 2 at 10
    // degrees, turned to 10; 60 degrees is wedge 1 at 15, mirrored to 30.
    {"pie-turned", [] { return PiePoint(4, 0, 100); }, OnCircle(10).x, OnCircle(10).y, 0.01f},
    {"pie-mirrored", [] { return PiePoint(4, 0, 60); }, OnCircle(30).x, OnCircle(30).y, 0.01f},
    {"pie-first-wedge", [] { return PiePoint(4, 0, 20); }, OnCircle(20).x, OnCircle(20).y, 0.0001f},
    {"pie-centre", [] { return At(QuoSqrPie::Fold(200, 0.7853982f, 0, false), 100, 100); }, 100, 100, 0},
    {"pie-start-90", [] { return PiePoint(4, 90, 200); }, OnCircle(110).x, OnCircle(110).y, 0.01f},
    // The diamond pie first reflects a corner point into the diamond.
    // (199, 1) lies beyond the upper-right edge and lands on (101, 99), in
    // the first 45-degree wedge.
    {"diampie-corner", [] { return At(QuoSqrPie::Fold(200, 3.1415927f / 4, 0, true), 199, 1); }, 101, 99,
     0.0001f},
};

INSTANTIATE_TEST_SUITE_P(Shapes, QuoFoldValues, ::testing::ValuesIn(kPointCases),
                         [](const ::testing::TestParamInfo<PointCase>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// ---------------------------------------------------------------------------
// Whole tables at small sizes.

struct Table {
    MappingTables tables;
    int width = 0;
    int height = 0;
    const float* Entry(int col, int cellRow) const {
        return tables.Coords() + 2 * (std::int64_t(height - 1 - cellRow) * width + col);
    }
    const std::int16_t* Pairs(const std::int16_t* table, int col, int cellRow) const {
        return table + 8 * (std::int64_t(height - 1 - cellRow) * width + col);
    }
};

// A fold as the property tests see it: the table it fills, where its
// entries must lie, and whether neighbouring entries may jump.
struct ShapeCase {
    std::string name;
    int width;
    int height;
    bool skipNegative;
    std::function<QuoPointF(int, int, float, float)> fold;
    // True when a table entry lies in the shape's fundamental region.
    std::function<bool(float, float)> inRegion;
    // The largest distance between horizontally or vertically neighbouring
    // entries that the shape means (1 for folds made of reflections and
    // turns; larger where the shape flips whole triangles).
    float maxJump;
    // Whether folding an entry again leaves it where it is.
    bool idempotent;
};

void FillTable(Table& t, const ShapeCase& c, int antialias) {
    t.width = c.width;
    t.height = c.height;
    ASSERT_TRUE(t.tables.Allocate(c.width, c.height, antialias >= 2 ? 2 : antialias));
    const int samples = QuoTableFill::SampleCount(antialias, t.tables.SubB() != nullptr);
    QuoTableFill::Fill(t.tables, kOffX, kOffY, samples, c.skipNegative, c.fold);
}

constexpr float kEps = 0.002f;

// The reflections are across exact 60-degree lines while the height is
// rounded to whole pixels, so an entry may lie a fraction of a pixel beyond
// the rounded triangle's sides.
bool InEquiTri(float X, float Y, int S, int H, int mode) {
    const float half = float(S / 2);
    const float mL = float(H) / half;
    const float v = float(H) - Y;
    const float slack = 0.1f;
    if (v < -kEps) return false;
    if (X < -kEps || X > S + kEps) return false;
    if (X <= half ? !(X * mL >= v - slack) : !((S - X) * mL >= v - slack)) return false;
    if (mode == 1 && X > half + kEps) return false;
    if (mode >= 2 && X < half - kEps) return false;
    return true;
}

// Angle at corner (cx, cy) of the vector to (X, Y), measured from the
// direction (ex, ey), in degrees; and its length.
double AngleFrom(float X, float Y, float cx, float cy, float ex, float ey) {
    const double ux = X - cx, uy = Y - cy;
    const double dot = ux * ex + uy * ey;
    const double cross = ex * uy - ey * ux;
    return std::atan2(std::fabs(cross), dot) / kDeg;
}

std::vector<ShapeCase> MakeShapeCases() {
    std::vector<ShapeCase> cases;
    for (int mode = 0; mode <= 2; ++mode) {
        for (bool wide : {false, true}) {
            // A side whose triangle height is nearly whole, so the rounded
            // triangle is nearly equilateral.
            const int S = 30, H = QuoEquiTri::HeightOf(30);
            const QuoEquiTri::Fold fold(S, H, mode);
            cases.push_back({"equi_mode" + std::to_string(mode) + (wide ? "_split" : ""),
                             wide ? S + S / 2 : S, H, false, fold,
                             [=](float X, float Y) { return InEquiTri(X, Y, S, H, mode); },
                             // Across a side, the inside test (rounded height)
                             // and the reflection (exact 60 degrees) differ by
                             // a few hundredths.
                             1.05f, true});
        }
    }
    for (int mode = 0; mode <= 4; ++mode) {
        const int w = 30, h = 22;
        cases.push_back({"rect_mode" + std::to_string(mode), w, h, false, QuoRect::Fold(w, h, mode),
                         [=](float X, float Y) {
                             // Mirroring about the middle column of an even
                             // width reaches one column beyond the cell.
                             const bool inCell = X >= 0 && X <= w && Y >= 0 && Y <= h;
                             switch (mode) {
                             case 1:
                                 return inCell && X <= w / 2;
                             case 3:
                                 return inCell && X >= w / 2;
                             case 2:
                                 return inCell && Y <= h / 2;
                             case 4:
                                 return inCell && Y >= h / 2;
                             default:
                                 return inCell;
                             }
                         },
                         1.0f, true});
    }
    for (int mode = 0; mode <= 2; ++mode) {
        const int S = 30;
        cases.push_back({"rttri_mode" + std::to_string(mode), S, S, false, QuoRtTri::Fold(S, mode),
                         [=](float X, float Y) {
                             const bool inTri = X + Y >= S && X <= S && Y <= S;
                             if (mode == 1) return inTri && X <= Y;
                             if (mode == 2) return inTri && X >= Y;
                             return inTri;
                         },
                         1.0f, true});
    }
    for (int mode = 0; mode <= 4; ++mode) {
        const int S = 30, h = 15;
        cases.push_back({"diam_mode" + std::to_string(mode), S, S, false, QuoDiam::Fold(S, mode),
                         [=](float X, float Y) {
                             const bool inDiamond = std::fabs(X - h) + std::fabs(Y - h) <= h;
                             switch (mode) {
                             case 1:
                                 return inDiamond && X <= h;
                             case 3:
                                 return inDiamond && X >= h;
                             case 2:
                                 return inDiamond && Y <= h;
                             case 4:
                                 return inDiamond && Y >= h;
                             default:
                                 return inDiamond;
                             }
                         },
                         1.0f, true});
    }
    for (int mode = 1; mode <= 4; ++mode) {
        // The flipped triangles meet the kept ones along their long sides:
        // the jump there is the shape itself, up to the cell's size.
        const int w = 40, h = 30;
        cases.push_back({"alttri_mode" + std::to_string(mode), w, h, true, QuoAltTri::Fold(w, h, mode),
                         [=](float X, float Y) { return X >= 0 && X <= w && Y >= 0 && Y <= h; }, float(w + h),
                         true});
    }
    for (int mode = 1; mode <= 4; ++mode) {
        const int S = 40;
        cases.push_back({"burst_mode" + std::to_string(mode), S, S, true, QuoSqrBurst::Fold(S, mode),
                         [=](float X, float Y) {
                             // Angle at the burst corner from its horizontal edge.
                             float cx = 0, cy = 0, ex = 1, ey = 0;
                             switch (mode) {
                             case 1:
                                 cx = S, cy = S, ex = -1, ey = 0;
                                 break;
                             case 2:
                                 cx = 0, cy = S, ex = 1, ey = 0;
                                 break;
                             case 3:
                                 cx = 0, cy = 0, ex = 1, ey = 0;
                                 break;
                             default:
                                 cx = S, cy = 0, ex = -1, ey = 0;
                                 break;
                             }
                             if (std::hypot(X - cx, Y - cy) < 0.01) return true;
                             const double a = AngleFrom(X, Y, cx, cy, ex, ey);
                             return (mode == 1 || mode == 3) ? a >= 45 - 0.01 && a <= 67.5 + 0.01
                                                             : a >= 22.5 - 0.01 && a <= 45 + 0.01;
                         },
                         1.0f, true});
    }
    for (int points : {8, 12}) {
        for (int mode = 0; mode <= 4; ++mode) {
            const int N = 40;
            const double wedge = points == 8 ? 22.5 : 15.0;
            std::function<QuoPointF(int, int, float, float)> fold;
            if (points == 8) {
                fold = QuoTriStar8::Fold(N, mode);
            } else {
                fold = QuoTriStar12::Fold(N, mode);
            }
            cases.push_back({"star" + std::to_string(points) + "_mode" + std::to_string(mode), N, N, true,
                             fold,
                             [=](float X, float Y) {
                                 // Corner and the edge the wedge lies along.
                                 float cx, cy, ex, ey;
                                 switch (QuoTriStar8::FoldMode(mode)) {
                                 case 1:
                                     cx = N, cy = N, ex = -1, ey = 0;
                                     break; // bottom edge
                                 case 2:
                                     cx = 0, cy = N, ex = 0, ey = -1;
                                     break; // left edge
                                 case 3:
                                     cx = 0, cy = 0, ex = 1, ey = 0;
                                     break; // top edge
                                 default:
                                     cx = N, cy = 0, ex = 0, ey = 1;
                                     break; // right edge
                                 }
                                 if (std::hypot(X - cx, Y - cy) < 0.01) return true;
                                 return AngleFrom(X, Y, cx, cy, ex, ey) <= wedge + 0.01;
                             },
                             1.0f, true});
        }
    }
    for (bool diamond : {false, true}) {
        for (int petals : {3, 7, 12}) {
            for (float start : {0.0f, 123.45f, 359.99f}) {
                const int N = 40;
                const float A = (180.0f / float(petals)) * 0.017453292f;
                const QuoSqrPie::Fold fold(N, A, start, diamond);
                cases.push_back({std::string(diamond ? "diampie" : "sqrpie") + "_p" + std::to_string(petals) +
                                     "_s" + std::to_string(int(start)),
                                 N, N, false, fold,
                                 [=](float X, float Y) {
                                     const double dx = X - 20.0, dy = 20.0 - Y;
                                     if (std::hypot(dx, dy) < 0.01) return true;
                                     double a = std::atan2(dy, dx) / kDeg - start;
                                     while (a < -0.01)
                                         a += 360.0;
                                     while (a >= 360.0 - 0.01)
                                         a -= 360.0;
                                     const bool inWedge = a <= A / kDeg + 0.01;
                                     return diamond ? inWedge && std::hypot(dx, dy) <= 20.0 + 0.01 : inWedge;
                                 },
                                 // The diamond pie's wedge reaches beyond the diamond, so a
                                 // second fold may reflect an entry into it again.
                                 1.0f, !diamond});
            }
        }
    }
    return cases;
}

class QuoFoldTables : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(QuoFoldTables, EveryEntryLiesInTheFundamentalRegion) {
    const ShapeCase& c = GetParam();
    Table t;
    FillTable(t, c, 0);
    for (int i = 0; i < c.height; ++i) {
        for (int j = 0; j < c.width; ++j) {
            const float* e = t.Entry(j, i);
            ASSERT_TRUE(c.inRegion(e[0], e[1]))
                << "pixel (" << j << ", " << i << ") -> (" << e[0] << ", " << e[1] << ")";
        }
    }
}

TEST_P(QuoFoldTables, SecondFoldChangesNothing) {
    const ShapeCase& c = GetParam();
    if (!c.idempotent) GTEST_SKIP();
    Table t;
    FillTable(t, c, 0);
    for (int i = 0; i < c.height; ++i) {
        for (int j = 0; j < c.width; ++j) {
            const float* e = t.Entry(j, i);
            // Whole-pixel folds see the entry as a pixel plus an offset.
            const int col = int(std::floor(e[0])), row = int(std::floor(e[1]));
            const QuoPointF again = c.fold(col, row, e[0] - float(col), e[1] - float(row));
            // The triangle's reflections are about exact 60-degree lines,
            // its sides about a rounded height: a few hundredths apart.
            ASSERT_NEAR(again.x, e[0], 0.05f) << "pixel (" << j << ", " << i << ")";
            ASSERT_NEAR(again.y, e[1], 0.05f) << "pixel (" << j << ", " << i << ")";
        }
    }
}

TEST_P(QuoFoldTables, NeighbouringEntriesDoNotTear) {
    const ShapeCase& c = GetParam();
    Table t;
    FillTable(t, c, 0);
    float worst = 0;
    for (int i = 0; i < c.height; ++i) {
        for (int j = 0; j < c.width; ++j) {
            const float* e = t.Entry(j, i);
            if (j + 1 < c.width) {
                const float* r = t.Entry(j + 1, i);
                worst = std::max(worst, std::hypot(r[0] - e[0], r[1] - e[1]));
            }
            if (i + 1 < c.height) {
                const float* d = t.Entry(j, i + 1);
                worst = std::max(worst, std::hypot(d[0] - e[0], d[1] - e[1]));
            }
        }
    }
    EXPECT_LE(worst, c.maxJump + 0.01f);
}

TEST_P(QuoFoldTables, SubSampleTablesFollowTheAntialiasLevel) {
    const ShapeCase& c = GetParam();
    for (int antialias = 0; antialias <= 2; ++antialias) {
        Table t;
        FillTable(t, c, antialias);
        EXPECT_EQ(t.tables.SubTableCount(), antialias);
        EXPECT_EQ(QuoTableFill::SampleCount(antialias, t.tables.SubB() != nullptr), antialias == 0   ? 1
                                                                                    : antialias == 1 ? 5
                                                                                                     : 9);
        if (antialias == 0) continue;
        // Every stored pair is the folded sub-sample minus the folded centre.
        for (int i = 0; i < c.height; i += 3) {
            for (int j = 0; j < c.width; j += 3) {
                const float* e = t.Entry(j, i);
                for (int k = 1; k < (antialias == 1 ? 5 : 9); ++k) {
                    const std::int16_t* pairs =
                        k <= 4 ? t.Pairs(t.tables.SubA(), j, i) : t.Pairs(t.tables.SubB(), j, i);
                    const int slot = (k - 1) % 4;
                    const bool skipped = c.skipNegative && (j + kOffX[k] < 0 || i + kOffY[k] < 0);
                    if (skipped) {
                        EXPECT_EQ(pairs[2 * slot], 0);
                        EXPECT_EQ(pairs[2 * slot + 1], 0);
                        continue;
                    }
                    const QuoPointF p = c.fold(j, i, kOffX[k], kOffY[k]);
                    EXPECT_EQ(pairs[2 * slot], MappingTables::ClampPair((p.x - e[0]) * 100.0f));
                    EXPECT_EQ(pairs[2 * slot + 1], MappingTables::ClampPair((p.y - e[1]) * 100.0f));
                }
            }
        }
    }
}

TEST_P(QuoFoldTables, RowsAreStoredBottomUp) {
    const ShapeCase& c = GetParam();
    Table t;
    FillTable(t, c, 0);
    // Table row 0 holds the cell's last row.
    for (int j = 0; j < c.width; ++j) {
        const QuoPointF expected = c.fold(j, c.height - 1, 0, 0);
        EXPECT_EQ(t.tables.Coords()[2 * j], expected.x);
        EXPECT_EQ(t.tables.Coords()[2 * j + 1], expected.y);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, QuoFoldTables, ::testing::ValuesIn(MakeShapeCases()),
                         [](const ::testing::TestParamInfo<ShapeCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Particular rules of the folds.

// The turn that fills the far part of the split triangle cell must be about
// the bottom-right vertex; a turn about a point half a side further left
// tears the picture where the turned part meets the reflected part.
TEST(QuoEquiTriSplitCell, TurnAboutTheBottomRightVertexLeavesNoSeam) {
    const int S = 100, H = QuoEquiTri::HeightOf(S);
    QuoEquiTri::Fold aboutLeft(S, H, 0);
    aboutLeft.wide = float(S);
    float worst = 0;
    for (int y = 0; y < H; ++y) {
        for (int x = S; x < S + S / 2 - 1; ++x) {
            const QuoPointF a = aboutLeft(x, y, 0, 0), b = aboutLeft(x + 1, y, 0, 0);
            worst = std::max(worst, std::hypot(a.x - b.x, a.y - b.y));
        }
    }
    EXPECT_GT(worst, S / 4.0f) << "the turn about another point tears";
}

TEST(QuoEquiTriSplitCell, SplitModesKeepTheirHalf) {
    const int S = 40, H = QuoEquiTri::HeightOf(S);
    for (int mode : {1, 2, 7}) {
        const QuoEquiTri::Fold fold(S, H, mode);
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < S + S / 2; ++x) {
                const QuoPointF p = fold(x, y, 0, 0);
                if (mode == 1) {
                    EXPECT_LE(p.x, float(S / 2));
                } else {
                    EXPECT_GE(p.x, float(S / 2));
                }
            }
        }
    }
}

TEST(QuoFoldSkipping, SamplesLeftOfOrAboveTheCellAreNotStored) {
    // Row 0 and column 0 of a shape that skips: the samples with a negative
    // coordinate leave their pairs (0, 0); the others are stored.
    Table t;
    t.width = t.height = 20;
    ASSERT_TRUE(t.tables.Allocate(20, 20, 2));
    QuoTableFill::Fill(t.tables, kOffX, kOffY, 9, true, QuoRect::Fold(20, 20, 0));
    const std::int16_t* a = t.Pairs(t.tables.SubA(), 0, 0);
    const std::int16_t* b = t.Pairs(t.tables.SubB(), 0, 0);
    // Samples 1-3 have x or y = -1/3; sample 4 is (+1/3, +1/3).
    const std::int16_t expectA[8] = {0, 0, 0, 0, 0, 0, 33, 33};
    // Samples 5 (0, -1/3) and 6 (-1/3, 0) are skipped; 7 (+1/3, 0), 8 (0, +1/3) stored.
    const std::int16_t expectB[8] = {0, 0, 0, 0, 33, 0, 0, 33};
    EXPECT_TRUE(std::equal(a, a + 8, expectA));
    EXPECT_TRUE(std::equal(b, b + 8, expectB));
    // Without skipping, the whole-pixel rectangle stores the plain offsets.
    QuoTableFill::Fill(t.tables, kOffX, kOffY, 9, false, QuoRect::Fold(20, 20, 0));
    const std::int16_t plainA[8] = {-33, -33, 33, -33, -33, 33, 33, 33};
    EXPECT_TRUE(std::equal(a, a + 8, plainA));
}

TEST(QuoFoldSkipping, PiesFoldEverySampleEvenOutsideTheCell) {
    // The top-left pixel's (-1/3, -1/3) sample keeps its distance from the
    // centre.
    const QuoSqrPie::Fold fold(40, 0.5235988f, 0, false);
    const QuoPointF p = fold(0, 0, -kThird, -kThird);
    EXPECT_NEAR(std::hypot(p.x - 20, p.y - 20), std::hypot(20 + kThird, 20 + kThird), 0.001);
}

TEST(QuoFoldClamp, FarSubSamplesAreClamped) {
    // A sub-sample that folds hundreds of pixels away stores the limit.
    EXPECT_EQ(MappingTables::ClampPair(100000.0f), 32767);
    EXPECT_EQ(MappingTables::ClampPair(-100000.0f), -32767);
}

} // namespace
