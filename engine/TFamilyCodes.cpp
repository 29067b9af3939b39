/*
 * Sorts effect codes into family lists by effect class. A mirror code goes into two lists, its
 * shape's own and mirCodes, so mirCodes holds the codes of all four shapes in the order they were
 * added. A code appended twice is listed twice, so refilling an object starts with
 * ClearFamilyLists.
 */
#include "engine/TFamilyCodes.h"

#include "engine/TEffCatalogue.h"

bool TFamilyCodes::AppendToFamilyList(int effectClass, std::int16_t code) {
    switch (effectClass) {
    case kClassKaleidoscope:
        quoCodes.push_back(code);
        return true;
    case kClassMirrorRect:
        mirRectCodes.push_back(code);
        mirCodes.push_back(code);
        return true;
    case kClassMirrorDiam:
        mirDiamCodes.push_back(code);
        mirCodes.push_back(code);
        return true;
    case kClassMirrorRtTri:
        mirRtTriCodes.push_back(code);
        mirCodes.push_back(code);
        return true;
    case kClassMirrorEqTri:
        mirEqTriCodes.push_back(code);
        mirCodes.push_back(code);
        return true;
    case kClass3DMirror:
    case kClassFunHouse:
        m3dCodes.push_back(code);
        return true;
    case kClassFunnel:
        funCodes.push_back(code);
        return true;
    default:
        return false;
    }
}

// A list added to the class belongs here too, or its old codes survive a refill.
void TFamilyCodes::ClearFamilyLists() {
    for (auto* list : {&quoCodes, &mirCodes, &mirRectCodes, &mirDiamCodes, &mirRtTriCodes, &mirEqTriCodes,
                       &m3dCodes, &funCodes})
        list->clear();
}
