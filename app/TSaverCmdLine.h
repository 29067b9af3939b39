#pragma once
// The screensaver switch of the command line: "/s" the saver, "/p N" the
// preview inside window N, "/c" or nothing the configuration window. Only
// the arguments after the program's own path are scanned, so a hyphen in
// the install folder never reads as a switch.
#include "app/SaverMode.h"

#include <cstdint>
#include <string>

class TSaverCmdLine {
  public:
    // text: the arguments after the program path, joined by blanks.
    static TSaverCmdLine Parse(const std::string& text);
    static std::string JoinArguments(int argc, char** argv);

    // What the mode character asks for; a preview without a window number
    // asks for nothing (whether the number names a window is the caller's
    // check).
    SaverMode Mode() const;

    // 'S', 'P', 'C', 'W', 'D' or any other character as given; ' ' when
    // there is no switch, '\0' when the switch character ends the line.
    char modeChar = ' ';
    // Low 32 bits of the first decimal number from the mode character on.
    std::uint32_t handle = 0;
};
