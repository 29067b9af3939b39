/*
 * Draws the show's random choices from the settings passed in, storing nothing between calls.
 * Several paths return without drawing, so the number and order of Random calls depend on the
 * input. Reordering the tests would change what a seeded source replays.
 */
#include "app/TShowChoices.h"

#include "data/TCfgRec.h"
#include "platform/Random.h"
#include "show/TEffCtl.h"
#include "show/TEffFamily.h"

int TShowChoices::TimerPeriod(std::uint8_t speed) {
    const int validSpeed = (speed >= 1 && speed <= 8) ? speed : 7;
    // Speed 1 gives 200, the default 7 gives 50 and 8 gives 25.
    return 225 - 25 * validSpeed;
}

int TShowChoices::PickFamily(const TCfgRec& cfg, const Families& built) {
    const int weights[4] = {built.kaleidoscope ? cfg.kaleidoWeight : 0, built.mirror ? cfg.mirrorWeight : 0,
                            built.funnel ? cfg.funnelWeight : 0, built.mirror3D ? cfg.mirror3DWeight : 0};
    const int families[4] = {TEffCtl::kKaleidoscope, TEffCtl::kMirror, TEffCtl::kFunnel, TEffCtl::k3DMirror};
    int total = 0;
    // Negative weights count as 0 here and in the loop below; the two must agree for r to land
    // inside a family's share.
    for (int weight : weights)
        total += weight > 0 ? weight : 0;
    if (total <= 0) return built.mirror3D ? int(TEffCtl::k3DMirror) : -1;
    int r = std::int16_t(Random(std::uint32_t(total)));
    // With weights 10, 30, 0, 0, r = 25 passes the first share, becomes 15 and falls in the
    // second, the mirror.
    for (int i = 0; i < 4; ++i) {
        const int weight = weights[i] > 0 ? weights[i] : 0;
        if (r < weight) return families[i];
        r -= weight;
    }
    return -1;
}

std::int16_t TShowChoices::PickCode(const std::vector<std::int16_t>& list,
                                    const std::vector<std::int16_t>& catalogue) {
    const std::vector<std::int16_t>& from = list.empty() ? catalogue : list;
    if (from.empty()) return 0;
    return from[Random(std::uint32_t(from.size()))];
}

std::int16_t TShowChoices::PickCode(int family, const TCfgRec& cfg, const TFamilyCodes& catalogue) {
    const TEffFamily* row = TEffFamily::Of(family);
    // The row's member pointer selects the same family's list in both the configuration and the
    // catalogue.
    return row ? PickCode(cfg.*row->codes, catalogue.*row->codes) : 0;
}

bool TShowChoices::LibraryChosen(int percent, int itemCount) {
    // Draws run from 0 to 99, so 100 percent always succeeds.
    return percent > 0 && itemCount > 0 && int(Random(100)) < percent;
}

std::int16_t TShowChoices::PickMaskAction(bool randomBackground, bool randomStencil, bool showRunning) {
    // The one-in-eight draw comes before the showRunning test, so it is used up even while no show
    // runs.
    if (!(randomBackground || randomStencil) || Random(8) != 0 || !showRunning) return 0;
    int k;
    if (randomBackground && randomStencil)
        k = int(Random(8));
    else if (randomStencil)
        k = 5 + int(Random(3));
    else
        return 600;
    // With both allowed, k is 0 to 7: five values give 600, one a 50x code and two a 60x code.
    // Stencil alone starts at 5 and never gives 600.
    if (k < 5) return 600;
    if (k == 5) return Random(2) != 0 ? 502 : 501;
    // Background image and stencil at once; 602 inverts the stencil.
    return Random(2) != 0 ? 602 : 601;
}

std::uint8_t TShowChoices::PickCentreMode(std::uint8_t setting) {
    if (setting != 3) return setting;
    const unsigned k = Random(9);
    if (k == 8) return 2;
    if (k >= 6) return 1;
    return 0;
}

std::uint8_t TShowChoices::PickCycleType(bool switchColors, bool forwardReverse) {
    if (switchColors && forwardReverse) return std::uint8_t(Random(2));
    return forwardReverse ? 1 : 0;
}

bool TShowChoices::PickCentring(bool maskingOn, std::int16_t maskAction, std::uint8_t maskCentreByte,
                                std::uint8_t centeringSetting, std::uint8_t& centreMode) {
    if (maskingOn) {
        // Codes such as 501 or 602 turn centring off before anything is drawn.
        if (maskAction != 0 && maskAction != 600) return false;
        if (maskCentreByte == 0) return Random(6) != 0;
        centreMode = 0;
        return true;
    }
    switch (centeringSetting) {
    case 0:
        return true;
    case 1:
        return false;
    default:
        return Random(5) != 0;
    }
}
