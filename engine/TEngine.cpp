/*
 * Builds and tears down the engine, keeps the option block's view list and the current view in
 * step, and manages the OpenGL context that the rooms draw in. Construction sets up the option
 * block and image library object first, because the settings, the first view and view selection
 * all use them. A new view gets its stored defaults in AddView and then goes through SelectView,
 * which copies the engine's flags into its scene. The context is made on the window's thread and
 * can be lent to another one. File, settings, folder and title requests are passed on to the
 * classes that do the work.
 */
#include "engine/TEngine.h"

#include "engine/TAppSettings.h"
#include "engine/TBinFile.h"
#include "engine/TDataFolders.h"
#include "engine/TEffView.h"
#include "engine/TMaskRec.h"
#include "engine/TScene.h"
#include "imagelib/TImgIO.h"
#include "platform/LeBytes.h"
#include "platform/Random.h"
#include "platform/SystemTime.h"

#include <QCoreApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QThread>

#include <utility>

TEngine::TEngine(QWidget* owner, const std::string& edition) : ownerWindow(owner) {
    InitOptionBlock(owner);
    editionName = edition;
    imgIO = std::make_unique<BrvImgUt::TImgIO>("Brontive\\Quorella");

    TBinFile::MakeVersionHeader(versionHeader);
    versionByte = kCurrentVersion;
    versionNumber = kCurrentVersion;

    cfgFilePath.clear();
    SeedRandom(SystemTime::TickCount());
    ticksAllowed = 1;
    // No apartment to enter on this platform; the flag only pairs set-up and
    // tear-down.
    comInitialised = 1;

    InitDataFolder();

    cfgRec = nullptr;
    scrPlayer = nullptr;
    defaultEffectMeasure = 444;
    optBlock->outputWidth = -1;
    timerActive = showRunning = wanderingOn = colorAnimOn = scriptRunning = roamingOn = fitNewEffects = 0;
    shiftingOn = 0;
    roomsOn = 0;
    stencilPath.clear();
    stencilFolder.clear();
    helpFilePath = TAppSettings::ProgramFolder() + "Quorella.chm";
    helpCookie = 0;
    helpWindow = nullptr;
    curvatureMax = 0.8f;
    curvatureMin = 0.1f;
    // Set ahead of LoadAppSettings, which is handed the option block further down, so this is a
    // starting value and not an override.
    optBlock->quoOpts[QuoOptsLayout::kEdgeReflect] = 1;
    for (std::uint8_t& flag : changedFlags)
        flag = 0;

    LoadAppSettings();
    // The help window is opened by the help layer on first use; nothing to
    // initialise before that, so the cookie stays 0.

    AddView(' ', false, 0);
    // SelectView, reached through AddView, has already copied the reflection flag; the two display
    // flags are not part of its work and are copied here.
    if (currentView) {
        TScene& scene = *currentView->scene;
        scene.reflect = optBlock->quoOpts[QuoOptsLayout::kEdgeReflect];
        scene.displayFlags[0] = optBlock->quoOpts[QuoOptsLayout::kDisplayFlagA];
        scene.displayFlags[1] = optBlock->quoOpts[QuoOptsLayout::kDisplayFlagB];
    }

    glContext = nullptr;
    glSurface = nullptr;
    glFramebuffer = 0;
    roomRenderer = nullptr;
    currentMotionCode = 0;
    roomMotionCodes.clear();
    videoDeviceChanged = 0;
    runStateExtra = 1;
    polygonClosed = 1;
}

// Runs before anything else in the constructor, since later steps dereference optBlock. The zero
// fill gives each option byte a defined value before the settings are loaded.
void TEngine::InitOptionBlock(QWidget* owner) {
    optBlock = std::make_unique<TOptBlock>(owner);
    optBlock->quoOpts.fill(0);
    optBlock->colorAnimDefaults.fill(0);
    optBlock->colorDiffThreshold = 30;
    TileStepSize = kTileStepSize;
}

TEngine::~TEngine() {
    catalogue.Clear();

    // Saving comes before the teardown because it reads both the engine and the option block.
    if (optBlock) TAppSettings::SaveOnExit(*this, *optBlock);

    if (optBlock) {
        std::vector<TEffView*>& views = optBlock->views;
        // The list holds plain pointers that the engine owns, so each view is deleted by hand.
        // This happens while imgIO and optBlock still exist, as every view was given raw pointers
        // to both.
        while (!views.empty()) {
            delete views.back();
            views.pop_back();
        }
    }
    currentView = nullptr;

    imgIO.reset();
    helpView.reset();
    // The context goes before the surfaces, since it may still be current on one of them.
    ReleaseGlContext();
    for (QOffscreenSurface*& surface : glSurfaces_) {
        delete surface;
        surface = nullptr;
    }
    comInitialised = 0;
    optBlock.reset();
}

namespace {

// The rooms' context: both room pipelines draw in one context, the 3.3
// shaders and the fixed-function fallback, so it must offer the 3.3
// compatibility functions.
QSurfaceFormat RoomsGlFormat(int major, int minor) {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(major, minor);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setDepthBufferSize(24);
    return format;
}

// A successful create may still yield a lesser format than requested, so the format really
// obtained is checked. The pair compares the major version first: 4.0 passes although its minor
// number is below 3, while 3.2 fails.
bool OffersCompatibility33(const QOpenGLContext& context) {
    const QSurfaceFormat made = context.format();
    return made.profile() != QSurfaceFormat::CoreProfile &&
           std::make_pair(made.majorVersion(), made.minorVersion()) >= std::make_pair(3, 3);
}

// The formats the rooms' context is asked in, in order: some X11 drivers
// answer a 3.3 compatibility request with a core context; asked for 2.1
// they give their newest compatibility context.
constexpr std::pair<int, int> kRoomsGlVersions[2] = {{3, 3}, {2, 1}};

// Without an application object the answer is false, so neither surfaces nor a context are made
// then.
bool OnWindowThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

void TEngine::PrepareGlSurfaces() {
    if (!OnWindowThread()) return;
    for (std::size_t i = 0; i < std::size(glSurfaces_); ++i) {
        // Slots already filled are kept, which makes repeated calls harmless. Slot i always
        // belongs to format i of kRoomsGlVersions, and CreateGlContext relies on that pairing.
        if (glSurfaces_[i]) continue;
        auto surface = std::make_unique<QOffscreenSurface>();
        surface->setFormat(RoomsGlFormat(kRoomsGlVersions[i].first, kRoomsGlVersions[i].second));
        surface->create();
        glSurfaces_[i] = surface.release();
    }
}

// The probe is never made current, so it needs no surface, and it is destroyed on return. Its
// result is ignored because only the loading of the driver matters.
void TEngine::LoadGlDriver() {
    if (!QCoreApplication::instance()) return;
    QOpenGLContext probe;
    probe.setFormat(RoomsGlFormat(kRoomsGlVersions[0].first, kRoomsGlVersions[0].second));
    probe.create();
}

// Reuses a valid context if there is one, otherwise tries the formats in order. On another thread
// TakeGlContext must come first, because Qt lets a context be made current only on the thread it
// belongs to.
bool TEngine::CreateGlContext() {
    if (glContext && glSurface && glContext->isValid())
        return QOpenGLContext::currentContext() == glContext || glContext->makeCurrent(glSurface);
    // The context and the objects Qt keeps with it are made, and go, on the
    // window's thread; work elsewhere is lent the one made there.
    if (!OnWindowThread()) return false;
    // Drops a context that is no longer valid; the framebuffer number is cleared with it, as it
    // means nothing in a new context.
    ReleaseGlContext();
    glFramebuffer = 0;
    PrepareGlSurfaces();
    for (std::size_t i = 0; i < std::size(glSurfaces_); ++i) {
        QOffscreenSurface* surface = glSurfaces_[i];
        if (!surface || !surface->isValid()) continue;
        auto context = std::make_unique<QOpenGLContext>();
        context->setFormat(RoomsGlFormat(kRoomsGlVersions[i].first, kRoomsGlVersions[i].second));
        // A context failing any of these tests is deleted by its unique_ptr and the next format is
        // tried. The members are set only after all three pass, so a false return leaves both
        // null.
        if (!context->create() || !OffersCompatibility33(*context) || !context->makeCurrent(surface)) continue;
        glSurface = surface;
        glContext = context.release();
        return true;
    }
    return false;
}

void TEngine::LendGlContext() {
    if (!glContext) return;
    // Qt requires a context to be current nowhere before it changes threads, so this precedes the
    // move. Call it on the thread that holds the context.
    if (QOpenGLContext::currentContext() == glContext) glContext->doneCurrent();
    glContext->moveToThread(nullptr);
}

// A context still bound to a thread is left where it is, so LendGlContext has to run first.
void TEngine::TakeGlContext() {
    // A context bound to no thread may be taken by any.
    if (glContext && !glContext->thread()) glContext->moveToThread(QThread::currentThread());
}

void TEngine::ReleaseGlContext() {
    if (glContext) {
        if (QOpenGLContext::currentContext() == glContext) glContext->doneCurrent();
        delete glContext;
        glContext = nullptr;
    }
    // Only the link is cleared; the surface itself stays in glSurfaces_ for the next context.
    glSurface = nullptr;
}

// ---------------------------------------------------------------------------
// Views

void TEngine::AddView(char kind, bool useGivenId, std::int16_t id) {
    // A given id is used only when positive and leaves lastViewId unchanged. With lastViewId at 4,
    // a request for id 0 gets 5.
    if (!(useGivenId && id > 0)) id = ++optBlock->lastViewId;
    auto* view = new TEffView(id, optBlock.get(), imgIO.get(), std::uint8_t(kind));
    currentView = view;
    // Taken before the push, so the old size is the new view's index: with two views present it is
    // 2.
    optBlock->currentViewIndex = std::int32_t(optBlock->views.size());
    optBlock->views.push_back(view);
    view->scene->patternOpts.Load(optBlock->pattOpts.data(), optBlock->pattOpts.size());
    view->scene->colorAnim.Load(optBlock->colorAnimDefaults.data(), optBlock->colorAnimDefaults.size());
    view->cacheEnabled = 1;
    SelectView(optBlock->currentViewIndex);
}

void TEngine::SelectView(int index) {
    std::vector<TEffView*>& views = optBlock->views;
    // AddView calls back here with the index it has just filled, so this detour ends after one
    // round.
    if (views.empty() || index < 0 || index >= int(views.size())) {
        AddView(' ', false, 0);
        return;
    }
    optBlock->currentViewIndex = index;
    currentView = views[std::size_t(index)];
    TEffView& view = *currentView;
    TScene& scene = *view.scene;
    const std::uint8_t* quo = optBlock->quoOpts.data();
    scene.roomsView = roomsOn;
    // Rooms suppress shifting in the scene but leave shiftingOn alone, so selecting a view after
    // rooms go off brings the shift back.
    scene.shiftFlag = roomsOn ? 0 : shiftingOn;
    view.motion.randomRotations = randomRotations;
    view.motion.baseSpeed = quo[QuoOptsLayout::kWanderSpeed];
    view.motion.stepScale = quo[QuoOptsLayout::kStepScaleFlag];
    view.motion.stepScaleFactor = stepScaleFactor;
    scene.reflect = quo[QuoOptsLayout::kEdgeReflect];
    // A scene that already has a mask keeps it; the stored options fill in only where there is
    // none.
    if (!scene.maskRec->fromImage && !scene.maskImage) PassMaskOptions(view);
    view.ComputeOutputRect(optBlock->outputWidth, optBlock->outputHeight);
}

void TEngine::PassMaskOptions(TEffView& view) {
    // The options are a byte block, so wider fields are read as little-endian values at their
    // layout offsets.
    const std::uint8_t* mask = optBlock->maskOpts.data();
    using Mask = MaskOptsLayout;
    view.SetMaskParams(LeGet16(mask, Mask::kBackground), LeGet16(mask, Mask::kShape),
                       LeGet32(mask, Mask::kColor), LeGet16(mask, Mask::kMode), stencilPath,
                       mask[Mask::kContrast], mask[Mask::kInvert], mask[Mask::kThreshold],
                       LeGet16(mask, Mask::kPlacement));
    TMaskRec& record = *view.scene->maskRec;
    record.maskActive = LeGet16(mask, Mask::kMaskActive);
    record.imageContrast = mask[Mask::kImageContrast];
    record.imageThreshold = mask[Mask::kImageThreshold];
    record.imageMode = mask[Mask::kCentreWhileTaking];
}

// Changes the scene only. The option byte stays as it was, and SelectView copies that byte over
// this value.
void TEngine::SetReflectEdges(std::uint8_t value) {
    if (currentView) currentView->scene->reflect = value;
}

// ---------------------------------------------------------------------------
// Files, catalogue, settings, folders

bool TEngine::ReadCountedString(std::string& out, TBinFile& file) {
    return file.ReadCountedString(out);
}

bool TEngine::WriteCountedString(TBinFile& file, const std::string& text) {
    return file.WriteCountedString(text);
}

void TEngine::MakeEffectTitle(std::int16_t code, std::string& out, bool withFamilyPrefix) const {
    catalogue.MakeEffectTitle(code, out, withFamilyPrefix);
}

void TEngine::LoadAppSettings() {
    TAppSettings::Load(*this, *optBlock);
    catalogue.LoadFromResource();
}

void TEngine::SaveOptionBlocks() {
    TAppSettings::SaveOptionBlocks(*this, *optBlock);
}

void TEngine::SaveQfgPath(const std::string& path) {
    TAppSettings::SaveQfgPath(*this, path);
}

void TEngine::InitDataFolder() {
    TDataFolders::InitDataFolder(*this);
}

bool TEngine::LocateDataFile(std::string& path, const std::string& hint, bool isFolder) const {
    return TDataFolders::LocateDataFile(*this, path, hint, isFolder);
}

bool TEngine::TryDataFolder(std::string& path, const std::string& folder, bool isFolder) const {
    return TDataFolders::TryDataFolder(path, folder, isFolder);
}

void TEngine::CollectImageFiles(std::vector<std::string>* list, std::int32_t& count,
                                const std::string& folder, char subfolders) const {
    // Stands in for the extension list when there is no image library object.
    static const std::vector<std::string> kNone;
    TDataFolders::CollectImageFiles(list, count, folder, subfolders, imgIO ? imgIO->extensions : kNone);
}

void TEngine::MakeTimeStamp(std::string& out) {
    TDataFolders::MakeTimeStamp(out);
}
