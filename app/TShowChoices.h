#pragma once
// The random decisions of the show director, apart from the window so that
// a seeded random source can replay them: the timer period, the family and
// code of the next effect, the library chance, mask actions and centring.
#include <cstdint>
#include <vector>

class TCfgRec;
class TFamilyCodes;

class TShowChoices {
  public:
    // The animation speed comes from a registry byte: anything outside 1..8
    // is taken as the default 7, so the period is never 0 or negative.
    static int TimerPeriod(std::uint8_t speed);

    // Families the build can make; the weight of any other family is
    // skipped, so its share goes to those that exist.
    struct Families {
        bool kaleidoscope = true;
        bool mirror = true;
        bool funnel = false;
        bool mirror3D = false;
    };
    // TEffCtl::Family of the next effect by the record's weights, or -1
    // when no family that exists has weight.
    static int PickFamily(const TCfgRec& cfg, const Families& built);
    // A random entry of list, else of the catalogue's list; 0 when both
    // are empty.
    static std::int16_t PickCode(const std::vector<std::int16_t>& list,
                                 const std::vector<std::int16_t>& catalogue);
    // A random code of family (a TEffCtl::Family) from the configuration's
    // list, else the catalogue's; 0 for no family.
    static std::int16_t PickCode(int family, const TCfgRec& cfg, const TFamilyCodes& catalogue);
    // A library effect is played this time (percent of block B 30-31).
    static bool LibraryChosen(int percent, int itemCount);
    // Mask action code (600, 501, 502, 601, 602) or 0, from block B bytes 11
    // and 12; only while the show runs.
    static std::int16_t PickMaskAction(bool randomBackground, bool randomStencil, bool showRunning);
    // Colour cycle type from the allowed ones (block B bytes 14 and 15):
    // 0 switch colours, 1 forward and reverse; either at random when both
    // are allowed, 0 when neither is.
    static std::uint8_t PickCycleType(bool switchColors, bool forwardReverse);
    // Block A byte 12; 3 draws 0 (both axes) 6 times in 9, 1 (horizontal)
    // twice and 2 (vertical) once.
    static std::uint8_t PickCentreMode(std::uint8_t setting);
    // Centring on or off; may replace centreMode by 0 (a mask that keeps
    // the effect in the middle).
    static bool PickCentring(bool maskingOn, std::int16_t maskAction, std::uint8_t maskCentreByte,
                             std::uint8_t centeringSetting, std::uint8_t& centreMode);
};
