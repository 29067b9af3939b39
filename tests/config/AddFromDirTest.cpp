// The Add Images From Directory dialog: it lists a folder's pictures, moves
// them into the chosen list without doubles, adds only what the gallery
// lacks, reports an empty folder and an empty choice, and previews each
// picture reduced, with damaged and empty files shown as an empty box. The
// previews are read off the dialog's thread: a read held holds neither its
// clicks nor its closing.
#include "config/TAddFromDir.h"

#include "DialogTestEnv.h"
#include "imagelib/DialogDriver.h"
#include "imagelib/FifoPicture.h"
#include "imagelib/HeldReads.h"
#include "imagelib/ImgTestSupport.h"
#include "imagelib/TDibImg.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Runs the dialog over a small folder tree made anew for each test, with real picture files,
// damaged ones and a pipe. The dialog gets a pointer to the gallery list and appends to it only
// when Add is clicked; until then its choice lives in its own chosen list. Tests set the folder
// through Open, move the cursor to start a preview and let the event loop run until none is
// pending. The held tests swap in a reader that stops each read until it is released, so the order
// in which reads finish is in the test's hands.
const QString kPictures = QStringLiteral(QSS_TEST_DATA "/../../resources/images-default");

// Builds the folders the tests share. The dialog lists them sorted by name, so in first the rows
// are 0 bad.jpg, 1 good.jpg, 2 other.JPG and 3 zero.jpg; the row numbers in the tests depend on
// this, and a new picture there would shift them.
class AddFromDirTest : public DialogTest {
  protected:
    void SetUp() override {
        // The base class goes first, since engine is used further down.
        DialogTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        first = Folder("first");
        second = Folder("second");
        Copy("glass-beads.jpg", first + "/good.jpg");
        Copy("flower-petals.jpg", first + "/other.JPG");
        Write(first + "/zero.jpg", "");
        QFile cut(kPictures + "/stained-glass.jpg");
        ASSERT_TRUE(cut.open(QIODevice::ReadOnly));
        Write(first + "/bad.jpg", cut.read(700)); // a header and no picture
        // The text file and the picture in the subfolder must not turn up in the list, which
        // covers pictures directly in the folder only.
        Write(first + "/notes.txt", "not a picture");
        QDir().mkpath(first + "/sub");
        Copy("autumn-leaves.jpg", first + "/sub/inner.jpg");
        Copy("autumn-leaves.jpg", second + "/bars.jpg");
        // Shares its name with a file in first, so only the full path tells the two apart.
        Copy("good.jpg", second + "/good.jpg", first);
        empty = Folder("empty");
        // With no folder here and an empty gallery the dialog opens on nothing, as the first test
        // expects.
        engine->pictureFolder.clear();
    }
    QString Folder(const QString& name) {
        QDir().mkpath(dir.filePath(name));
        return dir.filePath(name);
    }
    // QFile::copy does not overwrite, so the target must be new. A failed assertion here leaves
    // only this helper; the test itself goes on.
    static void Copy(const QString& name, const QString& to, const QString& from = kPictures) {
        ASSERT_TRUE(QFile::copy(from + "/" + name, to)) << name.toStdString();
    }
    static void Write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Joins with a single slash, the form in which the dialog keeps its paths, since the tests
    // compare them as exact strings.
    static std::string Path(const QString& folder, const char* name) {
        return (folder + "/" + name).toStdString();
    }
    // Clears first, so exactly the given rows are selected, whatever an earlier step left behind.
    static void Select(BvArray& list, std::initializer_list<int> rows) {
        list.clearSelection();
        for (int row : rows)
            list.selectionModel()->select(list.model()->index(row, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Takes the place of choosing a folder by hand. The folder has no slash at its end here, yet
    // the chosen paths come out with just one before the name.
    static void Open(TAddFromDir& dialog, const QString& folder) {
        dialog.folder = folder.toStdString();
        dialog.ListDirectoryImages();
    }
    // The preview starts from a change of the current cell, so the row should differ from the
    // current one. The wait runs the event loop, which the result needs to reach the box.
    static void PreviewRow(TAddFromDir& dialog, int row) {
        dialog.folderList.setCurrentCell(row, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.PreviewsPending(), 20000);
    }

    QTemporaryDir dir;
    QString first, second, empty;
    // Handed to the dialogs by pointer; as a member of the fixture it outlives them.
    std::vector<std::string> gallery;
};

TEST_F(AddFromDirTest, OpensEmptyWithoutAFolder) {
    TAddFromDir dialog(engine.get(), &gallery);
    EXPECT_EQ(dialog.size(), QSize(652, 348));
    EXPECT_EQ(dialog.windowTitle(), "Add Images From Directory");
    EXPECT_EQ(dialog.folderList.rowCount(), 0);
    EXPECT_EQ(dialog.chosenList.rowCount(), 0);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(AddFromDirTest, ListsThePicturesOfTheGallerysFirstFolder) {
    gallery = {Path(first, "good.jpg"), Path(second, "bars.jpg")};
    TAddFromDir dialog(engine.get(), &gallery);
    ASSERT_EQ(dialog.folderList.rowCount(), 4);
    const QStringList shown = {dialog.folderList.item(0, 0)->text(), dialog.folderList.item(1, 0)->text(),
                               dialog.folderList.item(2, 0)->text(), dialog.folderList.item(3, 0)->text()};
    EXPECT_EQ(shown, QStringList({"bad.jpg", "good.jpg", "other.JPG", "zero.jpg"}));
    // A folder taken from a gallery path keeps its closing slash.
    EXPECT_EQ(dialog.folder, first.toStdString() + "/");
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(AddFromDirTest, AFolderWithoutPicturesIsReported) {
    // The file need not exist; only the folder part of the first entry is used.
    gallery = {Path(empty, "gone.jpg")};
    TAddFromDir dialog(engine.get(), &gallery);
    EXPECT_EQ(messages, QStringList{"No Image Files where found in that Directory!"});
    EXPECT_EQ(dialog.folderList.rowCount(), 0);
    // A cleared folder choice reads the same way, and the chosen list stays.
    Open(dialog, first);
    dialog.AddFiles(true);
    Open(dialog, "");
    // One message came from opening on the empty folder and one from the cleared choice; listing
    // first in between added none.
    EXPECT_EQ(messages.size(), 2);
    EXPECT_EQ(dialog.chosen.size(), 4u);
}

TEST_F(AddFromDirTest, ChosenPicturesAreNeverDoubled) {
    TAddFromDir dialog(engine.get(), &gallery);
    Open(dialog, first);
    dialog.addAllButton.click();
    // The button and the arrow do the same, so the second click finds all four already chosen and
    // adds nothing.
    dialog.addAllArrow.click();
    EXPECT_EQ(dialog.chosen.size(), 4u);
    EXPECT_EQ(dialog.chosenList.rowCount(), 4);

    dialog.removeAllButton.click();
    Select(dialog.folderList, {1});
    dialog.addSelectedButton.click();
    // Row 1 is already chosen and is skipped. The others go to the end, so the choice keeps the
    // order of adding, not that of the list.
    Select(dialog.folderList, {0, 1, 3});
    dialog.addArrow.click();
    EXPECT_EQ(dialog.chosen, std::vector<std::string>(
                                 {Path(first, "good.jpg"), Path(first, "bad.jpg"), Path(first, "zero.jpg")}));
}

TEST_F(AddFromDirTest, PicturesFromTwoFoldersKeepTheirPaths) {
    TAddFromDir dialog(engine.get(), &gallery);
    Open(dialog, first);
    Select(dialog.folderList, {1});
    dialog.AddFiles(false);
    Open(dialog, second);
    dialog.AddFiles(true);
    // Both good.jpg files stay, because doubles are found by full path and not by name.
    EXPECT_EQ(dialog.chosen, std::vector<std::string>({Path(first, "good.jpg"), Path(second, "bars.jpg"),
                                                       Path(second, "good.jpg")}));
    EXPECT_EQ(dialog.chosenList.item(2, 0)->text(), "good.jpg");
    // Removing row 0 moves the later rows up, so the removal has to cope with that: taking out 0
    // and 2 must leave bars.jpg and not good.jpg.
    Select(dialog.chosenList, {0, 2});
    dialog.removeArrow.click();
    EXPECT_EQ(dialog.chosen, std::vector<std::string>{Path(second, "bars.jpg")});
    EXPECT_EQ(dialog.chosenList.rowCount(), 1);
}

TEST_F(AddFromDirTest, AddAppendsOnlyWhatTheGalleryLacks) {
    gallery = {Path(first, "good.jpg")};
    TAddFromDir dialog(engine.get(), &gallery);
    dialog.removeAllButton.click();
    dialog.addButton.click();
    EXPECT_EQ(messages, QStringList{"No Images were selected to add!"});
    // A result of 0 means the dialog is still open; Add ends it with 1 and Cancel with 2.
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_EQ(gallery.size(), 1u);

    // No Open is needed, as the dialog already listed the folder of the gallery's first picture.
    dialog.AddFiles(true);
    dialog.addButton.click();
    EXPECT_EQ(dialog.result(), 1);
    // Of the four chosen, good.jpg is in the gallery already; the other three follow behind it in
    // list order.
    EXPECT_EQ(gallery, std::vector<std::string>({Path(first, "good.jpg"), Path(first, "bad.jpg"),
                                                 Path(first, "other.JPG"), Path(first, "zero.jpg")}));
}

TEST_F(AddFromDirTest, CancelLeavesTheGallery) {
    TAddFromDir dialog(engine.get(), &gallery);
    Open(dialog, first);
    dialog.AddFiles(true);
    dialog.cancelButton.click();
    EXPECT_EQ(dialog.result(), 2);
    EXPECT_TRUE(gallery.empty());
}

TEST_F(AddFromDirTest, DamagedAndEmptyFilesPreviewAsAnEmptyBox) {
    TAddFromDir dialog(engine.get(), &gallery);
    Open(dialog, first);
    // Good and bad rows alternate, so an empty box must come from the failed read and a filled one
    // from a new picture, not from what was shown before.
    PreviewRow(dialog, 1); // good.jpg, 800 x 600
    ASSERT_TRUE(dialog.leftBox.picture);
    // Half of the file's 800 pixels or less.
    EXPECT_LE(dialog.leftBox.picture->width, 400) << "decoded reduced for the box";
    PreviewRow(dialog, 0); // bad.jpg
    EXPECT_FALSE(dialog.leftBox.picture);
    PreviewRow(dialog, 2); // other.JPG
    EXPECT_TRUE(dialog.leftBox.picture);
    PreviewRow(dialog, 3); // zero.jpg
    EXPECT_FALSE(dialog.leftBox.picture);
    // A file that went away keeps what the box showed.
    PreviewRow(dialog, 1);
    // The row stays in the list although its file is gone. Unlike a damaged file, which empties
    // the box, a missing one leaves it as it was.
    ASSERT_TRUE(QFile::remove(first + "/other.JPG"));
    PreviewRow(dialog, 2);
    EXPECT_TRUE(dialog.leftBox.picture);

    dialog.AddFiles(true);
    // Row 1 is good.jpg here too, since all four were added in list order. The chosen list shows
    // its previews in the right box.
    dialog.chosenList.setCurrentCell(1, 0);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.PreviewsPending(), 20000);
    EXPECT_TRUE(dialog.rightBox.picture);
}

TEST_F(AddFromDirTest, UncheckedPreviewShowsThePaper) {
    TAddFromDir dialog(engine.get(), &gallery);
    Open(dialog, first);
    PreviewRow(dialog, 1);
    const QPoint centre = dialog.leftBox.rect().center();
    // Black is the paper's colour, so another colour at the centre means that the picture is
    // drawn.
    EXPECT_NE(dialog.leftBox.grab().toImage().pixelColor(centre), QColor(Qt::black));
    dialog.leftShowCheck.click();
    EXPECT_FALSE(dialog.leftBox.showFlag);
    EXPECT_EQ(dialog.leftBox.grab().toImage().pixelColor(centre), QColor(Qt::black));
}

TEST_F(AddFromDirTest, RunningDownALongListDecodesOnlyWhereTheCursorStops) {
    const QString many = Folder("many");
    // Numbers padded to three digits make the order by name equal the order by number, so row 499
    // is p499.jpg.
    for (int i = 0; i < 500; ++i)
        Copy("good.jpg", many + QString("/p%1.jpg").arg(i, 3, 10, QChar('0')), first);
    TAddFromDir dialog(engine.get(), &gallery);
    Open(dialog, many);
    ASSERT_EQ(dialog.folderList.rowCount(), 500);
    // The loop never returns to the event loop, so a preview put off until the cursor rests cannot
    // start in between.
    for (int row = 0; row < 500; ++row)
        dialog.folderList.setCurrentCell(row, 0);
    EXPECT_TRUE(dialog.PreviewsPending()) << "nothing decoded while the cursor moves";
    EXPECT_FALSE(dialog.leftBox.picture);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.PreviewsPending(), 20000);
    EXPECT_TRUE(dialog.leftBox.picture);
    // Only the last row's preview was taken up; the 499 rows passed on the way left no trace.
    EXPECT_EQ(dialog.lastFolderPreview, (many + "/p499.jpg").toStdString());
}

// A pipe named like a picture shows no preview: its read ends at once
// without a picture, the pipe is never waited for, and the dialog takes its
// clicks. (A file that is slow to come is AddFromDirHeldTest's.)
TEST_F(AddFromDirTest, APipeNamedLikeAPictureShowsNoPreview) {
    FifoPicture pipe(Path(first, "late.jpg"), ImgTest::ReadFile(Path(first, "good.jpg")));
    ASSERT_TRUE(pipe.Made());
    TAddFromDir dialog(engine.get(), &gallery);
    Open(dialog, first);
    // Sorted in between good.jpg and other.JPG, the pipe pushes the later rows down by one.
    ASSERT_EQ(dialog.folderList.item(2, 0)->text(), "late.jpg");
    dialog.folderList.setCurrentCell(2, 0);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.PreviewsPending(), 20000);
    dialog.addAllButton.click();
    EXPECT_FALSE(pipe.Delivered()) << "the read waited for the pipe";
    // The four files and the pipe: without a preview it can still be chosen.
    EXPECT_EQ(dialog.chosenList.rowCount(), 5);
    EXPECT_FALSE(dialog.leftBox.picture);
}

// Adds reads that finish only on request. The two pictures differ in width, 300 and 500, so the
// width in the box tells whose read arrived.
class AddFromDirHeldTest : public AddFromDirTest {
  protected:
    void SetUp() override {
        AddFromDirTest::SetUp();
        held.Give(Path(first, "good.jpg"), 300, 200, RGB(200, 0, 0));
        held.Give(Path(first, "other.JPG"), 500, 100, RGB(0, 200, 0));
    }
    // Waits until exactly one read of this file has begun. Reads start some time after the cursor
    // moves, so a test must know that one is under way before it goes on.
    bool Started(const char* name) const {
        return DialogDriver::WaitFor([&] { return held.Started(Path(first, name)) == 1; });
    }

    // Lives in the fixture rather than in a test, so a read still held can end after its dialog is
    // gone.
    HeldReads held;
};

// While the picture is read the box is empty and the dialog takes clicks;
// the picture shows once read, and it was asked for at the box's size.
TEST_F(AddFromDirHeldTest, TheDialogTakesClicksWhileAPreviewIsRead) {
    TAddFromDir dialog(engine.get(), &gallery);
    // Swapped in before a row becomes current; otherwise the preview would read the real file.
    dialog.leftReader.reader = held.Reader();
    Open(dialog, first);
    dialog.folderList.setCurrentCell(2, 0); // other.JPG, held
    ASSERT_TRUE(Started("other.JPG"));
    EXPECT_FALSE(dialog.leftBox.picture);
    dialog.folderList.setCurrentCell(1, 0); // good.jpg, held
    ASSERT_TRUE(Started("good.jpg"));
    EXPECT_FALSE(dialog.leftBox.picture);
    dialog.addAllButton.click();
    EXPECT_EQ(dialog.chosenList.rowCount(), 4);
    // The newer row is let go first and the older one after it, the order in which a late result
    // could replace the right picture.
    held.Release(Path(first, "good.jpg"));
    QTRY_VERIFY_WITH_TIMEOUT(dialog.leftBox.picture != nullptr, 20000);
    EXPECT_EQ(dialog.leftBox.picture->width, 300);
    held.Release(Path(first, "other.JPG"));
    // Waits for the reads themselves, because the older one runs on although its result is no
    // longer wanted.
    QTRY_COMPARE_WITH_TIMEOUT(dialog.leftReader.ReadsUnderWay(), 0, 20000);
    EXPECT_EQ(dialog.leftBox.picture->width, 300) << "an older row's picture came after the newer one";
    for (const HeldReads::Ask& ask : held.Asks())
        EXPECT_EQ(QSize(ask.maxWidth, ask.maxHeight), dialog.leftBox.size());
}

TEST_F(AddFromDirHeldTest, ANewFolderDropsThePreviewUnderWay) {
    TAddFromDir dialog(engine.get(), &gallery);
    dialog.leftReader.reader = held.Reader();
    Open(dialog, first);
    dialog.folderList.setCurrentCell(1, 0);
    ASSERT_TRUE(Started("good.jpg"));
    Open(dialog, second);
    // Nothing is pending at once, with no wait, even though the read is still held; a new folder
    // gives up the preview without stopping its read.
    EXPECT_FALSE(dialog.PreviewsPending());
    held.Release(Path(first, "good.jpg"));
    QTRY_COMPARE_WITH_TIMEOUT(dialog.leftReader.ReadsUnderWay(), 0, 20000);
    // The old folder's picture came in after the change and was dropped.
    EXPECT_FALSE(dialog.leftBox.picture);
}

// Cancelled while a preview is read, the dialog ends and goes at once; the
// read, let go afterwards, touches nothing of it.
TEST_F(AddFromDirHeldTest, CancelDoesNotWaitForThePreview) {
    {
        // The inner block destroys the dialog while its read is still held.
        TAddFromDir dialog(engine.get(), &gallery);
        dialog.rightReader.reader = held.Reader();
        Open(dialog, first);
        dialog.AddFiles(true);
        dialog.chosenList.setCurrentCell(1, 0); // good.jpg
        ASSERT_TRUE(Started("good.jpg"));
        dialog.cancelButton.click();
        EXPECT_EQ(dialog.result(), 2);
    }
    // Still 0 with the dialog gone, so neither Cancel nor the destructor waited for the read.
    EXPECT_EQ(held.Ended(), 0);
    held.Release(Path(first, "good.jpg"));
    // The read ends after its dialog was destroyed, so its result must not reach for the dialog.
    EXPECT_TRUE(DialogDriver::WaitFor([&] { return held.Ended() == 1; }));
}

} // namespace
