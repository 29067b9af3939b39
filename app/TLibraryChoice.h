#pragma once
// The show's draws from the effect library: which stored effect plays, the
// point it is placed at, and the stored record fitted to the picture shown
// now. Random draws come from the show's random source, in the show's order.
#include "data/TLibItemHead.h"

#include <memory>

class TEffStr;
class TEngineLibrary;
class TScene;

class TLibraryChoice {
  public:
    // A random item of the four effect sections, each item equally likely,
    // read with its head; null when none can be read or it is no effect.
    static std::unique_ptr<TEffStr> DrawEffect(TEngineLibrary& library, TLibItemHead& head);
    // The library point: within the first 80 percent of the output, or of
    // the picture area when the scene does not reflect at its edges.
    static void DrawPoint(const TScene& scene, int outputWidth, int outputHeight, int& x, int& y);
    // A record stored from a fitted picture is scaled to the picture area
    // of scene; one whose head asks for it moves to the library point.
    static void FitToScene(TEffStr& record, const TLibItemHead& head, const TScene& scene, int pointX, int pointY);
};
