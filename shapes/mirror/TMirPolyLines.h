#pragma once
// The line data of one mirror polygon, prepared once per Build so that the
// per-sample work is a few multiplications per tested edge. Lines use the
// upward convention: a line is the set of points with -y = slope * x +
// intercept, y being the cell's downward coordinate; every value is float32
// so a Build gives the same numbers on every machine.
//
// Edge j (1 .. pointCount - 1) runs from vertex j - 1 to vertex j; edge 1 is
// the mirror line.
#include "engine/TMirPoly.h"

#include <cstdint>

struct TMirPolyLines {
    static constexpr int kPoints = TMirPoly::kVertices;
    // Substitute slope of a vertical line.
    static constexpr float kVerticalSlope = 1e8f;

    // --- vertices in cell pixels (relative to the box origin) ---
    float x[kPoints] = {};
    float y[kPoints] = {};
    // Points including the closing copy of vertex 0.
    int pointCount = 0;

    // --- the mirror line (vertex 0 to vertex 1) ---
    float slope = 0.0f;
    // For a vertical mirror line: its x.
    float intercept = 0.0f;
    float twiceIntercept = 0.0f;
    float reciprocalSlope = 0.0f;
    // 1 / (slope - perpendicular slope); 0 for vertical and horizontal lines.
    float reciprocalSlopeDiff = 0.0f;
    bool vertical = false;
    bool horizontal = false;
    // Direction of the mirror line and of its normal away from the polygon,
    // as angles by the upward convention.
    float directionAngle = 0.0f;
    float directionSin = 0.0f;
    float directionCos = 0.0f;
    float normalAngle = 0.0f;
    float normalSin = 0.0f;
    float normalCos = 0.0f;

    // --- distortions ---
    bool distorted = false;
    bool ripple = false;
    bool saw = false;
    bool wave = false;
    // 100 / scale percent; 1 without scaling.
    float scaleFactor = 1.0f;
    // A chain of reflections scales while its remaining count is at least this.
    int scaleFreeCount = 0;
    double rippleWaveNumber = 0.0;
    double waveWaveNumber = 0.0;
    float waveAmplitude = 0.0f;
    float sawHalfWidth = 0.0f;
    float sawToothHeight = 0.0f;

    // --- the edges a containment test looks at ---
    // 1 for a polygon bounded by its mirror line alone.
    int edgesToTest = 0;
    // Bounded by all its edges; its reflections must stay inside the cell.
    bool clipped = false;
    float edgeSlope[kPoints] = {};
    float edgeIntercept[kPoints] = {};
    bool edgeVertical[kPoints] = {};
    bool edgeHorizontal[kPoints] = {};
    bool edgeSign[kPoints] = {};
    // The side a point of the polygon lies on.
    bool edgeInside[kPoints] = {};

    // The side test of edge j: which side of the edge's line (px, py) lies on.
    bool Side(float px, float py, int j) const {
        if (edgeVertical[j]) return px >= x[j - 1];
        if (edgeHorizontal[j]) return py >= y[j - 1];
        const float v = -py - edgeSlope[j] * px;
        return edgeSign[j] ? edgeIntercept[j] >= v : v > edgeIntercept[j];
    }

    // True when (px, py) lies exactly on the line of edge j.
    bool OnLine(float px, float py, int j) const {
        if (edgeVertical[j]) return px == x[j - 1];
        if (edgeHorizontal[j]) return py == y[j - 1];
        return -py - edgeSlope[j] * px == edgeIntercept[j];
    }

    // Whether the polygon contains (px, py). With strict set, a polygon that
    // tests only its mirror line does not contain the points on that line.
    bool Contains(float px, float py, bool strict) const {
        for (int j = 1; j <= edgesToTest; ++j)
            if (Side(px, py, j) != edgeInside[j]) return false;
        return !(strict && edgesToTest == 1 && OnLine(px, py, 1));
    }

    // The foot of the perpendicular from (px, py) on the mirror line.
    void Foot(float px, float py, float& fx, float& fy) const {
        if (vertical) {
            fx = intercept;
            fy = py;
        } else if (horizontal) {
            fx = px;
            fy = -intercept;
        } else {
            fx = (px * reciprocalSlope - py - intercept) * reciprocalSlopeDiff;
            fy = -(slope * fx + intercept);
        }
    }
};
