#pragma once
// The preview's parent is an X11 window given by number. Asking the X
// server through Xlib with a bad id would end the process in Xlib's default
// error handler; these checks go through xcb, whose errors are replies.
#include <cstdint>

class TX11Window {
  public:
    // True when the display answers for a window of that id.
    static bool Exists(std::uint32_t id);
    // The window's size; false when it no longer exists.
    static bool Geometry(std::uint32_t id, int& width, int& height);
};
