#pragma once
// The effect codes of each family, split as the show draws from them: the
// kaleidoscopes, every mirror pattern and each mirror shape on its own, the
// 3D mirrors (with the fun houses) and the funnels. The catalogue lists every
// effect this way; a configuration lists the effects it enables.
#include <cstdint>
#include <vector>

class TFamilyCodes {
  public:
    // Adds code to its family's lists; false for a class that lists nothing
    // (the custom-pattern classes and any unknown class).
    bool AppendToFamilyList(int effectClass, std::int16_t code);
    void ClearFamilyLists();

    std::vector<std::int16_t> quoCodes;
    std::vector<std::int16_t> mirCodes;
    std::vector<std::int16_t> mirRectCodes;
    std::vector<std::int16_t> mirDiamCodes;
    std::vector<std::int16_t> mirRtTriCodes;
    std::vector<std::int16_t> mirEqTriCodes;
    std::vector<std::int16_t> m3dCodes;
    std::vector<std::int16_t> funCodes;
};
