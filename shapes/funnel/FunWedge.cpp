/*
 * Turns a parameter block into wedge geometry, then maps the samples of a square cell through it.
 * Layout clamps the block and fills the record in a fixed order: angles and tilt, wedge size, cap,
 * guide points, with later steps reading what earlier ones stored. Build copies that geometry into
 * a Mapping, which finds a sample's wedge and nested level and carries it into the outer band. The
 * guide overlay draws from the same record, so both depend on Layout having run.
 */
#include "shapes/funnel/FunWedge.h"

#include "engine/TFunStr.h"
#include "platform/CheckedMath.h"
#include "platform/Random.h"
#include "shapes/funnel/FunOverlay.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.2831853f;
constexpr float kMinWedge = 0.20943952f; // 12 degrees
constexpr float kMaxWedge = 1.5707964f;  // 90 degrees
constexpr float kQuarterTurn = 1.5707964f;

// A point at distance r from the centre in direction phi (y up).
TPoint At(const TPoint& centre, float phi, float r) {
    // The offsets are truncated rather than the finished coordinates, so opposite directions round
    // alike: 7.07 moves 7 pixels either way.
    return {centre.x + TruncToInt(std::cos(phi) * r), centre.y - TruncToInt(std::sin(phi) * r)};
}

float SinF(float v) {
    return float(std::sin(double(v)));
}
float TanF(float v) {
    return float(std::tan(double(v)));
}
} // namespace

// The constants are double and every intermediate is kept in single
// precision, so six wedges give 49, not 50.
int FunWedge::ConeMinimumTilt(float wedgeAngle) {
    constexpr double kPiD = 3.14159265358979323846;
    const float difference = float(kPiD - double(wedgeAngle));
    const float halfTurn = float(double(difference) * 0.5);
    // Algebraically this is half the wedge angle, so the minimum is 100 sin(wedge / 2), and four
    // wedges give 70. Simplifying the chain could change the rounding that the six-wedge result
    // rests on.
    const float angle = float(kPiD / 2.0 - double(halfTurn));
    return TruncToInt(100.0f * SinF(angle));
}

int FunWedge::SpikeMinimumTilt(float wedgeAngle) {
    // Negative until the wedge is wider than about 67 degrees, hence the floor at 0: six wedges
    // give 0, five give 8.
    const float value = 100.0f * (1.5f * TanF(wedgeAngle * 0.5f) - 1.0f);
    return std::max(0, TruncToInt(value));
}

void FunWedge::Layout() {
    if (!record) return;
    const int side = LayoutSquare();
    LayoutBlock();
    const WedgeSize size = LayoutWedgeSize(side / 2);
    LayoutCap(size);
    LayoutGuides(side / 2, size);

    // Here the points are the four corners in order round the square, because DrawGuides joins
    // them as a closed outline.
    const int x = record->originX, y = record->originY;
    points[0] = {x, y};
    points[1] = {x + side, y};
    points[2] = {x + side, y + side};
    points[3] = {x, y + side};
    UpdateOutside(22, 88);
    CheckCellChange();
}

void FunWedge::LayoutBlock() {
    TFunStr& r = *record;
    // The code packs two switches: above 9 turns extend on, and a non-zero remainder after taking
    // off that 10 turns replicate on. So 1 is replicate, 10 extend and 11 both.
    const int option = r.block.OptionCode();
    extend = option > 9;
    r.replicate = std::uint8_t((option > 9 ? option - 10 : option) != 0);

    wedgeCount = std::clamp<int>(r.block.WedgeCount(), 4, 28);
    r.block.SetWedgeCount(std::uint8_t(wedgeCount));
    r.wedgeAngle = (360.0f / float(wedgeCount)) * kDegree;
    r.halfWedgeAngle = r.wedgeAngle * 0.5f;

    // The block holds hundredths of a degree, so 35999 is 359.99 degrees, just short of a full
    // turn.
    const int start = std::min<int>(r.block.StartAngle(), 35999);
    r.block.SetStartAngle(start);
    r.startAngleDegrees = float(start) / 100.0f;

    // The minimum depends on the wedge angle, so the count must be settled first. A tilt of 100 is
    // neutral: 60 gives an inward factor of 0.4, 200 an outward factor of 1.
    const int minimum = IsCone() ? ConeMinimumTilt(r.wedgeAngle) : SpikeMinimumTilt(r.wedgeAngle);
    const int tilt = std::clamp<int>(r.block.Tilt(), minimum, 200);
    r.block.SetTilt(std::uint8_t(tilt));
    r.inward = std::uint8_t(tilt < 100);
    r.tiltFactor = float(std::abs(tilt - 100)) / 100.0f;
}

FunWedge::WedgeSize FunWedge::LayoutWedgeSize(int halfSide) {
    TFunStr& r = *record;
    const float m = float(halfSide);
    // Extending takes half the cell's diagonal instead of half its side: 141.4 instead of 100 in a
    // cell 200 wide.
    const float reach = extend ? std::sqrt(2.0f * m * m) : m;
    WedgeSize size;
    size.tangent = TanF(r.halfWedgeAngle);
    r.halfWedgeTangent = size.tangent;
    // Chosen so that base plus half width equals the reach. With reach 100 and six wedges the base
    // is 63.4 and the half width 36.6, so even a full outward bulge (factor 1) ends at 100.
    size.base = reach / (1.0f + size.tangent);
    size.cosine = float(std::cos(double(r.halfWedgeAngle)));
    size.slant = size.cosine > 0.0f ? size.base / size.cosine : size.base;
    r.wedgeHalfWidth = SinF(r.halfWedgeAngle) * size.slant;
    r.bulge = r.wedgeHalfWidth * r.tiltFactor;
    return size;
}

void FunWedge::MakeFlat(TFunStr& r) {
    r.flat = 1;
    // Clearing inward along with the tilt factor lets later formulas treat a flat cap as an
    // outward one without bulge.
    r.inward = 0;
    r.tiltFactor = 0.0f;
    r.bulge = 0.0f;
    r.curveFactor = 1.0f;
    r.spikeSlope = 1.0f;
    r.capDepth = r.wedgeHalfWidth;
}

void FunWedge::LayoutCap(const WedgeSize& size) {
    TFunStr& r = *record;
    // With the factor limit at 0.1, tilts from 91 to 109 count as flat. This also keeps the
    // division by the factor below away from zero.
    if (r.bulge < 0.2f || r.tiltFactor < 0.1f) {
        MakeFlat(r);
    } else {
        r.flat = 0;
        // The radius, per unit of half width, of the circle through both side corners and the
        // cap's middle. Factor 0.5 gives 1.25, so a half width of 40 with a bulge of 20 has radius
        // 50, which capDepth then holds.
        r.curveFactor = 1.0f / (2.0f * r.tiltFactor) + r.tiltFactor / 2.0f;
        r.spikeSlope = r.wedgeHalfWidth > 0.0f ? r.bulge / r.wedgeHalfWidth : 1.0f;
        r.capDepth = r.curveFactor * r.wedgeHalfWidth;
    }
    r.coneLength = size.base;
    if (!r.inward && !r.flat) {
        r.coneLength = size.base + r.bulge;
        // An outward cap must reach at least as far from the centre as its side corners. With six
        // wedges the sides are 73.2 for a base of 63.4, so tilt 126 falls back to flat while 127
        // keeps its bulge.
        if (size.slant > size.base + r.bulge) {
            MakeFlat(r);
            r.coneLength = size.base;
        }
    }
}

void FunWedge::LayoutGuides(int halfSide, const WedgeSize& size) {
    TFunStr& r = *record;
    const float t = size.tangent, c = size.cosine;
    // The side the tilt leans to, as the block holds it: a cap made flat
    // keeps it.
    const float sign = r.block.Tilt() >= 100 ? 1.0f : -1.0f;

    int band = r.block.BandWidth();
    // The limit needs the final cone length, so this has to follow LayoutCap. A length of 63.4
    // allows a band of 25.
    band = std::min(band, TruncToInt(r.coneLength * 0.4f));
    r.block.SetBandWidth(std::max(band, 1));

    // Takes a distance measured to the tip of an outward cap back to the axial distance of its
    // corners. Since coneLength is then base (1 + factor * tangent), the product is the base
    // again; inward and flat lengths need no correction.
    const float depth = r.inward ? 1.0f : 1.0f / (r.tiltFactor * t + 1.0f);
    float sideLength = r.coneLength * depth;
    if (c > 0.0f) sideLength /= c;
    wedgeSideLength = TruncToInt(sideLength + 0.5f);

    centrePoint = {record->originX + halfSide, record->originY + halfSide};
    const float a = r.startAngleDegrees * kDegree;
    sideEnds[0] = At(centrePoint, a - r.halfWedgeAngle, sideLength);
    sideEnds[1] = At(centrePoint, a + r.halfWedgeAngle, sideLength);
    axisEnd = At(centrePoint, a, r.coneLength - (r.inward ? r.bulge : 0.0f));
    // The centre of the cap's circle: one radius back from the cap's middle when outward, one
    // radius beyond it when inward. MappingOf works out the same value for level 0.
    tipPoint = At(centrePoint, a, r.inward ? r.coneLength - r.bulge + r.capDepth : r.coneLength - r.capDepth);
    const float bandAxial = (r.coneLength - float(r.block.BandWidth())) * depth;
    const float bandHalf = t * bandAxial;
    // The ratio between one level's half width and the next, equal to 1 - band / coneLength. A
    // length of 100 with a band of 20 gives 0.8, so flat levels lie at 100, 80, 64 and so on.
    r.bandSlope = r.wedgeHalfWidth > 0.0f ? bandHalf / r.wedgeHalfWidth : 0.0f;
    bandPoint = At(centrePoint, a, bandHalf * sign * r.tiltFactor + bandAxial);
}

void FunWedge::Randomize() {
    if (!record) return;
    RandomizeCell(false, false, 15, 0);
    TFunParams& b = record->block;
    // The count is kept even so that wedges mirrored alternately by replicate close up round the
    // full turn.
    b.SetWedgeCount(std::uint8_t(6 + 2 * Random(8)));
    if (b.SplitMode() != FunSplit::kNone) b.SetSplitMode(int(Random(2)));
    // One draw in six is neutral, two lean inward and three outward. Layout raises an inward tilt
    // that falls below the minimum for the wedge count.
    const std::uint32_t tiltDraw = Random(6);
    if (tiltDraw == 0)
        b.SetTilt(100);
    else if (tiltDraw <= 2)
        b.SetTilt(std::uint8_t(22 + Random(44)));
    else
        b.SetTilt(std::uint8_t(155 + Random(46)));
    int option = Random(6) == 0 ? 0 : 10;
    const bool replicate = Random(3) != 0;
    if (replicate) option += 1;
    b.SetOptionCode(std::uint8_t(option));
    record->replicate = std::uint8_t(replicate);
    float degrees;
    const std::uint32_t direction = Random(5);
    if (direction == 0) {
        degrees = float(Random(360));
    } else {
        degrees = 90.0f * float(direction - 1);
        // Turning by half a wedge puts a wedge's side, not its axis, on the quarter direction.
        // With 12 wedges, 0 degrees becomes 15 or wraps to 345.
        if (replicate) {
            const float halfWedge = 360.0f / float(b.WedgeCount()) / 2.0f;
            if (Random(2) == 1) {
                degrees += halfWedge;
                if (degrees > 360.0f) degrees -= 360.0f;
            } else {
                degrees -= halfWedge;
                if (degrees < 0.0f) degrees += 360.0f;
            }
        }
    }
    b.SetStartAngle(std::min(35999, TruncToInt(degrees * 100.0f + 0.5f)));
    // Has to come last: it clamps the drawn values and derives the geometry from them.
    Layout();
}

bool FunWedge::MappingOf(Mapping& m) {
    TFunStr& r = *record;
    const float clamped = std::clamp(r.wedgeAngle, kMinWedge, kMaxWedge);
    // A record fresh from Layout is already inside the limits, as 4 to 28 wedges give 90 down to
    // about 12.86 degrees. A NaN passes through the clamp, fails this equality and is replaced by
    // the maximum.
    if (!(clamped == r.wedgeAngle)) {
        r.wedgeAngle = std::isnan(r.wedgeAngle) ? kMaxWedge : clamped;
        r.halfWedgeAngle = r.wedgeAngle * 0.5f;
        r.halfWedgeTangent = TanF(r.halfWedgeAngle);
    }
    m.cone = IsCone();
    m.replicate = r.replicate != 0;
    m.flat = r.flat != 0;
    m.sign = r.inward ? -1.0f : 1.0f;
    m.centre = float(r.block.Width() / 2);
    m.wedge = r.wedgeAngle;
    m.half = r.halfWedgeAngle;
    // The wedge's two sides, wrapped into one turn. The mapping measures angles from first and
    // mirrors odd replicated wedges back from last.
    m.first = r.startAngleDegrees * kPi / 180.0f - m.half;
    if (m.first < 0.0f) m.first += kTwoPi;
    m.last = m.first + m.wedge;
    if (m.last >= kTwoPi) m.last -= kTwoPi;
    m.coneLength = r.coneLength;
    m.spikeSlope = r.spikeSlope;

    const float t = r.halfWedgeTangent;
    // The level loop divides by this tangent; the negated test turns away NaN as well as zero.
    if (!(t > 0.0f)) return false;
    const bool outward = !r.inward;
    float w = r.wedgeHalfWidth;
    m.count = 0;
    if (m.cone) {
        m.reach[0] = r.coneLength;
        m.radius[0] = r.capDepth;
        m.capCentre[0] = outward ? r.coneLength - r.capDepth : r.coneLength - r.bulge + r.capDepth;
    } else {
        m.reach[0] = r.coneLength - (r.inward ? r.bulge : 0.0f);
    }
    m.count = 1;
    while (m.count < FunLevels::kMaxLevels) {
        w *= r.bandSlope;
        if (!(w > 0.0f)) break;
        // The axial distance of the level's corners, from its half width. Levels shrink by
        // bandSlope until the array is full or a measure stops being positive.
        const float k = w / t;
        const int l = m.count;
        if (m.cone) {
            const float radius = w * r.curveFactor;
            const float reach = outward ? k + r.tiltFactor * w : k;
            if (!(radius > 0.0f && reach > 0.0f)) break;
            m.radius[l] = radius;
            // The cap's middle less one radius for an outward cap, plus one for an inward cap,
            // matching level 0 above.
            m.capCentre[l] = k + m.sign * r.tiltFactor * w - m.sign * radius;
            m.reach[l] = reach;
        } else {
            const float reach = m.flat ? k : k + m.sign * r.tiltFactor * w;
            if (!(k > 0.0f && reach > 0.0f)) break;
            m.reach[l] = reach;
        }
        ++m.count;
    }
    if (m.count < 2) return false;
    // For curved cones the depth serves this thinness test and the centre point in
    // CurvedCapRadius; other samples there use crossings along their own ray.
    m.depth = (m.cone && !m.flat) ? m.radius[0] - m.radius[1] : m.reach[0] - m.reach[1];
    return m.depth >= 1.0f;
}

FunWedge::Mapping::Ray::Ray(float q)
    : slope2(1.0f + q * q), fourSlope2(4.0f * slope2), twoSlope2(2.0f * slope2), root(std::sqrt(slope2)) {}

float FunWedge::Mapping::CapCrossing(int level, const Ray& ray, bool& meets) const {
    const float n = capCentre[level], rr = radius[level];
    // Discriminant of the ray's meeting with the cap's circle; negative means the ray misses it.
    // The outward sign picks the far crossing, the inward sign the near one: centre 60, radius 40
    // and slope 0 give 100 or 20.
    const float delta = 4.0f * n * n - ray.fourSlope2 * (n * n - rr * rr);
    meets = delta >= 0.0f;
    if (!meets) return 0.0f;
    const float along = (2.0f * n + sign * std::sqrt(delta)) / ray.twoSlope2;
    return along * ray.root;
}

float FunWedge::Mapping::NewRadius(float r, float b, bool& mapped) const {
    mapped = false;
    return flat || !cone ? StraightCapRadius(r, b, mapped) : CurvedCapRadius(r, b, mapped);
}

float FunWedge::Mapping::StraightCapRadius(float r, float b, bool& mapped) const {
    const float cosB = std::cos(b);
    const float x = r * cosB;
    float gauge = x;
    if (!flat) {
        if (!(r < coneLength)) return r;
        // The axis distance of the tip of the chevron through this point. With an outward slope of
        // 0.5, a point 60 along and 10 aside lies on the chevron whose tip is at 65.
        gauge = x + sign * spikeSlope * r * std::sin(b);
    }
    // A point at or beyond level 1 is already in the outer band and stays where it is.
    if (!(gauge < reach[1])) return r;
    int n = 0;
    while (n + 1 < count && reach[n + 1] > gauge)
        ++n;
    if (n == 0) return r;
    if (!flat && !(gauge > 0.0f)) return r;
    const float inner = n + 1 < count ? reach[n + 1] : 0.0f;
    const float span = reach[n] - inner;
    float f = span > 0.0f ? (gauge - inner) / span : 0.0f;
    // Odd levels run backwards so that neighbours meet without a jump. For reaches 100, 80 and 64,
    // a gauge of 76 gives 0.75, flipped to 0.25, and lands at 85; a gauge just under 80 lands near
    // 80, joining the untouched band.
    if (n % 2 == 1) f = 1.0f - f;
    const float axial = reach[1] + f * depth;
    mapped = true;
    // Scaling the radius by the same ratio as the gauge keeps the point on its ray.
    if (!flat) return axial * r / gauge;
    return b == 0.0f || !(cosB > 0.0f) ? axial : axial / cosB;
}

float FunWedge::Mapping::CurvedCapRadius(float r, float b, bool& mapped) const {
    const float cosB = std::cos(b);
    const float x = r * cosB;
    if (!(r < coneLength)) return r;
    // The angle off the axis is at most half a wedge, so this catches the centre itself, where the
    // ray's slope would divide by zero. It takes the inner end of the deepest level.
    if (!(x > 0.0f)) {
        const int n = count - 1;
        const float f = n % 2 == 1 ? 1.0f : 0.0f;
        mapped = true;
        return reach[1] + f * depth;
    }
    const Ray q(r * std::sin(b) / x);
    // The level is the deepest of the caps ahead of the point that the ray
    // crosses beyond it: searched from the deepest cap outward, the first
    // found is that one, and the caps outside it need no crossing worked
    // out.
    int deepest = 0;
    while (deepest + 1 < count && reach[deepest] > r)
        ++deepest;
    int n = 0;
    float outer = 0.0f;
    bool innerMeets = false;
    float innerCrossing = 0.0f;
    for (int l = deepest; l >= 1; --l) {
        bool meets = false;
        const float rho = CapCrossing(l, q, meets);
        if (meets && rho > r) {
            n = l;
            outer = rho;
            break;
        }
        innerMeets = meets;
        innerCrossing = rho;
    }
    // No nested cap lies beyond the point, so it is in the outer band or outside and keeps its
    // radius.
    if (n == 0) return r;
    // Stays 0, the centre, for the innermost level or when the ray misses the next cap.
    float inner = 0.0f;
    if (n + 1 < count) {
        // The cap inside the level was crossed on the way out unless the
        // search began at the level itself.
        bool meets = innerMeets;
        float rho = innerCrossing;
        if (n == deepest) rho = CapCrossing(n + 1, q, meets);
        if (meets) inner = rho;
    }
    const float span = outer - inner;
    float f = span > 0.0f ? (r - inner) / span : 0.0f;
    if (n % 2 == 1) f = 1.0f - f;
    // The target band is also measured along this ray, between caps 1 and 0. Where the ray misses
    // one, its length on the axis stands in.
    bool meets1 = false, meets0 = false;
    float rho1 = n == 1 ? outer : CapCrossing(1, q, meets1);
    if (n != 1 && !meets1) rho1 = reach[1];
    float rho0 = CapCrossing(0, q, meets0);
    if (!meets0) rho0 = coneLength;
    mapped = true;
    return rho1 + f * (rho0 - rho1);
}

TShapeFrame::Point FunWedge::Mapping::operator()(int column, int row, float dx, float dy) const {
    const float x = float(column) + dx, y = float(row) + dy;
    const float fromCentreX = x - centre, up = centre - y;
    const float r = std::sqrt(fromCentreX * fromCentreX + up * up);
    float theta;
    if (fromCentreX == 0.0f)
        theta = up < 0.0f ? 1.5f * kPi : 0.5f * kPi;
    else {
        // The arctangent covers just the right half plane; the corrections bring the angle into 0
        // to one full turn.
        theta = std::atan(up / fromCentreX);
        if (fromCentreX < 0.0f)
            theta += kPi;
        else if (up < 0.0f)
            theta += kTwoPi;
    }
    float a = theta - first;
    if (a < 0.0f) a += kTwoPi;
    int index = 0;
    float own = 0.0f;
    // Folds the angle into a single wedge and remembers the offset: with 60-degree wedges, 130
    // gives index 2, offset 120 and 10 degrees left.
    if (a > wedge) {
        index = TruncToInt(a / wedge);
        own = float(index) * wedge;
        a -= own;
    }
    const bool odd = index % 2 != 0;
    const float b = std::fabs(a - half);
    const bool beyond = a > half;
    bool mapped = false;
    const float newRadius = NewRadius(r, b, mapped);
    const float turned = beyond ? half + b : half - b;
    float direction;
    // Replicate reads the base wedge even for points whose radius is unchanged, mirroring odd
    // wedges so their sides match: 10 degrees into an odd 60-degree wedge reads the base at 50.
    // Otherwise unmapped points return exactly as they came.
    if (replicate) {
        direction = odd ? last - turned : first + turned;
    } else {
        if (!mapped) return {x, y};
        direction = turned + own + first;
    }
    return {centre + newRadius * std::cos(direction), centre - newRadius * std::sin(direction)};
}

void FunWedge::Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) {
    if (!record) return;
    const int side = record->block.Width();
    const TShapeFrame frame = BeginBuild(source, tableMode, antialias, side, side,
                                         record->replicate ? TileAnchor::kCentre : TileAnchor::kBottomRight);
    if (!frame.Usable()) return;
    Mapping mapping;
    // Without two levels and a band of at least a pixel, the cell shows the picture unchanged.
    if (!MappingOf(mapping)) {
        FillIdentity(frame, side, side);
        return;
    }
    frame.Fill(side, side, mapping);
    CommitBuild();
}

// --- the guide overlay ---------------------------------------------------------

TPoint FunWedge::AtDistance(float distance, float angle) const {
    return At(centrePoint, angle, distance);
}

// The square, the wedge's sides from the centre in red, its outer level in
// orange, level 1 in yellow and the deeper levels in blue, and the label.
void FunWedge::DrawGuides(BrvImgUt::DibPainter& w) {
    using P = TOverlayPen;
    P::Polyline(w, P::kYellow, points, 4, true);
    P::Line(w, P::kRed, centrePoint, sideEnds[0]);
    P::Line(w, P::kRed, centrePoint, sideEnds[1]);
    if (record->flat)
        P::Line(w, P::kOrange, sideEnds[0], sideEnds[1]);
    else
        DrawOuterCap(w);
    DrawLevels(w);
    DrawLabel(w);
}

void FunWedge::DrawLevels(BrvImgUt::DibPainter& w) const {
    const float phi = record->startAngleDegrees * kDegree;
    const float h = record->halfWedgeAngle;
    const float k = record->halfWedgeTangent > 0.0f ? 1.0f / record->halfWedgeTangent : 1.0f;
    const float cosH = std::cos(h);
    float half = record->bandSlope * record->wedgeHalfWidth;
    for (int level = 1; level <= FunLevels::kMaxLevels && half > 0.0f; ++level) {
        // The corner's distance along the wedge's side: the axial distance divided by the cosine
        // of the half angle.
        const float corner = cosH > 0.0f ? k * half / cosH : k * half;
        const LevelCorners corners{AtDistance(corner, phi - h), AtDistance(corner, phi + h)};
        if (!DrawLevelCap(w, level == 1 ? TOverlayPen::kYellow : TOverlayPen::kBlue, level, half, corners))
            break;
        half *= record->bandSlope;
        // A ratio of 1 or more would not shrink the levels, so one is enough.
        if (!(record->bandSlope < 1.0f)) break;
    }
}

// The axis's distance of a level's tip (a spike's point, the middle of a
// flat cone's cap) for the level's half width.
float FunWedge::TipDistance(float half) const {
    const float k = record->halfWedgeTangent > 0.0f ? 1.0f / record->halfWedgeTangent : 1.0f;
    const float s = record->inward ? -1.0f : 1.0f;
    return s * record->tiltFactor * half + k * half;
}

QStringList FunWedge::WedgeLabel(const QString& suffix) const {
    QStringList lines;
    lines << QStringLiteral(" %1 %2 ").arg(wedgeCount).arg(Noun());
    lines << QStringLiteral(" ") + TOverlayPen::FormatSignificant(record->startAngleDegrees, 2) + suffix;
    if (record->replicate) lines << ReplicateText();
    if (extend) lines << QStringLiteral(" Extend Beyond Box  ");
    return lines;
}

// The label box lies off the wedge's axis, a right angle clockwise from it;
// its centre is a third farther from the centre point than half its width,
// so the box leaves the point where the wedge's lines meet in view.
void FunWedge::DrawLabel(BrvImgUt::DibPainter& w) const {
    const QStringList lines = WedgeLabel(QString());
    // A first pass measures the lines, because the black box must be sized and filled before the
    // text goes over it.
    int boxWidth = 0, boxHeight = 0;
    for (const QString& line : lines) {
        const TPoint size = TOverlayPen::TextSize(line);
        boxWidth = std::max(boxWidth, size.x);
        boxHeight += size.y;
    }
    boxWidth += 2;
    float direction = record->startAngleDegrees * kDegree - kQuarterTurn;
    if (direction < 0.0f) direction += kTwoPi;
    const float distance = float(TruncToInt(float(boxWidth / 2) * 1.33f));
    const int bx = centrePoint.x + TruncToInt(distance * std::cos(direction));
    const int top = centrePoint.y - TruncToInt(distance * std::sin(direction)) - boxHeight / 2;
    const int left = bx - boxWidth / 2 - 2;
    TOverlayPen::FillRect(w, {left, top - 2, left + boxWidth + 6, top - 2 + boxHeight + 6},
                          TOverlayPen::kBlack);
    int y = top;
    for (const QString& line : lines) {
        const TPoint size = TOverlayPen::TextSize(line);
        TOverlayPen::Text(w, bx - size.x / 2, y, line, TOverlayPen::kSilver);
        y += size.y;
    }
}
