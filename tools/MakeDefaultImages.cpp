// Draws the pictures a fresh install shows: 1920 x 1080 JPEGs with rich
// colour and detail at every scale, so that folded by a kaleidoscope or a
// mirror they give patterns rather than flat blocks. Everything comes from
// one seeded generator of our own, so the same source makes the same
// pictures. Built and run by tools/make-default-images.sh.
//
//   MakeDefaultImages <output folder> [quality]
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// Paints eight 1920 x 1080 pictures and saves each as a JPEG in the folder named on the command
// line. main walks a table of painter functions, calling each with its own seed and saving the
// image it returns. Some painters compute the colour of every pixel through Shade, while others
// lay a ground and then stamp hundreds of overlapping shapes with QPainter, later shapes covering
// earlier ones. Rng supplies positions, sizes and colours, and each draw advances its state, so
// adding, removing or reordering a draw changes everything drawn after it. Noise holds only its
// seed and gives the same value for the same point however often it is asked.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr double kPi = 3.14159265358979323846;

// xorshift: the same numbers on every machine.
class Rng {
  public:
    // A state of 0 would stay 0 for ever under the shifts and xors of Next. The + 1 keeps seed 0
    // away from that, starting it at 1.
    explicit Rng(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint64_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    // Dropping 11 bits leaves 53, as many as a double holds exactly, so the result lies in 0 up to
    // but not including 1.
    double Unit() { return double(Next() >> 11) / double(1ull << 53); }
    double Range(double lo, double hi) { return lo + (hi - lo) * Unit(); }
    // n must be above 0, since the remainder by 0 is undefined. Callers that index a table pass
    // its length as a literal, so the two must be changed together.
    int Below(int n) { return int(Next() % std::uint64_t(n)); }

  private:
    std::uint64_t state_;
};

// Smooth value noise on an integer lattice, and its fractal sum.
class Noise {
  public:
    explicit Noise(std::uint32_t seed) : seed_(seed) {}
    // Blends the values at the four lattice corners around the point, first along x, then along y.
    // The result stays in 0..1 because the corners and both weights do.
    double At(double x, double y) const {
        // floor, not a plain cast to int, keeps cells even below zero: -0.3 belongs to cell -1
        // with fraction 0.7, where a cast would give cell 0 and a negative fraction.
        const double fx = std::floor(x), fy = std::floor(y);
        const int ix = int(fx), iy = int(fy);
        const double tx = Smooth(x - fx), ty = Smooth(y - fy);
        const double a = Lattice(ix, iy), b = Lattice(ix + 1, iy);
        const double c = Lattice(ix, iy + 1), d = Lattice(ix + 1, iy + 1);
        return (a + (b - a) * tx) * (1 - ty) + (c + (d - c) * tx) * ty;
    }
    // Amplitudes halve from 0.5, so the sum stays below 1: at most 0.9375 for 4 octaves. Values
    // gather a little under 0.5, which is why callers subtract 0.5 to get a swing to both sides.
    double Fractal(double x, double y, int octaves) const {
        double sum = 0, amplitude = 0.5, scale = 1;
        for (int i = 0; i < octaves; ++i) {
            // The shift per octave and the factor 2.03 instead of 2 keep the lattices of the
            // octaves from lining up, which would show as a grid.
            sum += amplitude * At(x * scale + i * 17.3, y * scale - i * 9.1);
            amplitude *= 0.5;
            scale *= 2.03;
        }
        return sum;
    }

  private:
    // The slope is 0 at t = 0 and t = 1, so neighbouring cells join without a visible crease.
    static double Smooth(double t) { return t * t * (3 - 2 * t); }
    double Lattice(int x, int y) const {
        // Unsigned arithmetic wraps by definition, so negative coordinates and overflowing
        // products are well defined here, as they would not be with int.
        std::uint32_t h = std::uint32_t(x) * 374761393u + std::uint32_t(y) * 668265263u + seed_ * 2246822519u;
        h = (h ^ (h >> 13)) * 1274126177u;
        h ^= h >> 16;
        return double(h & 0xffffff) / double(0xffffff);
    }
    std::uint32_t seed_;
};

QColor Hsv(double hue, double saturation, double value, double alpha = 1.0) {
    // fmod keeps the sign of its input, hence the second step: a hue of -5 becomes 355. Callers
    // can therefore add and subtract hue offsets freely.
    hue = std::fmod(hue, 360.0);
    if (hue < 0) hue += 360.0;
    return QColor::fromHsvF(float(hue / 360.0), float(std::clamp(saturation, 0.0, 1.0)),
                            float(std::clamp(value, 0.0, 1.0)), float(std::clamp(alpha, 0.0, 1.0)));
}

// Fills every pixel from a function of its position giving r, g, b in 0..1.
void Shade(QImage& image, const std::function<void(double, double, double&, double&, double&)>& f) {
    for (int y = 0; y < image.height(); ++y) {
        // Each pixel is written as one 32-bit QRgb, so the image must have a 32-bit format such as
        // the RGB32 of NewImage.
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            double r = 0, g = 0, b = 0;
            f(x, y, r, g, b);
            // Clamping lets painters overshoot 0..1 without wrapping round in a byte. Adding 0.5
            // rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
            row[x] = qRgb(int(std::clamp(r, 0.0, 1.0) * 255 + 0.5), int(std::clamp(g, 0.0, 1.0) * 255 + 0.5),
                          int(std::clamp(b, 0.0, 1.0) * 255 + 0.5));
        }
    }
}

QImage NewImage() {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::black);
    return image;
}

// A ground of fractal noise n: each channel base + gain * n, the noise
// sampled in cells of scale pixels.
struct Ground {
    double scale;
    int octaves;
    double base[3], gain[3];
};

QImage NoiseGround(std::uint64_t seed, const Ground& ground) {
    QImage image = NewImage();
    // Noise takes a 32-bit seed, so only the low 32 bits of the 64-bit one count.
    Noise noise(seed);
    Shade(image, [&](double x, double y, double& r, double& g, double& b) {
        const double n = noise.Fractal(x / ground.scale, y / ground.scale, ground.octaves);
        r = ground.base[0] + ground.gain[0] * n;
        g = ground.base[1] + ground.gain[1] * n;
        b = ground.base[2] + ground.gain[2] * n;
    });
    return image;
}

// A glass bead: a saturated ball lit from the upper left, a rim of darker
// colour, a sharp highlight and a soft glow of light through it.
void DrawBead(QPainter& p, QPointF c, double r, QColor color) {
    // The gradient's centre sits about 0.5 r up and left of the ball's. The near rim is then at
    // 0.505 / 1.35 = 0.37 of the gradient and still bright, while the far rim, 1.495 r away, lies
    // past its end and keeps the darkest colour.
    QRadialGradient body(c + QPointF(-r * 0.35, -r * 0.35), r * 1.35);
    body.setColorAt(0.0, color.lighter(170));
    body.setColorAt(0.45, color);
    body.setColorAt(0.9, color.darker(260));
    body.setColorAt(1.0, color.darker(400));
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    p.drawEllipse(c, r, r);
    QRadialGradient glow(c + QPointF(r * 0.3, r * 0.35), r * 0.6);
    QColor inner = color.lighter(150);
    inner.setAlphaF(0.55f);
    glow.setColorAt(0, inner);
    glow.setColorAt(1, QColor(0, 0, 0, 0));
    p.setBrush(glow);
    // The glow reaches about 1.06 r from the ball's centre, so it is painted through the ball's
    // own ellipse, which cuts it off at the rim.
    p.drawEllipse(c, r, r);
    QRadialGradient spot(c + QPointF(-r * 0.4, -r * 0.42), r * 0.28);
    spot.setColorAt(0, QColor(255, 255, 255, 240));
    spot.setColorAt(1, QColor(255, 255, 255, 0));
    p.setBrush(spot);
    p.drawEllipse(c + QPointF(-r * 0.4, -r * 0.42), r * 0.28, r * 0.28);
}

// A cut gem: a polygon of facets, each lit by its own angle to the light.
void DrawGem(QPainter& p, QPointF c, double r, double hue, int sides, double turn) {
    QPolygonF outer, table;
    for (int i = 0; i < sides; ++i) {
        const double a = turn + 2 * kPi * i / sides;
        outer << c + QPointF(r * std::cos(a), r * std::sin(a));
        // The table's corners are turned by half a step, so table[i] lies between outer[i] and
        // outer[i + 1]. That lets two triangles per side fill the ring between the polygons
        // without gaps.
        table << c + QPointF(r * 0.5 * std::cos(a + kPi / sides), r * 0.5 * std::sin(a + kPi / sides));
    }
    p.setPen(QPen(Hsv(hue, 0.9, 0.25), 1.5));
    for (int i = 0; i < sides; ++i) {
        const int j = (i + 1) % sides;
        QPolygonF facet;
        facet << outer[i] << outer[j] << table[i];
        const double mid = turn + 2 * kPi * (i + 0.5) / sides;
        // The cosine peaks where mid is -135 degrees, which is the upper left because y grows
        // downwards. light runs from 0.1 on the far side to 1.0 there.
        const double light = 0.55 + 0.45 * std::cos(mid + kPi * 0.75);
        p.setBrush(Hsv(hue + 12 * std::sin(mid * 3), 0.85, 0.35 + 0.6 * light));
        p.drawPolygon(facet);
        QPolygonF facet2;
        facet2 << outer[j] << table[j] << table[i];
        // The inner triangles use 1 - light, so they are dark where the outer ones are bright, and
        // the two rows of facets stand apart.
        p.setBrush(Hsv(hue - 10, 0.75, 0.3 + 0.5 * (1 - light)));
        p.drawPolygon(facet2);
    }
    QLinearGradient top(c - QPointF(r * 0.5, r * 0.5), c + QPointF(r * 0.5, r * 0.5));
    top.setColorAt(0, Hsv(hue, 0.4, 1.0));
    top.setColorAt(1, Hsv(hue, 0.95, 0.55));
    p.setBrush(top);
    p.drawPolygon(table);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawEllipse(c + QPointF(-r * 0.2, -r * 0.25), r * 0.09, r * 0.05);
}

QImage Beads(std::uint64_t seed) {
    QImage image = NoiseGround(seed, {90, 5, {0.10, 0.05, 0.16}, {0.10, 0.06, 0.14}});
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    Rng rng(seed);
    static const double kHues[] = {0, 25, 48, 120, 160, 200, 225, 275, 310, 340};
    // Drawing order is depth: the first 300 beads are large and end up at the back, and smaller
    // ones pile on top. Gems, about one in seven, take their size from one range throughout.
    for (int i = 0; i < 1500; ++i) {
        // Centres may fall outside the picture, so that shapes are cut by the border instead of
        // thinning out towards it.
        const QPointF c(rng.Range(-40, kWidth + 40), rng.Range(-40, kHeight + 40));
        const double hue = kHues[rng.Below(10)] + rng.Range(-10, 10);
        if (rng.Below(7) == 0) {
            DrawGem(p, c, rng.Range(22, 70), hue, 6 + 2 * rng.Below(3), rng.Range(0, kPi));
        } else {
            const double r = i < 300 ? rng.Range(30, 60) : rng.Range(9, 34);
            DrawBead(p, c, r, Hsv(hue, rng.Range(0.7, 1.0), rng.Range(0.6, 1.0)));
        }
    }
    return image;
}

// Draws a full-size ring of petals, then a ring at 0.62 of the size turned by half a petal so that
// it shows in the gaps. turn is in radians. rng is the caller's own generator, and each petal
// takes one number from it, so the petal count shifts all later flowers.
void DrawFlower(QPainter& p, QPointF c, double r, double hue, int petals, double turn, Rng& rng) {
    for (int layer = 0; layer < 2; ++layer) {
        const double lr = r * (layer == 0 ? 1.0 : 0.62);
        const double offset = layer == 0 ? 0 : kPi / petals;
        for (int i = 0; i < petals; ++i) {
            const double a = turn + offset + 2 * kPi * i / petals;
            p.save();
            // Each petal is built along the x axis from the origin and put in place by the
            // transform. Without the save and restore around it, the shifts and turns would add up
            // from petal to petal.
            p.translate(c);
            p.rotate(a * 180 / kPi);
            QPainterPath petal;
            petal.moveTo(0, 0);
            petal.cubicTo(lr * 0.3, -lr * 0.32, lr * 0.85, -lr * 0.28, lr, 0);
            petal.cubicTo(lr * 0.85, lr * 0.28, lr * 0.3, lr * 0.32, 0, 0);
            QLinearGradient shade(0, 0, lr, 0);
            shade.setColorAt(0, Hsv(hue + 30, 0.95, 0.35 + 0.2 * layer));
            shade.setColorAt(0.55, Hsv(hue, 0.8 - 0.2 * layer, 0.95));
            shade.setColorAt(1, Hsv(hue - 15, 0.45, 1.0));
            p.setPen(QPen(Hsv(hue + 20, 0.9, 0.3, 0.6), 1.2));
            p.setBrush(shade);
            p.drawPath(petal);
            p.setPen(QPen(Hsv(hue + 25, 0.9, 0.5, 0.5), 1.0));
            p.drawLine(QPointF(lr * 0.1, 0), QPointF(lr * 0.8, rng.Range(-2, 2)));
            p.restore();
        }
    }
    QRadialGradient heart(c, r * 0.22);
    heart.setColorAt(0, Hsv(55, 0.9, 1.0));
    heart.setColorAt(0.7, Hsv(35, 1.0, 0.75));
    heart.setColorAt(1, Hsv(20, 1.0, 0.35));
    p.setPen(Qt::NoPen);
    p.setBrush(heart);
    p.drawEllipse(c, r * 0.2, r * 0.2);
    for (int i = 0; i < 14; ++i) {
        const double a = 2 * kPi * i / 14 + turn;
        p.setBrush(Hsv(40, 0.9, 0.3));
        p.drawEllipse(c + QPointF(r * 0.13 * std::cos(a), r * 0.13 * std::sin(a)), r * 0.025, r * 0.025);
    }
}

QImage Petals(std::uint64_t seed) {
    QImage image = NoiseGround(seed, {140, 5, {0.05, 0.18, 0.08}, {0.08, 0.3, 0.1}});
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    Rng rng(seed);
    static const double kHues[] = {350, 330, 300, 275, 20, 40, 5, 315};
    for (int i = 0; i < 230; ++i) {
        const QPointF c(rng.Range(-60, kWidth + 60), rng.Range(-60, kHeight + 60));
        // The first 60 flowers are the large ones and form the back layer, so little of the ground
        // is left bare.
        const double r = i < 60 ? rng.Range(110, 190) : rng.Range(40, 120);
        DrawFlower(p, c, r, kHues[rng.Below(8)] + rng.Range(-8, 8), 5 + rng.Below(4), rng.Range(0, kPi), rng);
    }
    return image;
}

// Scatters 520 points and gives each pixel to the nearest, which cuts the picture into panes. The
// gap between the nearest and second nearest distance tells how close the pixel is to a border,
// and there the lead is drawn.
QImage StainedGlass(std::uint64_t seed) {
    Rng rng(seed);
    struct Cell {
        double x, y;
        double hue, saturation, value;
    };
    std::vector<Cell> cells;
    static const double kHues[] = {0, 30, 50, 130, 200, 220, 260, 290, 330};
    for (int i = 0; i < 520; ++i)
        cells.push_back({rng.Range(-20, kWidth + 20), rng.Range(-20, kHeight + 20), kHues[rng.Below(9)],
                         rng.Range(0.65, 1.0), rng.Range(0.55, 0.95)});
    // Buckets of cells, so each pixel looks only at its neighbourhood.
    constexpr int kBucket = 120;
    // This makes 18 by 11 buckets. Adding kBucket before dividing makes column 0 and row 0 hold
    // the points left of and above the picture, and keeps the value positive so that the cast
    // rounds down.
    const int bx = kWidth / kBucket + 2, by = kHeight / kBucket + 2;
    std::vector<std::vector<int>> buckets(std::size_t(bx * by));
    for (int i = 0; i < int(cells.size()); ++i) {
        const int cx = std::clamp(int((cells[i].x + kBucket) / kBucket), 0, bx - 1);
        const int cy = std::clamp(int((cells[i].y + kBucket) / kBucket), 0, by - 1);
        buckets[std::size_t(cy * bx + cx)].push_back(i);
    }
    Noise glass(seed + 1);
    QImage image = NewImage();
    Shade(image, [&](double x, double y, double& r, double& g, double& b) {
        // A little wobble in the leading, as in hand-cut glass.
        const double wx = x + 9 * (glass.At(x / 60, y / 60) - 0.5);
        // Sampling 40 cells further along the same noise gives y a wobble unrelated to that of x;
        // each moves the pixel by at most 4.5.
        const double wy = y + 9 * (glass.At(x / 60 + 40, y / 60) - 0.5);
        double best = 1e18, second = 1e18;
        int bestIndex = 0;
        const int cx = int((wx + kBucket) / kBucket), cy = int((wy + kBucket) / kBucket);
        // Two buckets to each side cover every point within 240 pixels. Should none be found, both
        // distances stay 1e18, edge becomes 0 and the pixel turns to lead.
        for (int j = std::max(cy - 2, 0); j <= std::min(cy + 2, by - 1); ++j)
            for (int i = std::max(cx - 2, 0); i <= std::min(cx + 2, bx - 1); ++i)
                for (int k : buckets[std::size_t(j * bx + i)]) {
                    const double d = std::hypot(wx - cells[k].x, wy - cells[k].y);
                    if (d < best) {
                        // The old nearest must move down to second before best is overwritten, or
                        // edge would be measured against the wrong point.
                        second = best;
                        best = d;
                        bestIndex = k;
                    } else if (d < second) {
                        second = d;
                    }
                }
        // It is 0 on the border between two panes and, on the line joining their points, grows by
        // 2 for each pixel away from it.
        const double edge = second - best;
        const Cell& c = cells[std::size_t(bestIndex)];
        // Adding the index shifts the noise for each pane, so streaks break off at the lead
        // instead of running through from one pane to the next.
        const double streak = glass.Fractal(x / 25 + bestIndex, y / 25, 4);
        // Panes are brightest at their point and fall off outwards: leaving the streaks aside, 1.0
        // at distance 0 and about 0.72 at distance 70.
        const double light = 0.55 + 0.45 * std::exp(-best / 70) + 0.25 * (streak - 0.5);
        QColor color = Hsv(c.hue + 20 * (streak - 0.5), c.saturation, c.value * light);
        // Lead is solid below 5 and blends to glass by 7, so edge 6 gives half of each, which
        // smooths the line. The rim factor then darkens the glass slightly up to 9.
        double lead = edge < 5 ? 0.0 : edge < 7 ? (edge - 5) / 2 : 1.0;
        const double rim = edge < 9 ? 0.6 + 0.4 * edge / 9 : 1.0;
        r = color.redF() * lead * rim + (1 - lead) * 0.07;
        g = color.greenF() * lead * rim + (1 - lead) * 0.06;
        b = color.blueF() * lead * rim + (1 - lead) * 0.05;
    });
    return image;
}

// Marbled paper: bands of colour dragged by swirling combs.
QImage Marbled(std::uint64_t seed) {
    Noise warp(seed), warp2(seed + 7);
    static const double kPalette[][3] = {{0.78, 0.13, 0.20}, {0.96, 0.78, 0.25}, {0.10, 0.25, 0.55},
                                         {0.93, 0.92, 0.85}, {0.10, 0.45, 0.42}, {0.55, 0.15, 0.45},
                                         {0.98, 0.50, 0.15}, {0.15, 0.12, 0.30}};
    QImage image = NewImage();
    Shade(image, [&](double x, double y, double& r, double& g, double& b) {
        double u = x / 300, v = y / 300;
        // Each pass samples the noise at the point already moved by the passes before, which is
        // what curls the bands into swirls. One pass moves a point by at most 0.45 units, or 135
        // pixels, along each axis.
        for (int i = 0; i < 3; ++i) {
            const double du = warp.Fractal(u * 1.3 + 5 * i, v * 1.3, 4) - 0.5;
            const double dv = warp2.Fractal(u * 1.3, v * 1.3 + 5 * i, 4) - 0.5;
            u += 0.9 * du;
            v += 0.9 * dv;
        }
        const double comb = std::sin(u * 14 + 1.8 * std::sin(v * 9));
        const double t = 6 * (v + 0.12 * comb) + 0.35 * std::sin(u * 40);
        // Wraps t into the 8 palette rows, also below zero: t = -0.5 gives 7.5, which blends the
        // last row into the first. The 8 here and in the next line must match the length of
        // kPalette.
        const double f = t - std::floor(t / 8) * 8;
        const int i0 = int(f) % 8, i1 = (i0 + 1) % 8;
        double w = f - std::floor(f);
        // The outer 15% at each end of a band stay flat colour and only the middle blends. For
        // example, 0.325 becomes 0.25 here and about 0.16 after the smoothing step.
        w = std::clamp((w - 0.15) / 0.7, 0.0, 1.0);
        w = w * w * (3 - 2 * w);
        // The high power leaves only thin peaks of the sine, three per unit of t. Subtracting them
        // can push a channel below 0, which Shade clamps.
        const double vein = std::pow(std::abs(std::sin(t * kPi * 3)), 40) * 0.35;
        r = kPalette[i0][0] * (1 - w) + kPalette[i1][0] * w - vein;
        g = kPalette[i0][1] * (1 - w) + kPalette[i1][1] * w - vein;
        b = kPalette[i0][2] * (1 - w) + kPalette[i1][2] * w - vein;
    });
    return image;
}

// Draws a leaf from its base at c along the x axis, then turned. turn is in degrees here, unlike
// in DrawFlower and DrawGem, which take radians.
void DrawLeaf(QPainter& p, QPointF c, double length, double turn, QColor color, Rng& rng) {
    p.save();
    p.translate(c);
    p.rotate(turn);
    const double w = length * rng.Range(0.3, 0.45);
    QPainterPath leaf;
    leaf.moveTo(0, 0);
    // Lobed sides: the maple's points, the oak's rounds, by chance.
    const int lobes = 3 + rng.Below(3);
    // The outline is one closed walk: side 0 goes from base to tip at negative y, side 1 comes
    // back from tip to base at positive y.
    for (int side = 0; side < 2; ++side) {
        const double s = side == 0 ? -1 : 1;
        for (int i = 1; i <= lobes; ++i) {
            const double t = double(i) / (lobes + 1);
            // Odd steps bulge 35% more. As side 1 counts from the tip, 3 or 5 lobes mirror each
            // other, while with 4 the long lobes of one side face the short ones of the other.
            const double bulge = w * std::sin(kPi * t) * (1.0 + 0.35 * (i % 2));
            const double x = side == 0 ? length * t : length * (1 - t);
            leaf.lineTo(x - length * 0.05, s * bulge * 0.7);
            leaf.lineTo(x, s * bulge);
        }
        leaf.lineTo(side == 0 ? length : 0, 0);
    }
    QLinearGradient shade(0, -w, length, w);
    shade.setColorAt(0, color.lighter(130));
    shade.setColorAt(0.6, color);
    shade.setColorAt(1, color.darker(170));
    p.setPen(QPen(color.darker(250), 1.5));
    p.setBrush(shade);
    p.drawPath(leaf);
    p.setPen(QPen(color.darker(190), 2.0));
    // The midrib starts 15% of the length behind the base, and that part outside the outline
    // becomes the stalk.
    p.drawLine(QPointF(-length * 0.15, 0), QPointF(length * 0.95, 0));
    p.setPen(QPen(color.darker(160), 1.0));
    for (int i = 1; i <= lobes; ++i) {
        const double t = double(i) / (lobes + 1);
        // Veins end at the same fractions of the length as the lobes and start nearer the base, so
        // they slant towards the tip.
        p.drawLine(QPointF(length * t * 0.8, 0), QPointF(length * t, -w * 0.8 * std::sin(kPi * t)));
        p.drawLine(QPointF(length * t * 0.8, 0), QPointF(length * t, w * 0.8 * std::sin(kPi * t)));
    }
    p.restore();
}

QImage AutumnLeaves(std::uint64_t seed) {
    QImage image = NoiseGround(seed, {60, 6, {0.20, 0.12, 0.06}, {0.16, 0.10, 0.05}});
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    Rng rng(seed);
    for (int i = 0; i < 650; ++i) {
        const QPointF c(rng.Range(-100, kWidth + 50), rng.Range(-100, kHeight + 50));
        const double hue = rng.Range(-5, 60);
        // Hues above 50 make up about 10 of 65, and a third of those turn green, so roughly one
        // leaf in twenty. The extra draw happens only when the first test holds.
        const QColor color = hue > 50 && rng.Below(3) == 0
                                 ? Hsv(rng.Range(70, 100), 0.8, 0.6)
                                 : Hsv(hue, rng.Range(0.75, 1.0), rng.Range(0.55, 1.0));
        DrawLeaf(p, c, i < 150 ? rng.Range(120, 220) : rng.Range(50, 130), rng.Range(0, 360), color, rng);
    }
    return image;
}

// Millefiori: cross sections of glass canes, rings and stars in rings.
QImage Millefiori(std::uint64_t seed) {
    QImage image = NewImage();
    image.fill(QColor(20, 14, 30));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    Rng rng(seed);
    for (int i = 0; i < 900; ++i) {
        const QPointF c(rng.Range(-50, kWidth + 50), rng.Range(-50, kHeight + 50));
        const double r = i < 200 ? rng.Range(45, 95) : rng.Range(14, 48);
        const double hue = rng.Range(0, 360);
        const int rings = 3 + rng.Below(4);
        p.setPen(Qt::NoPen);
        for (int k = 0; k < rings; ++k) {
            // Discs are painted from the outside in, each leaving a ring of the one before: with 4
            // rings the radii are r, 0.75 r, 0.5 r and 0.25 r.
            const double rr = r * (1 - double(k) / rings);
            p.setBrush(Hsv(hue + 55 * k, k % 2 ? 0.35 : 0.95, k % 2 ? 1.0 : 0.85));
            p.drawEllipse(c, rr, rr);
            // The star goes on the second disc before the third is drawn. There are at least 3
            // rings, and the third disc is wider than the star's notches, so only the points stay
            // visible around it.
            if (k == 1) {
                const int points = 6 + rng.Below(7);
                QPolygonF star;
                for (int s = 0; s < 2 * points; ++s) {
                    const double a = kPi * s / points;
                    const double sr = s % 2 ? rr * 0.45 : rr * 0.92;
                    star << c + QPointF(sr * std::cos(a), sr * std::sin(a));
                }
                p.setBrush(Hsv(hue + 180, 0.9, 0.9));
                p.drawPolygon(star);
            }
        }
        QRadialGradient shine(c + QPointF(-r * 0.3, -r * 0.3), r * 0.5);
        shine.setColorAt(0, QColor(255, 255, 255, 110));
        shine.setColorAt(1, QColor(255, 255, 255, 0));
        p.setBrush(shine);
        p.drawEllipse(c, r, r);
    }
    return image;
}

// Slices of citrus fruit: rind, pith, and segments full of juice cells.
QImage Citrus(std::uint64_t seed) {
    QImage image = NoiseGround(seed, {30, 4, {0.15, 0.25, 0.45}, {0.1, 0.12, 0.2}});
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    Rng rng(seed);
    static const double kHues[] = {28, 48, 85, 8, 38};
    for (int i = 0; i < 120; ++i) {
        const QPointF c(rng.Range(-80, kWidth + 80), rng.Range(-80, kHeight + 80));
        const double r = rng.Range(70, 170);
        const double hue = kHues[rng.Below(5)];
        p.setPen(Qt::NoPen);
        p.setBrush(Hsv(hue - 5, 1.0, 0.7));
        p.drawEllipse(c, r, r);
        p.setBrush(Hsv(hue, 0.15, 1.0));
        p.drawEllipse(c, r * 0.92, r * 0.92);
        const int segments = 9 + rng.Below(4);
        const double turn = rng.Range(0, kPi);
        for (int s = 0; s < segments; ++s) {
            // Taking 0.05 radians off both ends leaves a strip of pith between segments. Even with
            // 12 segments, each still spans about 0.42 radians.
            const double a0 = turn + 2 * kPi * s / segments + 0.05,
                         a1 = turn + 2 * kPi * (s + 1) / segments - 0.05;
            QPainterPath seg;
            seg.moveTo(c + QPointF(r * 0.1 * std::cos((a0 + a1) / 2), r * 0.1 * std::sin((a0 + a1) / 2)));
            const double rr = r * 0.84;
            // arcTo measures degrees anticlockwise, while the angles here run clockwise because y
            // points down, so both start and sweep are negated. It also draws the straight side
            // from the segment's inner point to the start of the arc.
            seg.arcTo(QRectF(c.x() - rr, c.y() - rr, 2 * rr, 2 * rr), -a0 * 180 / kPi,
                      -(a1 - a0) * 180 / kPi);
            seg.closeSubpath();
            QRadialGradient juice(c, rr);
            juice.setColorAt(0, Hsv(hue + 10, 0.5, 1.0));
            juice.setColorAt(1, Hsv(hue, 1.0, 0.9));
            p.setBrush(juice);
            p.drawPath(seg);
            for (int k = 0; k < 10; ++k) {
                // The range is narrowed by another 0.05 radians at each end, which keeps the
                // centres of the juice cells off the segment's sides.
                const double a = rng.Range(a0 + 0.05, a1 - 0.05), d = rng.Range(0.25, 0.8) * r;
                p.setBrush(Hsv(hue + 15, 0.3, 1.0, 0.6));
                p.drawEllipse(c + QPointF(d * std::cos(a), d * std::sin(a)), r * 0.03, r * 0.07);
            }
        }
    }
    return image;
}

// Peacock feathers: eyes of blue, bronze and green in fine barbs.
QImage Feathers(std::uint64_t seed) {
    Rng rng(seed);
    struct Eye {
        double x, y, size, turn;
    };
    std::vector<Eye> eyes;
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 9; ++i)
            eyes.push_back({(i + 0.5 * (j % 2)) * 230.0 + rng.Range(-30, 30), j * 210.0 + rng.Range(-20, 20),
                            rng.Range(70, 100), rng.Range(-0.4, 0.4)});
    Noise barbs(seed);
    QImage image = NewImage();
    Shade(image, [&](double x, double y, double& r, double& g, double& b) {
        // The nearest eye decides the colour; the barbs run towards it.
        double best = 1e18;
        // Pointers into eyes stay valid because the vector is complete before Shade starts and
        // does not grow afterwards.
        const Eye* nearest = &eyes[0];
        for (const Eye& e : eyes) {
            // Distance is counted in units of the eye's own size, with y stretched by 1.35, so the
            // colour bands are upright ovals. Squares are enough for comparing, and the root is
            // taken once at the end.
            const double dx = (x - e.x) / e.size, dy = (y - e.y) / (e.size * 1.35);
            const double d = dx * dx + dy * dy;
            if (d < best) {
                best = d;
                nearest = &e;
            }
        }
        const double d = std::sqrt(best);
        const double angle = std::atan2(y - nearest->y, x - nearest->x) + nearest->turn;
        // The factor 70 must stay a whole number: atan2 jumps by a full turn to the left of the
        // eye, and only whole waves per turn hide that seam.
        const double barb = 0.5 + 0.5 * std::sin(angle * 70 + 6 * barbs.At(x / 40, y / 40));
        double hue, sat, val;
        if (d < 0.35) {
            hue = 235, sat = 0.95, val = 0.35 + 0.2 * barb;
        } else if (d < 0.5) {
            hue = 195, sat = 0.9, val = 0.7 + 0.2 * barb;
        } else if (d < 0.68) {
            hue = 35, sat = 0.8, val = 0.55 + 0.3 * barb;
        } else if (d < 0.8) {
            hue = 130, sat = 0.85, val = 0.5 + 0.3 * barb;
        } else {
            hue = 95 + 40 * std::sin(d * 6), sat = 0.75,
            val = (0.25 + 0.4 * barb) * std::exp(-(d - 0.8) * 0.8);
        }
        const QColor c = Hsv(hue, sat, val);
        r = c.redF();
        g = c.greenF();
        b = c.blueF();
    });
    return image;
}

struct Picture {
    const char* name;
    QImage (*make)(std::uint64_t);
    std::uint64_t seed;
};

} // namespace

int main(int argc, char** argv) {
    // Comes before the arguments are read because it takes Qt's own options, such as -platform,
    // out of argc and argv. What remains has the folder in argv[1].
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder> [quality]\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    // atoi gives 0 for text that does not start with a number, and that 0 is passed on as the
    // quality.
    const int quality = argc > 2 ? std::atoi(argv[2]) : 80;
    static const Picture kPictures[] = {
        {"glass-beads", Beads, 11},          {"flower-petals", Petals, 23},
        {"stained-glass", StainedGlass, 37}, {"marbled-paper", Marbled, 41},
        {"autumn-leaves", AutumnLeaves, 53}, {"millefiori", Millefiori, 67},
        {"citrus-slices", Citrus, 71},       {"peacock-feathers", Feathers, 89},
    };
    for (const Picture& picture : kPictures) {
        const QImage image = picture.make(picture.seed);
        const std::string path = folder + "/" + picture.name + ".jpg";
        // The folder is not created here, so a missing one ends up in this branch. The run stops
        // at the first failure, and pictures already saved stay in place.
        if (!image.save(QString::fromStdString(path), "JPEG", quality)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s\n", path.c_str());
    }
    return 0;
}
