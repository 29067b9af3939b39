// The saver's own show, offscreen, driven tick by tick as its timer drives
// it: the default settings with a new effect every second of show time (20
// ticks of 50 ms) and camera-sized JPEG pictures (6000 x 4000) in the shared
// picture folder; every seventh start is a picture change by the Right key.
// The random source is seeded the same on every run.
//
// For every tick it takes the longest time the window's thread worked
// without going back to its event loop (the tick itself, the paints it
// asked for, and anything the tick does while it waits for a worker), and
// sorts the ticks by what they started: an effect of a family on the flat
// tiling, on a surface, through a map, in a room, or a picture change (with
// the effect that follows it); ticks that start nothing only animate. It
// prints the median, the 99th percentile and the longest time of each kind
// and hands them to the benchmark as counters (milliseconds).
//
// QSS_THREADS sets the worker threads as for the saver; --starts=N changes
// the number of starts a size runs (200, every seventh a picture change).
// --write-pictures=FOLDER only writes the pictures there (for
// tools/show-smoothness.sh, which shows them in the real saver).
#include "app/TQuoScr.h"
#include "data/TCfgRec.h"
#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TPicRec.h"
#include "engine/TScene.h"
#include "platform/LeBytes.h"
#include "platform/Random.h"
#include "platform/TWorkerPool.h"

#include <benchmark/benchmark.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kPictureWidth = 6000, kPictureHeight = 4000;
constexpr int kPictures = 4;
constexpr std::uint32_t kSeed = 20240229;
constexpr int kStartsPerPicture = 7;
int effectStarts = 200;

// Pictures with the detail of a photograph: smooth light, edges and grain,
// so that the JPEG decoder does the work a camera picture gives it.
bool WritePictures(const QString& folder) {
    if (!QDir().mkpath(folder)) return false;
    std::uint32_t grain = 12345;
    for (int i = 0; i < kPictures; ++i) {
        QImage picture(kPictureWidth, kPictureHeight, QImage::Format_RGB888);
        for (int y = 0; y < kPictureHeight; ++y) {
            std::uint8_t* row = picture.scanLine(y);
            for (int x = 0; x < kPictureWidth; ++x) {
                grain = grain * 1664525u + 1013904223u;
                const int noise = int(grain >> 28) - 8;
                const bool stripe = ((x / (40 + 13 * i)) + (y / (30 + 7 * i))) % 2 == 0;
                row[3 * x] = std::uint8_t(std::clamp((x * 255) / kPictureWidth + noise, 0, 255));
                row[3 * x + 1] = std::uint8_t(std::clamp((y * 255) / kPictureHeight + noise, 0, 255));
                row[3 * x + 2] = std::uint8_t(std::clamp((stripe ? 200 : 60) + 10 * i + noise, 0, 255));
            }
        }
        if (!picture.save(folder + QString("/camera%1.jpg").arg(i), "JPEG", 90)) return false;
    }
    return true;
}

// The longest time the thread worked between two waits for events, from
// Start on.
class BusyMeter {
  public:
    BusyMeter() {
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [this] { Close(); });
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [this] { Open(); });
    }
    void Start() {
        longest = 0;
        clock.start();
        open = true;
    }
    // The longest stretch, the one under way included.
    double Stop() {
        Close();
        return double(longest) / 1e6;
    }

  private:
    void Open() {
        if (open) return;
        clock.start();
        open = true;
    }
    void Close() {
        if (!open) return;
        longest = std::max(longest, clock.nsecsElapsed());
        open = false;
    }
    QElapsedTimer clock;
    qint64 longest = 0;
    bool open = false;
};

// Keeps the show's own timer from ticking: the bench ticks the show
// itself, one tick at a time, and a timer tick due after a long tick would
// otherwise be measured with it.
class ShowTimerSilencer : public QObject {
  public:
    ShowTimerSilencer() { qApp->installEventFilter(this); }
    ~ShowTimerSilencer() override { qApp->removeEventFilter(this); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        return event->type() == QEvent::Timer && watched->objectName() == TQuoScr::kShowTimerName;
    }
};

struct Sample {
    std::string kind;
    double ms;
};

std::string KindOfStart(const TQuoScr& window) {
    const TEngine& engine = *window.Engine();
    const TScene& s = *window.View()->scene;
    if (engine.roomsOn) return "room";
    if (s.surfaceIndex != 0) return "surface";
    if (s.mapped) return "map";
    return "family";
}

double Percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    std::size_t index = std::size_t(share * double(values.size()) + 0.999999);
    index = std::clamp<std::size_t>(index, 1, values.size()) - 1;
    return values[index];
}

std::string LoadAverage() {
    QFile file("/proc/loadavg");
    if (!file.open(QIODevice::ReadOnly)) return "?";
    return file.readLine().trimmed().toStdString();
}

// One size: the show started in a fresh window, then ticked until the
// effect starts are done.
void Show(benchmark::State& state, int width, int height) {
    QTemporaryDir dir;
    const QByteArray root = dir.path().toUtf8();
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_CONFIG_DIRS", root + "/sysconfig");
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("XDG_DATA_DIRS", root + "/share");
    if (!WritePictures(dir.path() + "/share/QuorelSS/Images")) {
        state.SkipWithError("the pictures cannot be written");
        return;
    }
    std::vector<Sample> samples;
    for (auto _ : state) {
        auto window = std::make_unique<TQuoScr>(SaverMode::kSaver, 0);
        // A new effect every second of show time.
        LePut16(window->Config()->blockA.data(), kARenderSeconds, 1);
        SeedRandom(kSeed);
        window->resize(width, height);
        window->show();
        QElapsedTimer waited;
        waited.start();
        // Armed at its first paint, the show stands once its first change is done.
        const auto started = [&window] {
            return window->Armed() && window->ShowRunning() && !window->Changing();
        };
        while (!started() && waited.elapsed() < 120000)
            QApplication::processEvents();
        if (!started()) {
            state.SkipWithError("the show did not start");
            return;
        }
        // The bench is the timer from here.
        window->StopTimer(false);
        const ShowTimerSilencer silencer;
        BusyMeter meter;
        const TEffView& view = *window->View();
        int starts = 0;
        while (starts < effectStarts) {
            const std::int32_t renders = view.scene->renderCounter;
            const std::int32_t pictures = view.scene->picRec->pictureCounter;
            // Every seventh start is a picture change, as the Right key asks
            // for it; the others come when the effect interval expires.
            const bool nextPicture = starts % kStartsPerPicture == kStartsPerPicture - 1;
            meter.Start();
            if (nextPicture) {
                QKeyEvent key(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
                QApplication::sendEvent(window.get(), &key);
            } else {
                window->Tick();
            }
            QApplication::processEvents();
            const double ms = meter.Stop();
            std::string kind = "animate";
            if (view.scene->picRec->pictureCounter != pictures) {
                kind = "picture";
                ++starts;
            } else if (view.scene->renderCounter != renders) {
                kind = KindOfStart(*window);
                ++starts;
            } else if (nextPicture) {
                kind = "unstarted";
                ++starts;
            }
            samples.push_back({kind, ms});
        }
        window.reset();
    }
    std::map<std::string, std::vector<double>> byKind;
    for (const Sample& s : samples)
        byKind[s.kind].push_back(s.ms);
    std::printf("\n%dx%d, %d threads, load average %s\n", width, height, TWorkerPool::Shared().ThreadCount(),
                LoadAverage().c_str());
    std::printf("%-8s %6s %9s %9s %9s\n", "kind", "ticks", "median", "p99", "longest");
    for (const auto& [kind, values] : byKind) {
        const double median = Percentile(values, 0.5), p99 = Percentile(values, 0.99),
                     longest = *std::max_element(values.begin(), values.end());
        std::printf("%-8s %6zu %7.1fms %7.1fms %7.1fms\n", kind.c_str(), values.size(), median, p99, longest);
        state.counters[kind + "_med"] = median;
        state.counters[kind + "_p99"] = p99;
        state.counters[kind + "_max"] = longest;
    }
    std::fflush(stdout);
}

void Show1080(benchmark::State& state) {
    Show(state, 1920, 1080);
}
void Show2160(benchmark::State& state) {
    Show(state, 3840, 2160);
}

BENCHMARK(Show1080)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(Show2160)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    constexpr const char* kStarts = "--starts=";
    constexpr const char* kWritePictures = "--write-pictures=";
    const char* pictureFolder = nullptr;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], kStarts, std::strlen(kStarts)) == 0)
            effectStarts = std::max(1, std::atoi(argv[i] + std::strlen(kStarts)));
        else if (std::strncmp(argv[i], kWritePictures, std::strlen(kWritePictures)) == 0)
            pictureFolder = argv[i] + std::strlen(kWritePictures);
        else
            rest.push_back(argv[i]);
    }
    int restCount = int(rest.size());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(restCount, rest.data());
    if (pictureFolder) return WritePictures(QString::fromLocal8Bit(pictureFolder)) ? 0 : 1;
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
