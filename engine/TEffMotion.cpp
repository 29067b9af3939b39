/*
 * Computes the displacement of a wander pattern tick by tick and passes it to the view to render.
 * Starting a pattern measures the window the origin may travel in, then derives velocities and the
 * wave or circle values from that window and the current origin, so it has to precede stepping. A
 * step reads the origin back from the record, lets the pattern propose a displacement, turns and
 * zooms the effect, then scales and limits the displacement. In mode 1 the origin moves against
 * the step, so the bound tests and path formulas carry a sense factor. Adding or reordering a
 * random draw changes a seeded path.
 */
#include "engine/TEffMotion.h"

#include "engine/TEffStr.h"
#include "engine/TEffView.h"
#include "engine/TScene.h"
#include "platform/CheckedMath.h"
#include "platform/Random.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.14159265f;

// Rounded half away from zero, as an int.
std::int32_t RoundAway(float v) {
    return TruncToInt(std::round(double(v)));
}

// A random draw of 0 .. n - 1 for a count that may come from stored values.
std::int32_t Draw(std::int64_t n) {
    // The count arrives in 64 bits so that a caller can add 1 to a large speed without overflow.
    // Negative counts become 0, and the upper limit keeps the draw inside the signed range.
    return std::int32_t(Random(std::uint32_t(std::clamp<std::int64_t>(n, 0, INT32_MAX))));
}

} // namespace

// ---------------------------------------------------------------------------
// Start

void TEffMotion::SetBounds(const TEffView& view) {
    const TScene& s = *view.scene;
    // One axis of the window, where high itself is already outside. With first 0, limit 640 and
    // plane 200, low is 0, high 440, range 440 and mid 220.
    const auto axis = [](std::int64_t first, std::int64_t limit, std::int64_t plane, std::int32_t& low,
                         std::int32_t& high, std::int32_t& range, std::int32_t& mid) {
        std::int64_t lo = first, hi = limit - plane;
        std::int64_t span = hi - lo;
        if (span < kMinTravel) {
            // Half the width of the source range, not its middle: the window
            // the original pattern travelled in.
            span = kMinTravel;
            lo = (limit - first) / 2 - kMinTravel / 2;
            hi = lo + kMinTravel;
        }
        low = ClampToInt32(lo);
        high = ClampToInt32(hi);
        range = ClampToInt32(span);
        mid = ClampToInt32(span / 2 + lo);
    };
    axis(s.sourceX, s.sourceRight, wholeSource ? 0 : s.planeWidth, xMin, xMax, xRange, xMid);
    axis(s.sourceY, s.sourceBottom, wholeSource ? 0 : s.planeHeight, yMin, yMax, yRange, yMid);
}

// Needs the bounds from SetBounds. A range of 440 gives a wavelength of 110, and a half height of
// 150 gives an amplitude of 30. The lower limits of 4 and 100 also keep the later divisions away
// from zero.
void TEffMotion::SetUpWave(std::int32_t originX, std::int32_t originY, bool horizontal) {
    // The wave runs along one axis around the middle of the other; the
    // current origin lies on it.
    float a = horizontal ? float(std::int64_t(yMid) - yMin) * 0.2f : float(std::int64_t(xMax) - xMid) * 0.2f;
    a = std::max(a, 4.0f);
    float length = float(horizontal ? xRange : yRange) * 0.25f;
    length = std::max(length, 100.0f);
    amplitude = std::min(a, length);
    frequency = 2.0f * kPi / length;
    const float across =
        horizontal ? float(std::int64_t(yMid) - originY) : float(std::int64_t(xMid) - originX);
    const float along =
        horizontal ? float(std::int64_t(originX) - xMin) : float(std::int64_t(originY) - yMin);
    // An origin further from the middle than the amplitude has no point on the wave. The clamp
    // keeps asin defined and picks the crest, so the first step jumps there.
    const float t = std::clamp(across / amplitude, -1.0f, 1.0f);
    // Solved so that the sine at the current origin gives its present distance from the middle,
    // which lets the wave begin without a jump.
    phase = std::asin(t) - frequency * along;
}

void TEffMotion::SetUpCircle(std::int32_t originX, std::int32_t originY) {
    // d lies between 100 and 149. Spirals start at this radius and never grow past it, while
    // drifting circles draw a radius from 20 to d - 31.
    const std::int32_t d = (Draw(100) + 200) / 2;
    if (motionCode == kSpirals) {
        radius = d;
        largestRadius = d;
    } else {
        radius = std::min(Draw(d > 50 ? d - 50 : d) + 20, d);
    }
    // The angle from the middle to the origin, y upward.
    float angle;
    if (originX == xMid) {
        angle = originY > yMid ? 3.0f * kPi / 2.0f : kPi / 2.0f;
    } else {
        angle = std::atan(float(std::int64_t(yMid) - originY) / float(std::int64_t(originX) - xMid));
        if (originX < xMid)
            angle += kPi;
        else if (originY > yMid)
            angle += 2.0f * kPi;
    }
    phase = angle;
    // Places the centre so that the origin already lies on the circle at this angle. The y term
    // has the opposite sign because picture rows grow downward.
    centreX = ClampToInt32(std::int64_t(originX) - TruncToInt(std::cos(angle) * float(radius)));
    centreY = ClampToInt32(std::int64_t(originY) + TruncToInt(std::sin(angle) * float(radius)));
    // Only the direction of the velocity is kept, so the centre drifts one pixel a step whatever
    // the base speed is.
    dx = dx < 0 ? -1 : 1;
    dy = dy < 0 ? -1 : 1;
    // The lower limit of 5 keeps the divisor below positive. With radius 40 and dx 1, n is 20 and
    // the angular step is pi / 160.
    const std::int32_t n = std::max(TruncToInt(float(radius) * 0.5f + 0.5f) * dx, 5);
    frequency = (kPi / 4.0f) / float(2 * n);
    // A spiral begins by shrinking, since it starts at its largest radius.
    counter = -1;
}

// Draws each axis separately from 0 to the base speed, then a sign for each, so the pattern may
// run along a single axis but does not stand still.
void TEffMotion::DrawVelocity() {
    const std::int64_t speed = std::max(0, baseSpeed);
    dx = Draw(speed + 1);
    dy = Draw(speed + 1);
    if (dx == 0 && dy == 0) {
        // A standing velocity would stop the pattern; a base speed of 0 moves
        // by one pixel instead.
        const std::int32_t least = std::max(1, baseSpeed);
        if (Draw(2) != 0)
            dx = least;
        else
            dy = least;
    }
    if (Draw(2) == 0) dx = -dx;
    if (Draw(2) == 0) dy = -dy;
}

// The order matters: SetUpCircle reads motionCode, and the wave and circle set-ups read the window
// and, for circles, the signs of dx and dy drawn here.
void TEffMotion::Start(TEffView& view, std::int32_t code, std::uint8_t newMode) {
    if (!view.currentRecord) return;
    const TEffStr& record = *view.currentRecord;
    motionCode = code;
    mode = newMode;
    SetBounds(view);
    const std::int32_t speed = std::max(1, baseSpeed);
    dx = Draw(2) != 0 ? -speed : speed;
    dy = Draw(2) != 0 ? -speed : speed;
    counter = 0;
    switch (code) {
    case kHorizontalSineWave:
        SetUpWave(record.originX, record.originY, true);
        break;
    case kVerticalSineWave:
        SetUpWave(record.originX, record.originY, false);
        break;
    case kDriftingCircles:
    case kSpirals:
        SetUpCircle(record.originX, record.originY);
        break;
    case kRandomForays:
    case kRandomTravel:
        DrawVelocity();
        break;
    default:
        break;
    }
    if (code == kSwitchingRotations) {
        rotationStep = Draw(2) == 0 ? -1 : 1;
    } else if (code == kConstantRotation) {
        rotationStep = 1;
    } else {
        rotationStep = 0;
        if (randomRotations) {
            // One chance in four for each direction, and one in two for no rotation.
            const std::int32_t pick = Draw(4);
            rotationStep = pick == 0 ? -1 : (pick == 1 ? 1 : 0);
        }
    }
    zoomStep = -1;
    view.zoomLowValue = std::int16_t(Draw(24) + 24);
}

// ---------------------------------------------------------------------------
// Step

void TEffMotion::Bounce(std::int32_t origin, std::int32_t low, std::int32_t high, std::int32_t& velocity,
                        std::int32_t& step) const {
    // Bounds are tested on the origin's real movement, while the step handed back stays in the
    // renderer's sign. At origin 438 with high 440, velocity 3 and mode 0, the next place would be
    // 441, so the velocity and the step become -3. Testing the direction too lets an origin
    // already outside return without flipping again.
    const std::int64_t move = std::int64_t(Sense()) * velocity;
    const std::int64_t next = std::int64_t(origin) + move;
    if ((next < low && move < 0) || (next >= high && move > 0)) velocity = -velocity;
    // The new velocity: at a bound the origin turns back at once.
    step = velocity;
}

// Advances the angle, drifts the centre, and only then takes the point on the circle.
void TEffMotion::StepCircle(std::int32_t originX, std::int32_t originY) {
    const int sense = Sense();
    phase += float(sense) * frequency;
    // The centre drifts and turns back where the circle would leave the window.
    const auto drift = [&](std::int32_t& centre, std::int32_t& velocity, std::int32_t low,
                           std::int32_t high) {
        const std::int64_t move = std::int64_t(sense) * velocity;
        const std::int64_t next = std::int64_t(centre) + move;
        // The whole circle must fit, not only its centre. With centre 400, radius 40, high 440 and
        // a drift of 1, the edge would reach 441, so the centre goes back to 399 and the drift
        // reverses.
        if ((next + radius >= high && move > 0) || (next - radius < low && move < 0)) {
            frequency = -frequency;
            velocity = -velocity;
            centre = ClampToInt32(std::int64_t(centre) - move);
        } else {
            centre = ClampToInt32(next);
        }
    };
    drift(centreX, dx, xMin, xMax);
    drift(centreY, dy, yMin, yMax);
    // Angular steps are far below a full turn, so one correction is enough. It keeps the angle
    // small, where a float still resolves the steps.
    if (phase > 2.0f * kPi)
        phase -= 2.0f * kPi;
    else if (phase < 0.0f)
        phase += 2.0f * kPi;
    const std::int64_t newX = std::int64_t(centreX) + TruncToInt(std::cos(phase) * float(radius));
    const std::int64_t newY = std::int64_t(centreY) - TruncToInt(std::sin(phase) * float(radius));
    // Measured from the record's actual origin, so rounding errors do not build up from step to
    // step.
    stepX = ClampToInt32((newX - originX) * sense);
    stepY = ClampToInt32((newY - originY) * sense);
}

// Goes straight until either axis would leave the window, then draws a new velocity for both.
void TEffMotion::StepTravel(std::int32_t originX, std::int32_t originY) {
    const int sense = Sense();
    const auto crosses = [&](std::int32_t origin, std::int32_t velocity, std::int32_t low,
                             std::int32_t high) {
        const std::int64_t move = std::int64_t(sense) * velocity;
        const std::int64_t next = std::int64_t(origin) + move;
        return (next < low && move < 0) || (next >= high && move > 0);
    };
    if (crosses(originX, dx, xMin, xMax) || crosses(originY, dy, yMin, yMax)) {
        DrawVelocity();
        // The new velocity may still point outward, so the offending axis is turned inward.
        if (crosses(originX, dx, xMin, xMax)) dx = -dx;
        if (crosses(originY, dy, yMin, yMax)) dy = -dy;
    }
    stepX = dx;
    stepY = dy;
}

void TEffMotion::StepRotation(TEffView& view) {
    if (rotationStep == 0) return;
    // Reverses on average once in 88 steps. Constant rotation skips the draw altogether.
    if (motionCode != kConstantRotation && Draw(88) == 0) rotationStep = std::int16_t(-rotationStep);
    // -1 becomes 359 and 360 becomes 0.
    const int angle = ((int(view.scene->rotation) + rotationStep) % 360 + 360) % 360;
    view.SetRotation(std::int16_t(angle));
}

// Moves the zoom one percent a step between the view's low and high values. At a low value of 24
// the step turns to 1 and the view receives 0.25.
void TEffMotion::StepZoom(TEffView& view) {
    if (!randomZoom && motionCode != kZoomOnly) return;
    const int percent = view.scene->zoomPercent;
    if (zoomStep > 0 && percent >= view.zoomHighValue)
        zoomStep = std::int16_t(-zoomStep);
    else if (zoomStep < 0 && percent <= view.zoomLowValue)
        zoomStep = std::int16_t(-zoomStep);
    view.SetZoom(true, float(percent + zoomStep) / 100.0f);
}

void TEffMotion::ScaleSteps() {
    if (!stepScale || stepScaleFactor == 1.0f) return;
    const auto scale = [this](std::int32_t v) {
        const float scaled = float(v) * stepScaleFactor;
        // Rounds away from zero so that slow movement survives a small factor: 1 at 0.5 gives
        // 1.499 and stays 1. A step of 0 stays 0.
        return v > 0 ? TruncToInt(scaled + 0.999f) : TruncToInt(scaled - 0.999f);
    };
    stepX = scale(stepX);
    stepY = scale(stepY);
}

void TEffMotion::Step(TEffView& view, BrvImgUt::TDibImg* frame, std::int16_t colorStep) {
    if (!view.currentRecord) return;
    const std::int32_t originX = view.currentRecord->originX, originY = view.currentRecord->originY;
    const int sense = Sense();
    const std::int32_t code = motionCode;
    stepX = stepY = 0;

    // Start has drawn the first velocity, so the redraw comes after 34 completed steps.
    if (code == kRandomForays && counter >= kForayLength) {
        DrawVelocity();
        counter = 0;
    }
    // For the sine waves this moves along the axis. It must run before the switch below, which
    // uses the velocity after any turn.
    if (code == kHorizontalBounce || code == kDiagonalBounce || code == kHorizontalSineWave ||
        code == kRandomForays)
        Bounce(originX, xMin, xMax, dx, stepX);
    if (code == kVerticalBounce || code == kDiagonalBounce || code == kVerticalSineWave ||
        code == kRandomForays)
        Bounce(originY, yMin, yMax, dy, stepY);
    switch (code) {
    case kHorizontalSineWave: {
        // The new origin y is yMid - g at the new x.
        const float along = float(std::int64_t(sense) * dx + originX - xMin);
        const std::int32_t g = RoundAway(amplitude * std::sin(frequency * along + phase));
        // With yMid 150, originY 140 and g 20 the target is 130, so the step is -10, or 10 in mode
        // 1.
        stepY = ClampToInt32((std::int64_t(yMid) - originY - g) * sense);
        break;
    }
    case kVerticalSineWave: {
        const float along = float(std::int64_t(sense) * dy + originY - yMin);
        const std::int32_t g = RoundAway(amplitude * std::sin(frequency * along + phase));
        stepX = ClampToInt32((std::int64_t(xMid) - originX - g) * sense);
        break;
    }
    case kSpirals: {
        // The radius changes by one a step and turns at 4 and at largestRadius. The angular step
        // is then renewed before StepCircle uses both: growing at radius 60, n is 30 and the angle
        // pi / 120.
        radius += counter;
        if (radius < 5 || radius >= largestRadius) counter = -counter;
        const std::int32_t n = std::max(TruncToInt(float(radius) * 0.5f + 0.5f) * counter, 5);
        frequency = (kPi / 2.0f) / float(2 * n);
        StepCircle(originX, originY);
        break;
    }
    case kDriftingCircles:
        StepCircle(originX, originY);
        break;
    case kRandomForays:
        ++counter;
        break;
    case kRandomTravel:
        StepTravel(originX, originY);
        break;
    default:
        break;
    }
    StepRotation(view);
    StepZoom(view);
    ScaleSteps();
    // Comes after the scaling, so the limit holds for the final step. Wave and circle patterns
    // make up the distance cut off here later, because they aim from the actual origin.
    if (mode == 2) {
        stepX = std::clamp(stepX, -2, 2);
        stepY = std::clamp(stepY, -2, 2);
    }
    view.RenderEffect(stepX, stepY, frame, mode, colorStep);
}
