/*
 * Turns the catalogue text into tables and builds effect titles from them. LoadFromResource clears
 * the object and passes the resource text to Parse, which hands each line to ParseLine; the group
 * number decides which table receives it. When all lines are in, DeriveFamilyLists walks the main
 * table to fill the family and class lists. Code, group and name of a main entry share one index,
 * which the title and search methods rely on.
 */
#include "engine/TEffCatalogue.h"

#include <QFile>

namespace {

const char kResourcePath[] = ":/catalogue/QUOEFFS.txt";

// The digits among line[first, first + 4), read as a decimal number;
// other characters are skipped.
int DigitsValue(std::string_view line, std::size_t first) {
    // Four characters are read without a length check, so ParseLine has to reject short lines
    // first. "0 12" gives 12.
    int value = 0;
    for (std::size_t i = first; i < first + 4; ++i) {
        const char c = line[i];
        if (c >= '0' && c <= '9') value = value * 10 + (c - '0');
    }
    return value;
}

const char* ShapePrefix(int effectClass) {
    switch (effectClass) {
    case kClassMirrorRect:
        return "Rect - ";
    case kClassMirrorDiam:
        return "Diam - ";
    case kClassMirrorRtTri:
        return "Rt Tri - ";
    case kClassMirrorEqTri:
        return "Eq Tri - ";
    case kClassFunHouse:
        return "Fun House - ";
    default:
        return "";
    }
}

// Only the code's range counts, not its group: 99 is "Quorel - ", 100 is "Mirror - ", 2000 is
// "3DMirr - ".
const char* FamilyPrefix(int code) {
    if (code < 100) return "Quorel - ";
    if (code < 1000) return "Mirror - ";
    if (code < 2000) return "Funnel - ";
    return "3DMirr - ";
}

} // namespace

std::string TEffCatalogue::ResourceText() {
    QFile file(kResourcePath);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().toStdString();
}

// Assigning a fresh object also resets the lists inherited from TFamilyCodes.
void TEffCatalogue::Clear() {
    *this = TEffCatalogue();
}

void TEffCatalogue::LoadFromResource() {
    Clear();
    Parse(ResourceText());
}

// Parse adds to what is already there and derives the lists from the whole main table, so a second
// call without Clear would list earlier effects twice.
void TEffCatalogue::Parse(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The last line may lack its line feed.
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        ParseLine(line);
        start = end + 1;
    }
    DeriveFamilyLists();
}

void TEffCatalogue::ParseLine(std::string_view line) {
    // Eight digits and at least one character of name are needed.
    if (line.size() < 9) return;
    const int group = DigitsValue(line, 0);
    const int code = DigitsValue(line, 4);
    const std::string name(line.substr(8));

    // A line starting "21230105" has group 2123 and code 105 and goes to the main table. With a
    // code of 3000 or more, the same group falls through to the map lists at the end.
    if (group >= 1001 && group <= 4999 && code < 3000) {
        // A full table drops the line before its name is stored, so names and codes stay in step.
        if (mainCount >= kMainTableSize) return;
        mainCodes[mainCount] = std::int16_t(code);
        mainGroups[mainCount] = std::int16_t(group);
        mainNames.push_back(name);
        ++mainCount;
    } else if (group >= 6001 && group <= 6999) {
        if (wanderCount >= kWanderTableSize) return;
        wanderCodes[wanderCount] = std::int16_t(code);
        wanderNames.push_back(name);
        ++wanderCount;
    } else if (group >= 7001 && group <= 7099) {
        // The code is not kept: a room is known by its position, so the order of room lines
        // matters.
        roomNames.push_back(name);
    } else if (group >= 7100 && group <= 7999) {
        roomMotionNames.push_back(name);
        roomMotionCodes.push_back(code);
    } else if (group >= 8001 && group <= 8999) {
        surfaceNames.push_back(name);
    } else if (group >= 6000) {
        // The closing 9999 line and the bare group numbers carry nothing.
    } else {
        mapCodes.push_back(std::int16_t(code));
        mapNames.push_back(name);
    }
}

void TEffCatalogue::DeriveFamilyLists() {
    int currentClass = -1;
    int count = 0;
    const auto closeClass = [&] {
        if (currentClass >= 0 && count > 0) {
            classList.push_back(std::int16_t(currentClass));
            classCounts.push_back(std::int16_t(count));
        }
    };
    for (int i = 0; i < mainCount; ++i) {
        const int effectClass = mainGroups[i] / 10;
        // Groups 2121 and 2123 both belong to class 212. A class is closed as soon as another
        // follows, so its entries must stand together or it would be listed twice.
        if (effectClass != currentClass) {
            closeClass();
            currentClass = effectClass;
            count = 0;
        }
        // The custom-pattern classes list nothing and count nothing.
        if (AppendToFamilyList(effectClass, mainCodes[i])) ++count;
    }
    // No later class closes the last one, so it is done here.
    closeClass();
}

// When a code occurs more than once, the lowest index is returned.
int TEffCatalogue::FindMainEntry(std::int16_t code) const {
    for (int i = 0; i < mainCount; ++i) {
        if (mainCodes[i] == code) return i;
    }
    return -1;
}

void TEffCatalogue::MakeEffectTitle(std::int16_t code, std::string& out, bool withFamilyPrefix) const {
    out = withFamilyPrefix ? FamilyPrefix(code) : "";
    // These codes have fixed titles and bypass the table; with the family prefix, 990 reads
    // "Mirror - Rect - Custom Created".
    switch (code) {
    case 990:
        out += "Rect - Custom Created";
        return;
    case 991:
    case 992:
    case 993:
    case 994:
        out += "Rt Tri - Custom Created";
        return;
    case 996:
        out += "Eq Tri - Custom Created";
        return;
    case 999:
        out += "Diam - Custom Created";
        return;
    default:
        break;
    }
    // A code the table lacks leaves just the family prefix, or an empty title without it.
    for (int i = 0; i < mainCount; ++i) {
        if (mainCodes[i] != code) continue;
        out += ShapePrefix(mainGroups[i] / 10);
        out += mainNames[std::size_t(i)];
    }
}
