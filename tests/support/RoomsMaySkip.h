#pragma once
// What a case does when the rooms cannot start here (no OpenGL context, or
// a renderer whose Init fails). It fails: test.sh always has a display and
// Mesa, so a renderer that no longer starts must not pass as skipped. Only
// on a machine without OpenGL, where QSS_ROOMS_MAY_SKIP is set to 1 by
// hand, is the case skipped instead.
#include <gtest/gtest.h>

#include <QtGlobal>

#include <source_location>
#include <string>

namespace testsupport {

inline bool RoomsMaySkip() {
    return qEnvironmentVariable("QSS_ROOMS_MAY_SKIP") == QLatin1String("1");
}

// Records the failure (or the skip) in the calling case, at the caller's
// line; the caller returns at once: `if (!renderer) return
// RoomsDidNotStart(why);`.
inline void RoomsDidNotStart(const std::string& why,
                             const std::source_location where = std::source_location::current()) {
    if (RoomsMaySkip()) GTEST_SKIP() << "no OpenGL context here: " << why;
    GTEST_FAIL_AT(where.file_name(), int(where.line()))
        << why << " (on a machine without OpenGL, QSS_ROOMS_MAY_SKIP=1 skips such cases)";
}

} // namespace testsupport
