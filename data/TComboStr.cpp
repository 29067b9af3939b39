/*
 * Keeps a combination's three parallel lists in step, adding a cell to each per entry and counting
 * only entries present in all three.
 */
#include "data/TComboStr.h"

#include "platform/SystemTime.h"

#include <algorithm>

TComboStr::TComboStr() : TActStr(kFamilyCombo, 0, SystemTime::TickCount()) {}

std::size_t TComboStr::UsableEntries() const {
    return std::min({entries.size(), names.size(), elements.size()});
}

void TComboStr::AddEntry(const Entry& entry, const std::string& name, std::vector<Element> elementList) {
    entries.push_back(entry);
    names.push_back(name);
    elements.push_back(std::move(elementList));
}
