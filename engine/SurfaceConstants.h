#pragma once
// What a non-flat surface's warp reads besides the position, fixed for one
// effect area: plain numbers, so the lane kernels can take them too.
struct SurfaceConstants {
    int index = 0;
    int width = 0, height = 0;
    float halfW = 0.0f, halfH = 0.0f; // the centre
    float radius = 1.0f;              // R
    float radiusF = 1.0f;             // Rf
    float ampX = 0.0f, ampY = 0.0f;   // A, B
};
