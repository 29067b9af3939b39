#pragma once
// The wander patterns of a view: the shown effect's origin travels along a
// path through the source picture, one step a tick, and the frame is
// rendered again after each step; a pattern may also turn the effect and
// make its zoom breathe. Start sets a pattern up from the current origin,
// Step computes one step and hands it to the view's RenderEffect.
//
// Every random decision goes through the program's one random source, so a
// seeded run replays the same path.
#include "imagelib/TDibImg.h"

#include <cstdint>

class TEffView;

class TEffMotion {
  public:
    enum Code : std::int32_t {
        kHorizontalBounce = 8100,
        kVerticalBounce = 8110,
        kDiagonalBounce = 8200,
        kHorizontalSineWave = 8400,
        kVerticalSineWave = 8440,
        kDriftingCircles = 8500,
        kSpirals = 8550,
        kRandomForays = 8600,
        kRandomTravel = 8800,
        kZoomOnly = 8900, // used when only tile shifting is on
        kSwitchingRotations = 8990,
        kConstantRotation = 8999,
    };
    // Every pattern travels at least this far in each direction.
    static constexpr int kMinTravel = 100;
    // Random Forays keep a velocity for this many steps.
    static constexpr int kForayLength = 34;

    // Sets the pattern up from the displayed record's origin; nothing when
    // the view shows no record.
    void Start(TEffView& view, std::int32_t code, std::uint8_t mode);
    // One step: moves, turns and zooms, then renders into frame through the
    // view's RenderEffect; nothing when the view shows no record.
    void Step(TEffView& view, BrvImgUt::TDibImg* frame, std::int16_t colorStep);

    // --- set by the owner of the view before patterns start ---
    std::int32_t baseSpeed = 1; // pixels a step
    std::uint8_t randomRotations = 0;
    std::uint8_t stepScale = 0;
    float stepScaleFactor = 1.0f;
    // The plane size is not taken off the travel window.
    std::uint8_t wholeSource = 0;
    // The zoom breathes with every pattern, not only kZoomOnly.
    std::uint8_t randomZoom = 0;

    // --- the running pattern ---
    std::int32_t motionCode = 0;
    // 0 moves the record's position, 1 its offset (the origin then moves
    // against the step), 2 both, with steps limited to -2..2.
    std::uint8_t mode = 0;
    std::int32_t dx = 0, dy = 0;
    std::int32_t xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    std::int32_t xRange = 0, yRange = 0, xMid = 0, yMid = 0;
    std::int32_t stepX = 0, stepY = 0;
    std::int32_t radius = 0, centreX = 0, centreY = 0, largestRadius = 0;
    // Radius change for spirals, step count for forays.
    std::int32_t counter = 0;
    float amplitude = 0.0f;
    float frequency = 0.0f; // sine waves; the angular step for circles
    float phase = 0.0f;     // sine waves; the angle for circles
    std::int16_t rotationStep = 0;
    std::int16_t zoomStep = -1;

  private:
    void SetBounds(const TEffView& view);
    void SetUpWave(std::int32_t originX, std::int32_t originY, bool horizontal);
    void SetUpCircle(std::int32_t originX, std::int32_t originY);
    void DrawVelocity();
    // The direction the origin moves for a positive step: -1 in mode 1.
    int Sense() const { return mode == 1 ? -1 : 1; }
    void Bounce(std::int32_t origin, std::int32_t low, std::int32_t high, std::int32_t& velocity,
                std::int32_t& step) const;
    void StepCircle(std::int32_t originX, std::int32_t originY);
    void StepTravel(std::int32_t originX, std::int32_t originY);
    void StepRotation(TEffView& view);
    void StepZoom(TEffView& view);
    void ScaleSteps();
};
