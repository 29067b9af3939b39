#include "app/TX11Window.h"

#include <QGuiApplication>

#include <cstdlib>
#include <xcb/xcb.h>

namespace {

// The application's own connection when Qt runs on xcb; otherwise one of
// our own to the DISPLAY, kept for the process's life.
xcb_connection_t* Connection() {
    if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        if (x11->connection()) return x11->connection();
    }
    static xcb_connection_t* own = nullptr;
    if (!own) {
        own = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(own)) {
            xcb_disconnect(own);
            own = nullptr;
        }
    }
    return own;
}

} // namespace

bool TX11Window::Geometry(std::uint32_t id, int& width, int& height) {
    if (id == 0) return false;
    xcb_connection_t* c = Connection();
    if (!c) return false;
    xcb_generic_error_t* error = nullptr;
    xcb_get_geometry_reply_t* reply = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), &error);
    std::free(error);
    if (!reply) return false;
    width = reply->width;
    height = reply->height;
    std::free(reply);
    return true;
}

bool TX11Window::Exists(std::uint32_t id) {
    int width = 0, height = 0;
    return Geometry(id, width, height);
}
