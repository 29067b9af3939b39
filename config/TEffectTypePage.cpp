/*
 * Fills a list with check box rows for the catalogue entries of one family and turns the checks
 * into enabled flags. BuildRows has to run before Load, which only sets rows that exist. For
 * saving, a page appends the codes of its checked rows to a list shared with the other pages, and
 * StoreEnabledFlags then rewrites the record's flags from that list. Position is the link
 * throughout: row n belongs to the family's n-th entry and n-th code.
 */
#include "config/TEffectTypePage.h"

#include "config/CfgControls.h"
#include "controls/BvArray.h"
#include "controls/BvButton.h"
#include "data/TCfgRec.h"
#include "engine/TEffCatalogue.h"

#include <QCheckBox>
#include <QRect>
#include <algorithm>

using namespace CfgControls;

namespace {

struct PageLayout {
    const char* caption;
    QRect label, list;
    QPoint all, none;
};
// In the order of the families.
const PageLayout kLayouts[TEffectsControlPage::kFamilyCount] = {
    {"Kaleidoscope Types", {73, 2, 102, 14}, {34, 16, 180, 130}, {244, 53}, {244, 92}},
    {"Mirror Pattern Types", {58, 2, 106, 14}, {8, 16, 200, 106}, {25, 129}, {115, 129}},
    {"3D Mirror Types", {86, 2, 90, 14}, {21, 16, 220, 130}, {260, 53}, {260, 92}},
    {"Funnel Types", {74, 2, 102, 14}, {34, 16, 182, 130}, {246, 53}, {246, 92}},
};

// Which page a catalogue class fills, and the prefix of its rows.
struct ClassRow {
    int effectClass;
    TEffectsControlPage::Family family;
    const char* prefix;
};
// Several classes may share a family, and the prefix then tells their rows apart in one list. An
// entry whose class is missing here gets no row, and its flag is stored as 0.
constexpr ClassRow kClassRows[] = {
    {kClassKaleidoscope, TEffectsControlPage::kKaleidoscopes, ""},
    {kClassMirrorRect, TEffectsControlPage::kMirrors, "Rect - "},
    {kClassMirrorDiam, TEffectsControlPage::kMirrors, "Diam - "},
    {kClassMirrorRtTri, TEffectsControlPage::kMirrors, "Rt Tri - "},
    {kClassMirrorEqTri, TEffectsControlPage::kMirrors, "Eq Tri - "},
    {kClass3DMirror, TEffectsControlPage::k3DMirrors, ""},
    {kClassFunHouse, TEffectsControlPage::k3DMirrors, "Fun House - "},
    {kClassFunnel, TEffectsControlPage::kFunnels, ""},
};

const ClassRow* RowOfEntry(const TEffCatalogue& catalogue, int entry) {
    // Integer division drops the last digit, so groups 30 to 39 all give class 3. A class without
    // a table row ends in null, which the callers take as "no type page".
    const int effectClass = catalogue.mainGroups[entry] / 10;
    for (const ClassRow& row : kClassRows) {
        if (row.effectClass == effectClass) return &row;
    }
    return nullptr;
}

// The n-th code of a family's code list is the code of its n-th row.
const std::vector<std::int16_t>& CodesOf(const TEffCatalogue& catalogue, TEffectsControlPage::Family family) {
    switch (family) {
    case TEffectsControlPage::kKaleidoscopes:
        return catalogue.quoCodes;
    case TEffectsControlPage::kMirrors:
        return catalogue.mirCodes;
    case TEffectsControlPage::k3DMirrors:
        return catalogue.m3dCodes;
    default:
        return catalogue.funCodes;
    }
}

} // namespace

// The catalogue is kept by reference, so it must outlive the page. The list stays empty until
// BuildRows.
TEffectTypePage::TEffectTypePage(QWidget* parent, Family pageFamily, const TEffCatalogue& effects)
    : BvPanel(parent), family(pageFamily), catalogue(effects) {
    const PageLayout& layout = kLayouts[family];
    Label(this, layout.caption, layout.label.x(), layout.label.y(), layout.label.width(),
          layout.label.height());
    list = List(this, layout.list.x(), layout.list.y(), layout.list.width(), layout.list.height());
    selectAll = Button(this, "Select All", kSelectAllInk, layout.all.x(), layout.all.y(), 70, 18);
    selectNone = Button(this, "Select None", kSelectNoneInk, layout.none.x(), layout.none.y(), 70, 18);
}

// Each call appends to rows, so a second call would double the list and break the match between
// rows and codes.
void TEffectTypePage::BuildRows() {
    for (int entry = 0; entry < catalogue.mainCount; ++entry) {
        const ClassRow* row = RowOfEntry(catalogue, entry);
        if (!row || row->family != family || entry >= static_cast<int>(catalogue.mainNames.size())) continue;
        rows.push_back(NewRow(list, row->prefix + catalogue.mainNames[entry]));
    }
}

void TEffectTypePage::Load(const TCfgRec& source) {
    std::size_t next = 0;
    for (int entry = 0; entry < catalogue.mainCount; ++entry) {
        const ClassRow* row = RowOfEntry(catalogue, entry);
        if (!row || row->family != family) continue;
        // Counted before the bounds test, so n is the entry's place within the family even when it
        // has no row.
        const std::size_t n = next++;
        if (n < rows.size()) SetCheck(rows[n], source.enabled[entry]);
    }
}

// The lambdas read rows at the click, so the buttons may be bound before the rows are built.
void TEffectTypePage::BindSelectButtons() {
    connect(selectAll, &QPushButton::clicked, this, [this] { SetAllOptions(rows, true); });
    connect(selectNone, &QPushButton::clicked, this, [this] { SetAllOptions(rows, false); });
}

void TEffectTypePage::AppendCheckedCodes(std::vector<std::int16_t>& codes) const {
    const std::vector<std::int16_t>& familyCodes = CodesOf(catalogue, family);
    for (std::size_t row = 0; row < rows.size(); ++row) {
        // Once the shared list is full, further checked rows are passed over, so the pages asked
        // first have the first claim.
        if (!rows[row]->isChecked() || codes.size() >= kCfgMaxEnabled) continue;
        codes.push_back(row < familyCodes.size() ? familyCodes[row] : std::int16_t(0));
    }
}

void TEffectTypePage::StoreEnabledFlags(const TEffCatalogue& catalogue,
                                        const std::vector<std::int16_t>& codes, TCfgRec& target) {
    target.enabledCount = 0;
    for (int entry = 0; entry < kMainTableSize; ++entry) {
        // The count is tested first, so RowOfEntry is not asked about slots past the catalogue's
        // end; those slots are cleared.
        const bool typeEntry = entry < catalogue.mainCount && RowOfEntry(catalogue, entry);
        const bool on =
            typeEntry && std::find(codes.begin(), codes.end(), catalogue.mainCodes[entry]) != codes.end();
        target.enabled[entry] = on ? 1 : 0;
        // Counts entries, not codes: two entries with the same code are both switched on and add
        // 2.
        if (on) ++target.enabledCount;
    }
}

bool TEffectTypePage::AnyChecked() const {
    return CfgControls::AnyChecked(rows);
}
