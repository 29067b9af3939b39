#pragma once
// A real engine with a kaleidoscope frame in its view (so the room
// textures carry a picture), and rooms renderers of either back end made
// the way the controller makes them.
#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TRoomState.h"
#include "engine/TScene.h"
#include "imagelib/DibBlit.h"
#include "platform/Random.h"
#include "rooms/TQuoRoomDX9.h"
#include "rooms/TQuoRoomOGL.h"
#include "shapes/KaleidoTestEnv.h"
#include "show/TEffCtl.h"
#include "support/GlDriverPin.h"
#include "support/RoomsMaySkip.h"

#include <QDir>
#include <QImage>
#include <QOpenGLContext>

#include <cmath>
#include <cstring>
#include <memory>
#include <source_location>
#include <string>

namespace roomtest {

class RoomEnv : public kaleidotest::KaleidoEnv {
  protected:
    void SetUp() override {
        KaleidoEnv::SetUp();
        if (HasFatalFailure()) return;
        testsupport::KeepGlDriverLoaded();
        ctl = std::make_unique<TEffCtl>(engine.get());
        StoreSavedCell();
        ctl->StartKaleidoscope(30, false);
        ctl->BuildKaleidoscope();
        ASSERT_NE(view->Plane(0), nullptr);
        SetRoomOpts('O', 0);
    }

    // Settings that make both back ends draw the same picture: no bubbles,
    // no shading (the two shade tables differ), no random rotation.
    void SetRoomOpts(char letter, int startRoom) {
        auto& r = engine->optBlock->roomOpts;
        r[0] = std::uint8_t(letter);
        LePut32(r.data(), 4, startRoom);
        LePutFloat(r.data(), 8, 45.0f);
        LePut32(r.data(), 12, 512);
        LePut32(r.data(), 16, 3);
        r[20] = 's';
        r[21] = 0;
        LePut16(r.data(), 24, 4);
        LePut16(r.data(), 26, 4);
        r[28] = 1;
        r[29] = 0;
        r[30] = 2;
        r[31] = 0;
        r[32] = 0;
        r[33] = 1;
        r[34] = 1;
        r[35] = 1;
        LePut32(r.data(), 36, 5);
        LePut16(r.data(), 42, 1);
        engine->roomViewCount = 1;
        engine->roamingSwitch = 0;
        engine->roomMotionChoices[0] = 1;
        engine->roomMotionChoices[1] = 1;
        engine->roomMotionChoices[2] = 1;
    }

    // A renderer of the letter's back end, started in its start room; null
    // when it does not start (startFailure then says what it reported).
    std::unique_ptr<TQuoRoom> MakeRenderer(char letter) {
        engine->optBlock->roomOpts[0] = std::uint8_t(letter);
        std::unique_ptr<TQuoRoom> room;
        if (letter == '9')
            room = std::make_unique<TQuoRoomDX9>(nullptr, engine.get(), view, nullptr);
        else
            room = std::make_unique<TQuoRoomOGL>(nullptr, engine.get(), view, nullptr);
        if (!room->Init(' ')) {
            startFailure = room->failureText;
            return nullptr;
        }
        room->SetupView(true);
        view->scene->roomsView = 1;
        view->scene->frameChanged = 1;
        return room;
    }

    // The end of a case whose renderer did not start: a failure, or a skip
    // where QSS_ROOMS_MAY_SKIP=1 says the machine has no OpenGL.
    void RendererDidNotStart(char letter,
                             const std::source_location where = std::source_location::current()) {
        testsupport::RoomsDidNotStart(std::string("the ") + (letter == '9' ? "Direct3D 9" : "OpenGL") +
                                          " rooms renderer did not start" +
                                          (startFailure.empty() ? "" : ": " + startFailure),
                                      where);
    }

    // Renders into a frame cleared to pure green first.
    void RenderRoom(TQuoRoom& room) {
        BrvImgUt::DibBlit::Fill(*view->frame, 0, 0, kOutputWidth, kOutputHeight, RGB(0, 255, 0));
        room.Render(false);
    }

    static QImage ToImage(const BrvImgUt::TDibImg& f) {
        QImage image(f.width, f.height, QImage::Format_RGB888);
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) {
                const std::uint8_t* p = f.PixelAt(x, y);
                image.setPixel(x, y, qRgb(p[2], p[1], p[0]));
            }
        return image;
    }

    // With QSS_ROOM_SHOTS set to a folder, saves the frame there as
    // <name>.png to look at.
    static void SaveShot(const BrvImgUt::TDibImg& f, const std::string& name) {
        const QString shots = qEnvironmentVariable("QSS_ROOM_SHOTS");
        if (shots.isEmpty()) return;
        QDir().mkpath(shots);
        ToImage(f).save(shots + QLatin1Char('/') + QString::fromStdString(name) + QLatin1String(".png"));
    }

    // Mean absolute difference per channel between two pictures.
    static double MeanDifference(const BrvImgUt::TDibImg& a, const BrvImgUt::TDibImg& b) {
        double sum = 0;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
                for (int c = 0; c < 3; ++c)
                    sum += std::abs(int(a.PixelAt(x, y)[c]) - int(b.PixelAt(x, y)[c]));
        return sum / (3.0 * a.width * a.height);
    }

    // How many distinct grey levels (of 16) the picture shows: a room with
    // its textures is no flat fill.
    static int LevelsShown(const BrvImgUt::TDibImg& f) {
        bool seen[16] = {};
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) {
                const std::uint8_t* p = f.PixelAt(x, y);
                seen[(p[0] + p[1] + p[2]) / 48] = true;
            }
        int n = 0;
        for (bool s : seen)
            n += s;
        return n;
    }

    std::string startFailure;
};

} // namespace roomtest
