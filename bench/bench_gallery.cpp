// The configuration window opened on a large picture gallery, as the
// program opens it: the registry names a .qfg whose gallery holds N
// pictures (files that exist, a few hundred to a folder), and the window
// builds its own engine and record from it and runs modally.
//
// For each opening it measures, from the moment the window is asked for:
// - shown_ms: the gallery list's first paint;
// - input_ms: a click on a gallery row handled, the click given at the first
//   moment the window's loop has nothing left to do after that paint (the
//   earliest a user's click would be taken).
// BM_OpenGallery gives both for 2,000 and 20,000 pictures. BM_GalleryPerEntry
// opens galleries of growing size and gives the cost of one more entry
// (per_entry_us: the time to input beyond that of an empty gallery, per
// entry) and the fitted complexity, which shows whether the cost grows
// with the gallery alone.
//
// The platform is QT_QPA_PLATFORM's (offscreen when it is not set); with
// QT_QPA_PLATFORM=xcb on a display the window opens there.
// --write-qfg=FILE --entries=N only writes such a configuration file (and
// its pictures beside it, under FILE's folder) and names it in the settings
// (XDG_CONFIG_HOME), for a run of the real program with those settings.
#include "config/TAutoCfg.h"
#include "config/TImageSelectionBox.h"
#include "controls/BvArray.h"
#include "controls/UiLook.h"
#include "data/TCfgRec.h"
#include "engine/TEngine.h"

#include <benchmark/benchmark.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kPicturesPerFolder = 400;

// The gallery's pictures: empty files in folders of a few hundred each, with
// the names cameras give.
std::vector<std::string> MakePictures(const QString& root, int count) {
    std::vector<std::string> paths;
    paths.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        const QString folder =
            root + QString("/Pictures/Trip %1").arg(i / kPicturesPerFolder + 1, 3, 10, QChar('0'));
        if (i % kPicturesPerFolder == 0) QDir().mkpath(folder);
        const QString path = folder + QString("/IMG_%1.jpg").arg(i, 5, 10, QChar('0'));
        QFile file(path);
        if (!file.exists()) file.open(QIODevice::WriteOnly);
        paths.push_back(path.toStdString());
    }
    return paths;
}

// Writes a configuration of defaults with that gallery, through the
// program's own writer; its path becomes the one the registry names.
bool WriteConfiguration(TEngine& engine, const std::string& path, std::vector<std::string> pictures) {
    TCfgRec record(&engine);
    record.SetNewDefaults();
    record.gallery = std::move(pictures);
    record.galleryCount = std::int32_t(record.gallery.size());
    // The gallery is what the program shows.
    record.blockA[kAImageSource] = 'G';
    std::string target = path;
    if (!record.WriteConfigFile(target)) return false;
    engine.SaveQfgPath(target);
    return true;
}

// A user's settings in a temporary folder, with a gallery of each size asked
// for kept there between runs.
class GallerySetup {
  public:
    GallerySetup() {
        const QByteArray root = dir.path().toUtf8();
        qputenv("XDG_CONFIG_HOME", root + "/config");
        qputenv("XDG_CONFIG_DIRS", root + "/sysconfig");
        qputenv("XDG_DATA_HOME", root + "/data");
        qputenv("XDG_DATA_DIRS", root + "/sysdata");
    }

    // Makes the registry name a configuration with a gallery of count
    // pictures.
    bool Use(int count) {
        TEngine engine(nullptr, "QuorelSS");
        auto known = files.find(count);
        if (known == files.end()) {
            const std::string path = (dir.path() + QString("/gallery-%1.qfg").arg(count)).toStdString();
            if (!WriteConfiguration(engine, path, MakePictures(dir.path(), count))) return false;
            known = files.emplace(count, path).first;
        }
        engine.SaveQfgPath(known->second);
        return true;
    }

  private:
    QTemporaryDir dir;
    std::map<int, std::string> files;
};

GallerySetup& Setup() {
    static GallerySetup setup;
    return setup;
}

struct Opening {
    double shownMs = 0;
    double inputMs = 0;
    int rows = 0;
    bool clicked = false;
};

// Notes the first paint of a widget.
class PaintWatch : public QObject {
  public:
    bool painted = false;
    double at = 0;
    const QElapsedTimer* clock = nullptr;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted) {
            painted = true;
            at = double(clock->nsecsElapsed()) / 1e6;
        }
        return QObject::eventFilter(watched, event);
    }
};

void Click(QWidget* target, const QPoint& at) {
    const QPointF local(at);
    const QPointF global(target->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

// Opens the configuration window as the program does and closes it once a
// click on the gallery's second row has been handled.
Opening OpenOnce() {
    Opening result;
    QElapsedTimer clock;
    clock.start();
    TAutoCfg window(nullptr, nullptr);
    BvArray* list = window.ImageSelection().GalleryList();
    PaintWatch watch;
    watch.clock = &clock;
    list->viewport()->installEventFilter(&watch);
    const QMetaObject::Connection idle = QObject::connect(
        QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &window, [&] {
            if (!watch.painted || result.clicked) return;
            result.clicked = true;
            result.rows = list->rowCount();
            if (result.rows > 1)
                Click(list->viewport(), list->visualRect(list->model()->index(1, 0)).center());
            result.clicked = result.rows <= 1 || list->currentRow() == 1;
            result.inputMs = double(clock.nsecsElapsed()) / 1e6;
            result.shownMs = watch.at;
            window.done(0);
        });
    window.exec();
    QObject::disconnect(idle);
    list->viewport()->removeEventFilter(&watch);
    return result;
}

// The window on an empty gallery: what an opening costs without entries.
double EmptyOpeningMs() {
    static double ms = -1;
    if (ms < 0) {
        Setup().Use(0);
        OpenOnce();
        ms = 1e30;
        for (int run = 0; run < 3; ++run)
            ms = std::min(ms, OpenOnce().inputMs);
    }
    return ms;
}

void BM_OpenGallery(benchmark::State& state) {
    const int entries = int(state.range(0));
    // What the first window of a process costs alone (fonts, the style)
    // is paid before the measurement.
    EmptyOpeningMs();
    if (!Setup().Use(entries)) {
        state.SkipWithError("could not write the configuration file");
        return;
    }
    double shown = 0, input = 0;
    for (auto _ : state) {
        const Opening opening = OpenOnce();
        if (opening.rows != entries) {
            state.SkipWithError("the window did not show the gallery");
            return;
        }
        if (!opening.clicked) {
            state.SkipWithError("the click on the gallery was not taken");
            return;
        }
        state.SetIterationTime(opening.inputMs / 1000.0);
        shown += opening.shownMs;
        input += opening.inputMs;
    }
    const double runs = double(state.iterations());
    state.counters["shown_ms"] = shown / runs;
    state.counters["input_ms"] = input / runs;
    state.counters["entries"] = entries;
}
BENCHMARK(BM_OpenGallery)
    ->Arg(2000)
    ->Arg(20000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_GalleryPerEntry(benchmark::State& state) {
    const int entries = int(state.range(0));
    const double empty = EmptyOpeningMs();
    if (!Setup().Use(entries)) {
        state.SkipWithError("could not write the configuration file");
        return;
    }
    double best = 1e30;
    for (auto _ : state) {
        const Opening opening = OpenOnce();
        if (opening.rows != entries || !opening.clicked) {
            state.SkipWithError("the window did not show the gallery or take the click");
            return;
        }
        state.SetIterationTime(opening.inputMs / 1000.0);
        best = std::min(best, opening.inputMs);
    }
    state.SetComplexityN(entries);
    state.counters["per_entry_us"] = 1000.0 * std::max(0.0, best - empty) / entries;
    state.counters["empty_ms"] = empty;
}
BENCHMARK(BM_GalleryPerEntry)
    ->RangeMultiplier(2)
    ->Range(2500, 40000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Complexity(benchmark::oN);

// --write-qfg=FILE --entries=N: in the settings the environment names, as
// the program would find them.
int WriteOnly(const std::string& file, int entries) {
    TEngine engine(nullptr, "QuorelSS");
    const QString folder = QFileInfo(QString::fromStdString(file)).absolutePath();
    if (!WriteConfiguration(engine, file, MakePictures(folder, entries))) {
        std::fprintf(stderr, "could not write %s\n", file.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string qfg;
    int entries = 20000;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--write-qfg=", 12) == 0) {
            qfg = argv[i] + 12;
        } else if (std::strncmp(argv[i], "--entries=", 10) == 0) {
            entries = std::atoi(argv[i] + 10);
        } else {
            rest.push_back(argv[i]);
        }
    }
    int restCount = int(rest.size());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(restCount, rest.data());
    UiStartLook();
    if (!qfg.empty()) return WriteOnly(qfg, entries);
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
