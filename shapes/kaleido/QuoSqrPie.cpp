/*
 * Lays out, draws and renders a kaleidoscope of equal wedges around the centre of a square cell,
 * or of the diamond inscribed in it. Layout normalises the side, wedge and start angle, writes
 * them back to the block, and derives the corners, circle and wedge ends that DrawOverlay draws.
 * Randomize picks new values and ends in Layout. Build reads the block again and hands a Fold made
 * from it to QuoTableFill, between BeginBuild and CommitBuild.
 */
#include "shapes/kaleido/QuoSqrPie.h"

#include "engine/TEngine.h"
#include "engine/TQuoStr.h"
#include "imagelib/DibPainter.h"
#include "platform/Random.h"
#include "platform/UiStyle.h"

#include <QFont>
#include <QFontMetrics>
#include <QString>

#include <algorithm>

namespace {
constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.29578f;
constexpr int kMaxStartAngle = 35999;

// At least 20, and even.
int SquareSide(int side) {
    side = std::max(side, 20);
    return side - side % 2;
}

QFont LabelFont() {
    QFont font("DejaVu Sans");
    font.setStyleHint(QFont::SansSerif);
    // Qt accepts only pixel sizes above zero, hence the lower limit of 1.
    font.setPixelSize(std::max(1, UiFontHeight));
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

// Text whose top-left corner is (x, y), in the painter's logical
// coordinates, with no background.
void DrawLabel(BrvImgUt::DibPainter& w, int x, int y, const QString& text, const QFont& font) {
    if (!w.IsActive()) return;
    QPainter& painter = w.Painter();
    const QFontMetrics metrics(font);
    painter.save();
    // Glyphs are areas: the flip puts logical y onto height - y.
    painter.setTransform(QTransform(1, 0, 0, -1, 0, painter.device()->height()));
    painter.setFont(font);
    painter.setPen(QColor(192, 192, 192));
    // drawText places the baseline, so the ascent is added to make y the top of the text.
    painter.drawText(QPointF(x, y + metrics.ascent()), text);
    painter.restore();
}
} // namespace

QuoSqrPie::QuoSqrPie(TEngine* engine, TEffView* view) : QuoSqrPie(engine, view, false) {}

QuoSqrPie::QuoSqrPie(TEngine* engine, TEffView* view, bool diamondCell)
    : TQuoObj(engine, view), diamond(diamondCell) {}

// A petal is two wedges, so the count is 360 degrees over twice the wedge, rounded: 50 degrees
// gives 3.6 + 0.5, so 4. The wedge must not be 0, which Layout ensures through SaneWedge.
int QuoSqrPie::PetalsOf(float wedge) {
    const int petals = TruncToInt(180.0f / (wedge * kRadToDeg) + 0.5f);
    return std::clamp(petals, 3, kMaxPetals);
}

void QuoSqrPie::Layout() {
    if (!record) return;
    int side = record->block.Width();
    bool fit = false;
    if (BeginFirstLayout(fit)) {
        if (fit) side = std::min(FitWidth(), FitHeight());
        side = SquareSide(side);
        CentreIfRequested(side, side);
    }
    // Later layouts skip the branch above, so the side is normalised here as well; doing it twice
    // changes nothing.
    side = SquareSide(side);
    record->block.SetWidth(side);

    // The petals must fill the circle exactly, so the wedge becomes 180
    // degrees over a whole number of petals.
    const float wedge = std::min(SaneWedge(record->block.WedgeAngle()), kMaxWedge);
    petalCount = PetalsOf(wedge);
    // The adjusted wedge goes back into the block because Build folds by the stored value: 50
    // degrees becomes 45, two wedges for each of 4 petals.
    record->block.SetWedgeAngle((180.0f / float(petalCount)) * kDegToRad);
    // The block holds the start in hundredths of a degree, the record in degrees; the cap keeps it
    // below a full turn.
    const int start = std::min<int>(record->block.StartAngle(), kMaxStartAngle);
    record->block.SetStartAngle(start);
    record->pieStartAngle = float(start) / 100.0f;

    const int x = record->originX, y = record->originY, half = side / 2;
    if (diamond) {
        corners[0] = {x, y + half};
        corners[1] = {x + half, y};
        corners[2] = {x + side, y + half};
        corners[3] = {x + half, y + side};
    } else {
        SetSquareCorners(side);
    }
    UpdateOutside(side, side);
    // The circle that touches the diamond's edges has radius half / sqrt(2): side 200 gives 71,
    // where the plain square gets 100.
    radius = diamond ? TruncToInt(float(half) / float(std::sqrt(2.0)) + 0.5f) : half;
    centre = {x + half, y + half};
    const float a = record->pieStartAngle * kDegToRad;
    const float b = a + record->block.WedgeAngle();
    // Angles run counterclockwise while y grows downwards, hence the negated sine.
    firstSideEnd = {centre.x + TruncToInt(std::cos(a) * float(radius)),
                    centre.y + TruncToInt(std::sin(-a) * float(radius))};
    secondSideEnd = {centre.x + TruncToInt(std::cos(b) * float(radius)),
                     centre.y + TruncToInt(std::sin(-b) * float(radius))};
    if (diamond) SetLatticeLetter('d');
}

void QuoSqrPie::Randomize() {
    if (!record || !engine) return;
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    engine->RandomEffectRect(x, y, width, height, false, false);
    record->originX = record->positionX = x;
    record->originY = record->positionY = y;
    record->offsetX = record->offsetY = 0;
    record->block.SetWidth(width);
    int petals = 4 + int(Random(30));
    // Halving the counts above 20 turns 21 to 33 into 10 to 16, so the result stays within 4 to 20
    // and the middle counts come up more often.
    if (petals > 20) petals /= 2;
    const float wedge = (180.0f / float(petals)) * kDegToRad;
    record->block.SetWedgeAngle(wedge);
    static constexpr float kQuarterStarts[4] = {0.0f, 90.0f, 180.0f, 270.0f};
    // One time in five the start is a free whole degree, otherwise one of the quarter turns.
    const std::uint32_t k = Random(5);
    float start = k == 0 ? float(Random(360)) : kQuarterStarts[k - 1];
    // Half the time the start moves back by one wedge, so that the second side lies on the chosen
    // angle instead of the first: 0 with a 45-degree wedge becomes 315.
    if (Random(2) == 1) {
        start -= wedge * kRadToDeg;
        if (start < 0.0f) start += 360.0f;
    }
    record->block.SetStartAngle(TruncToInt(start * 100.0f + 0.5f));
    Layout();
}

void QuoSqrPie::DrawOverlay(BrvImgUt::DibPainter& w) {
    if (!record) return;
    const QString petalLabel = QStringLiteral(" %1 Petals ").arg(petalCount);
    const QString angleLabel =
        QStringLiteral(" %1").arg(double(record->pieStartAngle), 0, 'f', 2) + QChar(0x00B0);
    DrawCornerOutline(w, 4);
    Line(w, kRed, centre, firstSideEnd);
    Line(w, kRed, centre, secondSideEnd);
    Line(w, kBlue, secondSideEnd, firstSideEnd);
    // The direction mark points away from the first side.
    const float a = record->pieStartAngle * kDegToRad;
    // markEnd is set here and not in Layout, so MarkEnd() matches the current angle only after the
    // overlay has been drawn.
    markEnd = {centre.x - TruncToInt(50.0f * std::cos(a)), centre.y + TruncToInt(50.0f * std::sin(a))};
    Line(w, kGreen, centre, markEnd);
    DrawLabels(w, a, petalLabel, angleLabel);
    DrawOutsideNotice(w);
}

// The two labels in a black box a quarter turn clockwise of the first side.
void QuoSqrPie::DrawLabels(BrvImgUt::DibPainter& w, float startRadians, const QString& petalLabel,
                           const QString& angleLabel) {
    float b = startRadians - 1.5707964f;
    if (b < 0.0f) b += Fold::kTwoPi;
    const QFont font = LabelFont();
    const QFontMetrics metrics(font);
    const int w1 = metrics.horizontalAdvance(angleLabel), h1 = metrics.height();
    const int w2 = metrics.horizontalAdvance(petalLabel), h2 = metrics.height();
    const int boxWidth = std::max(w1, w2), boxHeight = h1 + h2;
    // The box centre sits one box width, rounded down to even, from the cell centre.
    const int d = 2 * (boxWidth / 2);
    const int lx = centre.x + TruncToInt(std::cos(b) * float(d));
    // ly is the top of the text, so half the box height comes off to centre the box on its
    // direction.
    const int ly = centre.y + TruncToInt(std::sin(-b) * float(d)) - boxHeight / 2;
    const int left = lx - boxWidth / 2 - 2, top = ly - 2;
    w.FillRect(left, top, left + boxWidth + 4, top + boxHeight + 4, RGB(0, 0, 0));
    DrawLabel(w, lx - w2 / 2, ly, petalLabel, font);
    DrawLabel(w, lx - w1 / 2, ly + h2, angleLabel, font);
}

void QuoSqrPie::Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) {
    if (!record) return;
    const int side = record->block.Width();
    // Taken from the block, as Layout leaves them: a record rebuilt without
    // a new layout still folds the way it was shown.
    const float wedge = SaneWedge(record->block.WedgeAngle());
    const float start = float(std::min<int>(record->block.StartAngle(), kMaxStartAngle)) / 100.0f;
    record->pieStartAngle = start;
    const TShapeFrame frame = BeginBuild(source, tableMode, antialias, side, side, TileAnchor::kCentre, -1);
    // Without tables there is nothing to fill, and CommitBuild must not be reached either.
    if (!frame.tables) return;
    // With skipNegative false, samples left of or above the cell are folded too, unlike in the
    // triangle stars.
    QuoTableFill::Fill(*frame.tables, frame.offX, frame.offY, frame.samples, false,
                       Fold(side, wedge, start, diamond));
    CommitBuild();
}
