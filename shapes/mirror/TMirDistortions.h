#pragma once
// The distortions a randomised mirror may draw, as the configuration sets
// them: the switch and the four kinds. Whoever makes the shape hands them
// over, so the shape reads nothing of the configuration itself.
struct TMirDistortions {
    // Scale, ripple, saw, wave: the order the draw throws its coins in.
    static constexpr int kKinds = 4;
    bool allowed = false;
    bool kinds[kKinds] = {};
};
