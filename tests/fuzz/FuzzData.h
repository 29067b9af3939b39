#pragma once
// What the data files' targets share: the show's folders in a private
// scratch tree (so the engine's settings, library and scripts live there,
// never in the user's), one engine built on it for the whole run, and the
// bytes of a file.
#include "FuzzInput.h"

#include "engine/TEngine.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace FuzzData {

using Bytes = std::vector<std::uint8_t>;

// The scratch tree of this process, removed when it ends: shared and
// per-user data folders and the two registry scopes. In memory where
// /dev/shm exists: every settings write is synced to its disk.
inline const std::string& Root() {
    static const QTemporaryDir tree(::access("/dev/shm", W_OK) == 0 ? "/dev/shm/qss-fuzz-XXXXXX"
                                                                     : QDir::tempPath() + "/qss-fuzz-XXXXXX");
    static const std::string root = [] {
        const std::string path = tree.path().toStdString();
        for (const char* sub : {"/shared/QuorelSS", "/user", "/config", "/sysconfig"})
            QDir().mkpath(QString::fromStdString(path + sub));
        setenv("XDG_DATA_DIRS", (path + "/shared").c_str(), 1);
        setenv("XDG_DATA_HOME", (path + "/user").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (path + "/config").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (path + "/sysconfig").c_str(), 1);
        return path;
    }();
    return root;
}

// The engine every run of a target uses, built once on the scratch tree.
inline TEngine& Engine() {
    Root();
    static const std::unique_ptr<TEngine> engine = std::make_unique<TEngine>(nullptr, "QuorelSS");
    return *engine;
}

inline Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A broken promise of a target: the fuzzer keeps the input that broke it.
inline void Require(bool holds) {
    if (!holds) __builtin_trap();
}

} // namespace FuzzData
