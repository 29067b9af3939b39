// The picture-open dialog with its preview panel, driven as a user would.
// The preview is read off the dialog's thread: a read held (a pipe that has
// not delivered, a stand-in for the reader) holds neither the dialog's
// clicks nor its selection changes nor its closing.
#include "DialogDriver.h"
#include "FifoPicture.h"
#include "HeldReads.h"
#include "ImgTestSupport.h"
#include "imagelib/TImgIO.h"
#include "imagelib/TOpImgDlg.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace BrvImgUt;
using DialogDriver::WaitFor;
using DialogDriver::WhenShown;

namespace {

void ClickInList(QFileDialog* dialog, const QString& name) {
    auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
    ASSERT_TRUE(WaitFor([&] {
        return !list->model()
                    ->match(list->model()->index(0, 0, list->rootIndex()), Qt::DisplayRole, name, 1,
                            Qt::MatchExactly)
                    .isEmpty();
    }));
    const QModelIndex found =
        list->model()
            ->match(list->model()->index(0, 0, list->rootIndex()), Qt::DisplayRole, name, 1, Qt::MatchExactly)
            .first();
    list->selectionModel()->setCurrentIndex(found,
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// What the panel shows.
struct PanelView {
    QImage preview;
    QString name, size;
    bool showChecked = false;
};

PanelView Look(TOpImgDlg& dlg) {
    PanelView view;
    view.preview = qobject_cast<QLabel*>(dlg.Control(TOpImgDlg::kPreviewArea))->pixmap().toImage();
    view.name = qobject_cast<QLabel*>(dlg.Control(TOpImgDlg::kNameText))->text();
    view.size = qobject_cast<QLabel*>(dlg.Control(TOpImgDlg::kSizeText))->text();
    view.showChecked = qobject_cast<QCheckBox*>(dlg.Control(TOpImgDlg::kShowPreviewBox))->isChecked();
    return view;
}

bool AllBlack(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(0, 0, 0)) return false;
    return true;
}

class PictureOpenDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        root = dir.path();
        // Every test starts from the remembered choice of a fresh install.
        TImgIO lib;
        lib.SetShowPreview(true);
        lib.settingsChanged = true;
    }
    // A red picture of the size given, saved in the format of the name.
    void MakePicture(const QString& name, int width, int height) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(qRgb(220, 10, 10));
        ASSERT_TRUE(image.save(root + "/" + name));
    }
    // Opens the dialog in root, clicks the name in its list and looks at the
    // panel once it has drawn; then cancels or accepts.
    PanelView SelectAndLook(TImgIO& lib, const QString& name, bool accept, std::string* path = nullptr,
                            const std::function<void(TOpImgDlg&)>& before = {}) {
        TOpImgDlg dlg(nullptr, &lib);
        PanelView view;
        WhenShown<QFileDialog>([&](QFileDialog* d) {
            if (before) before(dlg);
            ClickInList(d, name);
            EXPECT_TRUE(WaitFor([&] { return !dlg.previewLoader.Pending(); }));
            view = Look(dlg);
            if (accept)
                static_cast<QDialog*>(d)->accept();
            else
                d->reject();
        });
        std::string chosen;
        dlg.Run(chosen, "Select Image File", root.toStdString(), 'i', true);
        if (path) *path = chosen;
        return view;
    }

    QTemporaryDir dir;
    QString root;
};

TEST_F(PictureOpenDialogTest, SelectingAPictureShowsItsPreviewNameAndSize) {
    MakePicture("wide.png", 300, 200);
    TImgIO lib;
    std::string path;
    const PanelView view = SelectAndLook(lib, "wide.png", true, &path);
    EXPECT_EQ(view.name, QStringLiteral("wide.png"));
    EXPECT_EQ(view.size, QStringLiteral("300 x 200"));
    EXPECT_TRUE(view.showChecked);
    ASSERT_FALSE(view.preview.isNull());
    // Fitted and centred: red in the middle, black bands above and below.
    EXPECT_EQ(view.preview.pixel(view.preview.width() / 2, view.preview.height() / 2), qRgb(220, 10, 10));
    EXPECT_EQ(view.preview.pixel(view.preview.width() / 2, 1), qRgb(0, 0, 0));
    EXPECT_EQ(path, (root + "/wide.png").toStdString());
}

TEST_F(PictureOpenDialogTest, ALargeJpegPreviewsReducedWithItsStoredSize) {
    MakePicture("large.jpg", 6000, 4000);
    TImgIO lib;
    const PanelView view = SelectAndLook(lib, "large.jpg", false);
    EXPECT_EQ(view.size, QStringLiteral("6000 x 4000"));
    const QRgb centre = view.preview.pixel(view.preview.width() / 2, view.preview.height() / 2);
    EXPECT_GT(qRed(centre), 180);
    EXPECT_LT(qGreen(centre), 60);
}

// Damaged, empty and unreadable pictures, and folders: black, no texts.
TEST_F(PictureOpenDialogTest, APictureThatCannotBeReadShowsNothing) {
    MakePicture("good.png", 64, 48);
    QFile good(root + "/good.png");
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray bytes = good.readAll();
    const struct {
        const char* name;
        QByteArray content;
    } cases[] = {
        {"cut.png", bytes.left(bytes.size() / 3)},
        {"empty.bmp", QByteArray()},
        {"noise.jpg", QByteArray(500, '\x5a')},
        {"huge.bmp", QByteArray::fromHex("424d000000000000000036000000280000005046000050460000010018")},
    };
    TImgIO lib;
    for (const auto& c : cases) {
        QFile file(root + "/" + c.name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
        file.close();
        const PanelView view = SelectAndLook(lib, c.name, false);
        EXPECT_TRUE(AllBlack(view.preview)) << c.name;
        EXPECT_TRUE(view.name.isEmpty()) << c.name;
        EXPECT_TRUE(view.size.isEmpty()) << c.name;
    }
}

TEST_F(PictureOpenDialogTest, ShowPreviewOffKeepsTheAreaBlack) {
    MakePicture("pic.png", 40, 30);
    TImgIO lib;
    const PanelView view = SelectAndLook(lib, "pic.png", false, nullptr, [](TOpImgDlg& dlg) {
        qobject_cast<QCheckBox*>(dlg.Control(TOpImgDlg::kShowPreviewBox))->click();
    });
    EXPECT_FALSE(view.showChecked);
    EXPECT_TRUE(AllBlack(view.preview));
    EXPECT_TRUE(view.name.isEmpty());
}

// Turned off and cancelled, the choice is still remembered: a new library
// object (the next start of the program) opens the dialog with it off.
TEST_F(PictureOpenDialogTest, TheShowPreviewChoiceSurvivesARestart) {
    MakePicture("pic.png", 40, 30);
    {
        TImgIO lib;
        ASSERT_TRUE(lib.ShowPreview());
        SelectAndLook(lib, "pic.png", false, nullptr, [](TOpImgDlg& dlg) {
            qobject_cast<QCheckBox*>(dlg.Control(TOpImgDlg::kShowPreviewBox))->click();
        });
        EXPECT_FALSE(lib.previewMode);
    }
    {
        TImgIO lib;
        EXPECT_FALSE(lib.ShowPreview());
        bool startedChecked = true;
        SelectAndLook(lib, "pic.png", false, nullptr, [&](TOpImgDlg& dlg) {
            auto* box = qobject_cast<QCheckBox*>(dlg.Control(TOpImgDlg::kShowPreviewBox));
            startedChecked = box->isChecked();
            box->click();
        });
        EXPECT_FALSE(startedChecked);
    }
    TImgIO lib;
    EXPECT_TRUE(lib.ShowPreview());
}

TEST_F(PictureOpenDialogTest, TheLibraryLoadsWithoutMetadataWhileTheDialogLives) {
    TImgIO lib;
    {
        TOpImgDlg dlg(nullptr, &lib);
        EXPECT_TRUE(lib.previewMode);
    }
    EXPECT_FALSE(lib.previewMode);
}

TEST_F(PictureOpenDialogTest, TheFilterFollowsTheKind) {
    TImgIO lib;
    const struct {
        char kind;
        std::string name;
    } cases[] = {{'i', lib.imageFilterName}, {'b', lib.allFilterName}, {'v', lib.videoFilterName}};
    for (const auto& c : cases) {
        TOpImgDlg dlg(nullptr, &lib);
        QStringList filters;
        WhenShown<QFileDialog>([&](QFileDialog* d) {
            filters = d->nameFilters();
            d->reject();
        });
        std::string path;
        dlg.Run(path, "t", root.toStdString(), c.kind, false);
        ASSERT_EQ(filters.size(), 1);
        EXPECT_TRUE(filters.first().startsWith(QString::fromStdString(c.name) + " (*.")) << c.kind;
    }
}

// A pipe named like a picture shows no preview: its read ends at once
// without a picture and the pipe is never waited for, so the dialog takes a
// click meanwhile and the area stays black. (A file that is slow to come is
// HeldPreviewTest's.)
TEST_F(PictureOpenDialogTest, APipeNamedLikeAPictureShowsNoPreview) {
    MakePicture("made.jpg", 64, 48);
    FifoPicture pipe((root + "/late.jpg").toStdString(),
                     ImgTest::ReadFile((root + "/made.jpg").toStdString()));
    ASSERT_TRUE(pipe.Made());
    TImgIO lib;
    TOpImgDlg dlg(nullptr, &lib);
    bool clickTaken = false;
    PanelView shown;
    WhenShown<QFileDialog>([&](QFileDialog* d) {
        // Pipes are listed among the system's entries.
        d->setFilter(d->filter() | QDir::System);
        ClickInList(d, "late.jpg");
        auto* showBox = qobject_cast<QCheckBox*>(dlg.Control(TOpImgDlg::kShowPreviewBox));
        showBox->click();
        clickTaken = !showBox->isChecked();
        showBox->click();
        EXPECT_TRUE(WaitFor([&] { return !dlg.previewLoader.Pending(); }));
        shown = Look(dlg);
        d->reject();
    });
    std::string chosen;
    dlg.Run(chosen, "Select Image File", root.toStdString(), 'i', false);
    EXPECT_TRUE(clickTaken);
    EXPECT_FALSE(pipe.Delivered()) << "the preview waited for the pipe";
    EXPECT_TRUE(AllBlack(shown.preview));
    EXPECT_TRUE(shown.size.isEmpty());
}

class HeldPreviewTest : public PictureOpenDialogTest {
  protected:
    void SetUp() override {
        PictureOpenDialogTest::SetUp();
        MakePicture("a.png", 40, 30);
        MakePicture("b.png", 40, 30);
        held.Give(Path("a.png"), 300, 200, RGB(200, 0, 0));
        held.Give(Path("b.png"), 500, 100, RGB(0, 200, 0));
    }
    std::string Path(const char* name) const { return (root + "/" + name).toStdString(); }
    // Runs the dialog over root with its reads held; action drives it and
    // ends it.
    void RunHeld(TOpImgDlg& dlg, const std::function<void(QFileDialog*)>& action) {
        dlg.previewLoader.reader = held.Reader();
        WhenShown<QFileDialog>(action);
        std::string chosen;
        dlg.Run(chosen, "Select Image File", root.toStdString(), 'i', false);
    }

    HeldReads held;
    TImgIO lib;
};

// The later selection's picture shows, whichever read ends first, and the
// preview asks for pictures of its own size.
TEST_F(HeldPreviewTest, TheLatestSelectionsPictureShowsWhicheverReadEndsFirst) {
    TOpImgDlg dlg(nullptr, &lib);
    PanelView newer, atEnd;
    QSize area;
    RunHeld(dlg, [&](QFileDialog* d) {
        area = dlg.Control(TOpImgDlg::kPreviewArea)->size();
        ClickInList(d, "a.png");
        ClickInList(d, "b.png");
        EXPECT_TRUE(WaitFor([&] { return held.Started(Path("b.png")) == 1; }));
        held.Release(Path("b.png"));
        EXPECT_TRUE(WaitFor([&] { return !dlg.previewLoader.Pending(); }));
        newer = Look(dlg);
        held.Release(Path("a.png"));
        EXPECT_TRUE(WaitFor([&] { return dlg.previewLoader.ReadsUnderWay() == 0; }));
        atEnd = Look(dlg);
        d->reject();
    });
    EXPECT_EQ(newer.name, QStringLiteral("b.png"));
    EXPECT_EQ(newer.size, QStringLiteral("500 x 100"));
    EXPECT_EQ(atEnd.name, QStringLiteral("b.png"));
    EXPECT_EQ(atEnd.size, QStringLiteral("500 x 100"));
    EXPECT_EQ(atEnd.preview, newer.preview);
    EXPECT_EQ(atEnd.preview.pixel(atEnd.preview.width() / 2, atEnd.preview.height() / 2), qRgb(0, 200, 0));
    const std::vector<HeldReads::Ask> asks = held.Asks();
    ASSERT_FALSE(asks.empty());
    for (const HeldReads::Ask& ask : asks) {
        EXPECT_EQ(ask.maxWidth, area.width());
        EXPECT_EQ(ask.maxHeight, area.height());
    }
}

// A selection that shows nothing (a folder) drops the read under way.
TEST_F(HeldPreviewTest, ASelectionWithNothingToShowDropsTheReadUnderWay) {
    ASSERT_TRUE(QDir(root).mkdir("folder"));
    TOpImgDlg dlg(nullptr, &lib);
    PanelView atEnd;
    RunHeld(dlg, [&](QFileDialog* d) {
        ClickInList(d, "a.png");
        EXPECT_TRUE(WaitFor([&] { return held.Started(Path("a.png")) == 1; }));
        ClickInList(d, "folder");
        EXPECT_FALSE(dlg.previewLoader.Pending());
        held.Release(Path("a.png"));
        EXPECT_TRUE(WaitFor([&] { return dlg.previewLoader.ReadsUnderWay() == 0; }));
        atEnd = Look(dlg);
        d->reject();
    });
    EXPECT_TRUE(AllBlack(atEnd.preview));
    EXPECT_TRUE(atEnd.name.isEmpty());
}

// Closed while its preview is read, the dialog ends at once; the read,
// let go after the dialog has gone, touches nothing of it.
TEST_F(HeldPreviewTest, ClosingDoesNotWaitForThePreview) {
    {
        TOpImgDlg dlg(nullptr, &lib);
        RunHeld(dlg, [&](QFileDialog* d) {
            ClickInList(d, "a.png");
            EXPECT_TRUE(WaitFor([&] { return held.Started(Path("a.png")) == 1; }));
            d->reject();
        });
        EXPECT_EQ(held.Ended(), 0);
    }
    held.Release(Path("a.png"));
    EXPECT_TRUE(WaitFor([&] { return held.Ended() == 1; }));
}

} // namespace
