#pragma once
// Tick count and local time, as the show's timers and the file stamps use them.
#include <cstdint>

struct TLocalTime {
    int year = 0;
    int month = 0; // 1..12
    int day = 0;   // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int dayOfWeek = 0; // 0 = Sunday
};

class SystemTime {
  public:
    // Milliseconds of a steady clock, wrapping at 32 bits like the Windows tick count.
    static std::uint32_t TickCount();
    static TLocalTime Local();
};
