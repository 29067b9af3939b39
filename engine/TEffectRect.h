#pragma once
// The size and place of a new effect's cell when a shape is randomised. Half
// the cells are large (up to about two thirds of the picture's sides), the
// rest a third or a half of the output; the aspect is limited and the cell
// lies in the picture, or, with edge reflection, may hang over the output's
// right and bottom edges.
#include <cstdint>

class TEffectRect {
  public:
    // What the choice depends on: the output size and the part of the frame
    // that holds the picture.
    struct Area {
        std::int32_t outputWidth = 0;
        std::int32_t outputHeight = 0;
        std::int32_t sourceX = 0;
        std::int32_t sourceY = 0;
        std::int32_t sourceWidth = 0;
        std::int32_t sourceHeight = 0;
        bool edgeReflection = false;
    };
    struct Rect {
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
    };

    // varyAspect for shapes whose sides may differ, triangle for shapes drawn
    // in an equilateral triangle (the height is the triangle's), neither for
    // squares. Draws from the program's random source.
    static Rect Choose(const Area& area, bool varyAspect, bool triangle);

  private:
    static void LargeFromSource(const Area& area, Rect& rect);
    static void SmallFromOutput(const Area& area, bool varyAspect, bool triangle, Rect& rect);
    static void LimitAspect(Rect& rect);
    static void Place(const Area& area, Rect& rect);
};
