// The picture Save As dialog and its options panel, driven as a user would.
#include "DialogDriver.h"
#include "imagelib/TImgIO.h"
#include "imagelib/TSvImgDlg.h"
#include "platform/LeBytes.h"
#include "platform/RegistryStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace BrvImgUt;
using DialogDriver::WhenShown;

namespace {

// Looks a control up by its id and casts it to the widget class the caller names. A wrong id or
// class records a test failure, but the null is still returned and the callers use it unchecked,
// so id and class must agree.
template <class Widget> Widget* Get(TSvImgDlg& dlg, int controlId) {
    auto* widget = qobject_cast<Widget*>(dlg.Control(controlId));
    EXPECT_NE(widget, nullptr) << controlId;
    return widget;
}

// Picks an entry of a list as the user would.
void Pick(TSvImgDlg& dlg, int controlId, const QString& text) {
    auto* list = Get<QComboBox>(dlg, controlId);
    const int index = list->findText(text);
    // findText gives -1 for a text the list lacks. The assertion then leaves Pick alone, and the
    // calling test goes on with the list unchanged.
    ASSERT_GE(index, 0) << text.toStdString();
    list->setCurrentIndex(index);
    // Qt sends activated for a user's choice, not for setCurrentIndex, so it is emitted by hand
    // for code that listens to that signal.
    emit list->activated(index);
}

// Enters a quality as if typed. QLineEdit's setText does not run a validator, so texts such as
// "7x" or an empty one get into the field as given; it also does not send textEdited, which is why
// that signal is emitted here.
void Type(TSvImgDlg& dlg, const QString& text) {
    auto* edit = Get<QLineEdit>(dlg, TSvImgDlg::kQualityEdit);
    edit->setText(text);
    emit edit->textEdited(text);
}

// Puts the quality straight into the option block as four little-endian bytes. That write marks
// nothing by itself, so the changed flag is set along with it.
void WriteQuality(TImgIO& lib, int quality) {
    LePut32(lib.imgOpts.data(), TImgIO::kOptQuality, std::uint32_t(quality));
    lib.settingsChanged = true;
}

// Reads a 32-bit little-endian option back as a signed number, the counterpart of the LePut32
// writes in these tests.
std::int32_t OptInt(const TImgIO& lib, int offset) {
    return std::int32_t(LeGetU32(lib.imgOpts.data(), offset));
}

// Gives each test its own temporary folder for saved names. The remembered settings lie outside
// that folder, in the current user's registry store, so they have to be cleared separately before
// and after each test.
class PictureSaveDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        root = dir.path();
        // Each test starts without remembered settings...
        ForgetSettings();
    }
    // ...and leaves none behind for the program's other tests, whose
    // picture library would save with this test's quality.
    void TearDown() override { ForgetSettings(); }
    static void ForgetSettings() {
        // The file's place is asked of a library object, so it follows the key path the library
        // itself uses. A file that is not there just makes remove return false, which is fine
        // here.
        QFile::remove(
            QString::fromStdString(RegistryStore::KeyFile(RegScope::CurrentUser, TImgIO().KeyPath())));
    }
    // Runs the dialog in root; act works the open dialog and ends it.
    bool Save(TImgIO& lib, std::string& path, bool withScript,
              const std::function<void(QFileDialog*, TSvImgDlg&)>& act, const std::string& ownExt = "jpg") {
        TSvImgDlg dlg(nullptr, &lib, withScript);
        // The action has to be registered before Run, because Run comes back only after the dialog
        // has ended, and it is the action that ends it.
        WhenShown<QFileDialog>([&](QFileDialog* d) { act(d, dlg); });
        return dlg.Run(path, "Save Image As", root.toStdString(), 'i', ownExt, ownExt);
    }

    QTemporaryDir dir;
    QString root;
};

TEST_F(PictureSaveDialogTest, TheExtensionFollowsTheChosenFormat) {
    TImgIO lib;
    // The steps below rely on starting with the picture's own format in force; otherwise the first
    // pick from the list would already change the name.
    ASSERT_EQ(lib.imgOpts[TImgIO::kOptUseFormat], 0);
    std::string path = "photo.jpg";
    QString afterFormat, afterList, afterOwn, suffix;
    ASSERT_TRUE(Save(lib, path, false, [&](QFileDialog* d, TSvImgDlg& dlg) {
        auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        name->setText("photo.jpg");
        Pick(dlg, TSvImgDlg::kFormatList, "png");
        afterList = name->text(); // the own format still rules
        Get<QRadioButton>(dlg, TSvImgDlg::kUseFormat)->click();
        afterFormat = name->text();
        suffix = d->defaultSuffix();
        // Picked while the list rules, then set aside by the own format. Choosing the list again
        // must bring back tif, not the earlier png, which the accepted path photo.tif shows.
        Pick(dlg, TSvImgDlg::kFormatList, "tif");
        Get<QRadioButton>(dlg, TSvImgDlg::kUseOwnFormat)->click();
        afterOwn = name->text();
        Get<QRadioButton>(dlg, TSvImgDlg::kUseFormat)->click();
        // QFileDialog declares accept protected, while QDialog has it public. The call through the
        // base is virtual, so the file dialog's own accept still runs.
        static_cast<QDialog*>(d)->accept();
    }));
    EXPECT_EQ(afterList, QStringLiteral("photo.jpg"));
    EXPECT_EQ(afterFormat, QStringLiteral("photo.png"));
    EXPECT_EQ(suffix, QStringLiteral("png"));
    EXPECT_EQ(afterOwn, QStringLiteral("photo.jpg"));
    EXPECT_EQ(path, (root + "/photo.tif").toStdString());
}

// Every case starts from a stored 92, so a kept 92 means the typed text was turned down: 0 and 101
// lie just outside the range, "7x" is not taken as 7, and an empty field does not become 0. The
// limits 1 and 100 are accepted.
TEST_F(PictureSaveDialogTest, QualityTakesOnlyOneToHundred) {
    const struct {
        const char* typed;
        int kept;
    } cases[] = {{"0", 92}, {"101", 92}, {"100", 100}, {"1", 1}, {"7x", 92}, {"", 92}};
    for (const auto& c : cases) {
        {
            TImgIO lib;
            WriteQuality(lib, 92);
            std::string path;
            Save(lib, path, false, [&](QFileDialog* d, TSvImgDlg& dlg) {
                Type(dlg, c.typed);
                d->reject();
            });
        }
        // Made after the first library object and its dialog have gone, so the value checked comes
        // from the remembered settings and not from memory.
        TImgIO lib;
        EXPECT_EQ(OptInt(lib, TImgIO::kOptQuality), c.kept) << c.typed;
    }
}

// Cancelled, the options are kept all the same; the chosen extension only
// after a confirmed save. A new library object reads them back.
TEST_F(PictureSaveDialogTest, OptionsSurviveARestart) {
    {
        TImgIO lib;
        std::string path = "kept";
        EXPECT_FALSE(Save(lib, path, true, [&](QFileDialog* d, TSvImgDlg& dlg) {
            Get<QRadioButton>(dlg, TSvImgDlg::kUseFormat)->click();
            Pick(dlg, TSvImgDlg::kFormatList, "png");
            Type(dlg, "55");
            Pick(dlg, TSvImgDlg::kCompressionList, "LZW");
            // The box starts checked, so this click turns the script off; the next library object
            // is expected to hold 0.
            Get<QCheckBox>(dlg, TSvImgDlg::kSaveScriptBox)->click();
            Pick(dlg, TSvImgDlg::kScriptWhereList, "In Remake Directory");
            d->reject();
        }));
        // A cancelled dialog leaves the caller's path as it was, without folder or extension
        // added.
        EXPECT_EQ(path, "kept");
    }
    {
        TImgIO lib;
        EXPECT_EQ(lib.imgOpts[TImgIO::kOptUseFormat], 1);
        // The png picked above was cancelled, so the extension is still jpg although the
        // use-format choice was kept.
        EXPECT_EQ(lib.saveExt, "jpg");
        EXPECT_EQ(OptInt(lib, TImgIO::kOptQuality), 55);
        // 5 is the code behind the list's "LZW" entry; likewise the 2 below is the zero-based
        // place of "In Remake Directory".
        EXPECT_EQ(lib.TiffCompression(), 5);
        EXPECT_EQ(lib.imgOpts[TImgIO::kOptRemakeScript], 0);
        EXPECT_EQ(lib.imgOpts[TImgIO::kOptRemakeWhere], 2);
        std::string path;
        QString shownExt, shownCompression, shownQuality;
        bool scriptChecked = true;
        ASSERT_TRUE(Save(lib, path, true, [&](QFileDialog* d, TSvImgDlg& dlg) {
            shownCompression = Get<QComboBox>(dlg, TSvImgDlg::kCompressionList)->currentText();
            shownQuality = Get<QLineEdit>(dlg, TSvImgDlg::kQualityEdit)->text();
            scriptChecked = Get<QCheckBox>(dlg, TSvImgDlg::kSaveScriptBox)->isChecked();
            Pick(dlg, TSvImgDlg::kFormatList, "bmp");
            // Typed without an extension: the remembered use-format choice is still on, so the bmp
            // picked above completes it to still.bmp.
            d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText("still");
            static_cast<QDialog*>(d)->accept();
        }));
        EXPECT_EQ(shownCompression, QStringLiteral("LZW"));
        EXPECT_EQ(shownQuality, QStringLiteral("55"));
        EXPECT_FALSE(scriptChecked);
        EXPECT_EQ(path, (root + "/still.bmp").toStdString());
    }
    TImgIO lib;
    EXPECT_EQ(lib.saveExt, "bmp");
    // Compares six raw bytes, the extension and the zeros after it, so leftovers of a longer one
    // would show. The explicit length is needed because a plain C string would end at the first
    // zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&lib.imgOpts[TImgIO::kOptExt]), 6),
              std::string("bmp\0\0\0", 6));
}

// Compression codes map to their list entries and back; a code the list
// does not know shows "None"; a location of 3 or more shows the first entry.
TEST_F(PictureSaveDialogTest, StoredCodesShowAsListEntries) {
    // 1 is the code of "None" itself, while 12345 stands for codes without an entry and must fall
    // back to the same text.
    const struct {
        int code;
        const char* shown;
    } cases[] = {{32946, "Deflate"}, {7, "JPEG"}, {32773, "Packbits"}, {32909, "PixarLog"},
                 {5, "LZW"},         {1, "None"}, {12345, "None"}};
    for (const auto& c : cases) {
        TImgIO lib;
        LePut32(lib.imgOpts.data(), TImgIO::kOptTiffCompression, std::uint32_t(c.code));
        // Past the last known location, so the list is expected to fall back to its first entry,
        // "Save With Image".
        lib.imgOpts[TImgIO::kOptRemakeWhere] = 7;
        lib.settingsChanged = false;
        QString shown, where;
        std::string path;
        Save(lib, path, true, [&](QFileDialog* d, TSvImgDlg& dlg) {
            shown = Get<QComboBox>(dlg, TSvImgDlg::kCompressionList)->currentText();
            where = Get<QComboBox>(dlg, TSvImgDlg::kScriptWhereList)->currentText();
            d->reject();
        });
        EXPECT_EQ(shown, QString::fromLatin1(c.shown)) << c.code;
        EXPECT_EQ(where, QStringLiteral("Save With Image"));
    }
}

} // namespace
