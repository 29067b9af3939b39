/*
 * Turns the argument list into a mode character and a window number, and those into a saver mode.
 * JoinArguments supplies the text, Parse scans it from left to right, and Mode judges only the two
 * stored fields. Nothing here reports an error: text without a switch keeps the defaults, which
 * Mode reads as a request to configure.
 */
#include "app/TSaverCmdLine.h"

#include <cstdint>
#include <limits>

namespace {

char MapMode(char c) {
    switch (c) {
    case 's':
        return 'S';
    case 'p':
        return 'P';
    case 'c':
        return 'C';
    case 'd':
        return 'D';
    case 'w':
        return 'W';
    default:
        return c;
    }
}

// Reads digits from pos on; a number too large for 64 bits stops growing
// instead of overflowing, as only its low 32 bits matter for a real id.
std::uint64_t ReadDecimal(const std::string& text, std::size_t pos) {
    std::uint64_t value = 0;
    constexpr std::uint64_t kLimit = std::uint64_t(std::numeric_limits<std::int64_t>::max());
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        const unsigned digit = unsigned(text[pos] - '0');
        // Tested before multiplying, so value never exceeds kLimit. A longer number yields kLimit,
        // whose low 32 bits are all ones, so the handle becomes 4294967295 and not 0.
        if (value > (kLimit - digit) / 10) return kLimit;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace

TSaverCmdLine TSaverCmdLine::Parse(const std::string& text) {
    TSaverCmdLine line;
    const std::size_t sw = text.find_first_of("/-");
    if (sw == std::string::npos) return line;
    const std::size_t modePos = sw + 1;
    line.modeChar = modePos < text.size() ? MapMode(text[modePos]) : '\0';
    if (modePos >= text.size()) return line;
    // The search skips whatever lies between, so "/p 1234" and "/p:1234" both give 'P' and 1234.
    const std::size_t digit = text.find_first_of("0123456789", modePos);
    if (digit != std::string::npos) line.handle = std::uint32_t(ReadDecimal(text, digit) & 0xFFFFFFFFu);
    return line;
}

std::string TSaverCmdLine::JoinArguments(int argc, char** argv) {
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) text += ' ';
        text += argv[i];
    }
    return text;
}

SaverMode TSaverCmdLine::Mode() const {
    switch (modeChar) {
    case 'C':
    case 'W':
    case ' ':
        return SaverMode::kConfigure;
    case 'S':
        return SaverMode::kSaver;
    // MapMode leaves 'l' in lower case, hence both spellings here.
    case 'P':
    case 'L':
    case 'l':
        return handle != 0 ? SaverMode::kPreview : SaverMode::kNone;
    default:
        return SaverMode::kNone;
    }
}
