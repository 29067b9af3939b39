// Tab walks through the windows that hold lists, typed at through the window
// as the keyboard types: Tab and Shift+Tab reach a list and leave it again
// for the controls around it, and no Tab moves a list's row cursor.
#include "config/TAddFromDir.h"
#include "config/TAutoCfg.h"
#include "config/TImageSelectionBox.h"
#include "config/TScriptsPage.h"
#include "config/TWanderingPage.h"
#include "controls/BvArray.h"
#include "controls/BvEditNo.h"
#include "controls/BvSlider.h"
#include "controls/PromptOK.h"
#include "data/TCfgRec.h"
#include "engine/EngineTestEnv.h"
#include "engine/TEngine.h"
#include "platform/UiStyle.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> TabWalkPaths(const char* stem, int count) {
    std::vector<std::string> paths;
    for (int index = 0; index < count; ++index)
        paths.push_back("/home/someone/Pictures/" + std::string(stem) + "-" + std::to_string(10 + index) +
                        ".jpg");
    return paths;
}

bool InsideList(const QWidget* widget, const BvArray* list) {
    return widget && (widget == list || list->isAncestorOf(widget));
}

// Walks the focus of one window with the keyboard.
class TabWalker {
  public:
    explicit TabWalker(QWidget* top) : window(top) {}

    void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const {
        QTest::keyClick(window->windowHandle(), key, modifiers);
    }
    void Tab() const { Press(Qt::Key_Tab); }
    void BackTab() const { Press(Qt::Key_Backtab, Qt::ShiftModifier); }
    static QWidget* Focus() { return QApplication::focusWidget(); }

    // The controls a Tab can reach now, in the order Tab visits them.
    std::vector<QWidget*> TabStops() const {
        std::vector<QWidget*> stops;
        for (QWidget* widget = window->nextInFocusChain(); widget != window;
             widget = widget->nextInFocusChain())
            if (widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus))
                stops.push_back(widget);
        return stops;
    }
    // The first slider a Tab can reach outside the list, else the first
    // number field.
    QWidget* StartOutside(const BvArray* list) const {
        QWidget* field = nullptr;
        for (QWidget* stop : TabStops()) {
            if (InsideList(stop, list)) continue;
            if (qobject_cast<BvSlider*>(stop)) return stop;
            if (!field && qobject_cast<BvEditNo*>(stop)) field = stop;
        }
        return field;
    }
    // Presses step until the focus satisfies arrived; false when it has not
    // after one press more than the window has stops.
    bool StepUntil(const std::function<void()>& step, const std::function<bool(QWidget*)>& arrived) const {
        const std::size_t limit = TabStops().size() + 1;
        for (std::size_t press = 0; press < limit; ++press) {
            step();
            if (arrived(Focus())) return true;
        }
        return false;
    }

  private:
    QWidget* window;
};

// From a slider (or a number field) Tab reaches the list, Tab leaves it,
// Shift+Tab comes back and Shift+Tab leaves it the other way; Ctrl+Tab in
// the list does nothing; the row cursor stays where it was throughout.
void WalkThroughList(QWidget* window, BvArray* list) {
    const TabWalker walk(window);
    QWidget* start = walk.StartOutside(list);
    ASSERT_NE(start, nullptr) << "no slider or number field to start from";
    start->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(TabWalker::Focus(), start);

    ASSERT_TRUE(walk.StepUntil([&] { walk.Tab(); }, [&](QWidget* focus) { return focus == list; }))
        << "Tab never reached the list; it stopped in "
        << (TabWalker::Focus() ? TabWalker::Focus()->metaObject()->className() : "nothing");
    const int row = list->currentRow();
    walk.Tab();
    EXPECT_FALSE(InsideList(TabWalker::Focus(), list)) << "Tab stayed in the list";
    EXPECT_EQ(list->currentRow(), row) << "Tab moved the row cursor";

    ASSERT_TRUE(walk.StepUntil([&] { walk.BackTab(); }, [&](QWidget* focus) { return focus == list; }))
        << "Shift+Tab never came back to the list";
    EXPECT_EQ(list->currentRow(), row) << "Shift+Tab moved the row cursor";
    walk.BackTab();
    EXPECT_FALSE(InsideList(TabWalker::Focus(), list)) << "Shift+Tab stayed in the list";
    EXPECT_EQ(list->currentRow(), row) << "Shift+Tab moved the row cursor";

    list->setFocus(Qt::TabFocusReason);
    walk.Press(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(list->currentRow(), row) << "Ctrl+Tab moved the row cursor";
    walk.Press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(list->currentRow(), row) << "Ctrl+Shift+Tab moved the row cursor";
}

// --- configuration window --------------------------------------------------------

struct ListWalkCase {
    const char* name;
    int page;
    std::function<BvArray*(TAutoCfg&)> list;
};

const ListWalkCase kListWalkCases[] = {
    {"Gallery", 0, [](TAutoCfg& window) { return window.ImageSelection().GalleryList(); }},
    // The walk passes the sliders in the map rows, each of which takes the
    // focus of its own.
    {"GalleryPastTheMapRows", 9, [](TAutoCfg& window) { return window.ImageSelection().GalleryList(); }},
    {"WanderPatterns", 5, [](TAutoCfg& window) { return window.Wandering().findChild<BvArray*>(); }},
    {"Scripts", 11, [](TAutoCfg& window) { return window.Scripts().List(); }},
};

void PrintTo(const ListWalkCase& c, std::ostream* out) {
    *out << c.name;
}

class ConfigListTabWalk : public testing::TestWithParam<ListWalkCase> {
  protected:
    void SetUp() override {
        ApplyUiStyle('W', 'n', false);
        SetPromptReceiver([](const QString&) {});
        window = std::make_unique<TAutoCfg>(nullptr, nullptr);
        // A saved configuration with a twelve-picture gallery and three
        // scripts, shown as the window shows a loaded file.
        TCfgRec saved(window->engine);
        saved.SetNewDefaults();
        saved.gallery = TabWalkPaths("beads", 12);
        saved.galleryCount = 12;
        saved.scripts = TabWalkPaths("script", 3);
        saved.scriptCount = 3;
        window->LoadControls(&saved, true);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void TearDown() override {
        window.reset();
        SetPromptReceiver({});
    }

    ScopedXdgFolders folders;
    std::unique_ptr<TAutoCfg> window;
};

TEST_P(ConfigListTabWalk, TabLeavesTheListAndShiftTabComesBack) {
    const ListWalkCase& c = GetParam();
    window->SelectPage(c.page);
    BvArray* list = c.list(*window);
    ASSERT_GT(list->rowCount(), 1);
    list->setCurrentCell(1, 0);
    WalkThroughList(window.get(), list);
}

INSTANTIATE_TEST_SUITE_P(Lists, ConfigListTabWalk, testing::ValuesIn(kListWalkCases),
                         [](const testing::TestParamInfo<ListWalkCase>& info) { return info.param.name; });

// A filled gallery still takes the focus when the window shows a file.
TEST_F(ConfigListTabWalk, FilledGalleryTakesTheFocus) {
    EXPECT_EQ(QApplication::focusWidget(), window->ImageSelection().GalleryList());
}

// --- Add Images From Directory -----------------------------------------------------

TEST(AddFromDirTabWalk, TabMovesBetweenTheTwoListsAndMovesNoRow) {
    ScopedXdgFolders folders;
    ApplyUiStyle('W', 'n', false);
    SetPromptReceiver([](const QString&) {});
    {
        TEngine engine(nullptr, kEditionName);
        std::vector<std::string> gallery;
        TAddFromDir dialog(&engine, &gallery);
        for (const std::string& path : TabWalkPaths("folder", 12))
            dialog.folderList.AddPathRow(QString::fromStdString(path));
        for (const std::string& path : TabWalkPaths("chosen", 5))
            dialog.chosenList.AddPathRow(QString::fromStdString(path));
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        dialog.folderList.setCurrentCell(2, 0);
        dialog.chosenList.setCurrentCell(3, 0);

        const TabWalker walk(&dialog);
        dialog.folderList.setFocus(Qt::TabFocusReason);
        walk.Tab();
        EXPECT_EQ(TabWalker::Focus(), &dialog.chosenList);
        walk.Tab();
        EXPECT_EQ(TabWalker::Focus(), &dialog.folderList);
        walk.BackTab();
        EXPECT_EQ(TabWalker::Focus(), &dialog.chosenList);
        walk.BackTab();
        EXPECT_EQ(TabWalker::Focus(), &dialog.folderList);
        walk.Press(Qt::Key_Tab, Qt::ControlModifier);
        EXPECT_EQ(dialog.folderList.currentRow(), 2);
        EXPECT_EQ(dialog.chosenList.currentRow(), 3);
    }
    SetPromptReceiver({});
}

} // namespace
