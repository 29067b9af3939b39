/*
 * Reads a monotonic clock for intervals and the wall clock for local calendar fields.
 */
#include "platform/SystemTime.h"

#include <chrono>
#include <ctime>

std::uint32_t SystemTime::TickCount() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // Unsigned subtraction of two counts stays right across one wrap.
    return std::uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

TLocalTime SystemTime::Local() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    TLocalTime t;
    // tm_year counts from 1900: 124 becomes 2024.
    t.year = parts.tm_year + 1900;
    t.month = parts.tm_mon + 1;
    t.day = parts.tm_mday;
    t.hour = parts.tm_hour;
    t.minute = parts.tm_min;
    t.second = parts.tm_sec;
    t.dayOfWeek = parts.tm_wday;
    return t;
}
