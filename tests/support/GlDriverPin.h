#pragma once
// Mesa unloads its driver (and the LLVM it compiles shaders with) with the
// last context, after which the leak checker cannot name their allocations
// to suppress them. Programs whose tests may make a rooms context call
// KeepGlDriverLoaded first: once a context has loaded the driver, it is
// pinned for the life of the process.
#include <QOpenGLContext>
#include <QSurfaceFormat>

#include <dlfcn.h>
#include <link.h>

#include <cstring>

namespace testsupport {

inline int PinLoadedLibrary(dl_phdr_info* info, std::size_t, void*) {
    const char* name = info->dlpi_name;
    if (name &&
        (std::strstr(name, "libLLVM") || std::strstr(name, "_dri.so") || std::strstr(name, "libgallium")))
        dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}

inline void KeepGlDriverLoaded() {
    static const bool pinned = [] {
        QOpenGLContext context;
        if (context.create()) dl_iterate_phdr(PinLoadedLibrary, nullptr);
        return true;
    }();
    (void)pinned;
}

// The OpenGL 3.3 compatibility format the rooms' contexts ask for, with a
// 24-bit depth buffer.
inline QSurfaceFormat RoomsGlFormat() {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setDepthBufferSize(24);
    return format;
}

} // namespace testsupport
