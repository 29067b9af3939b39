#pragma once
// The saver's key map: which command a key press asks for. The "." and "/"
// commands match the character the key produces, so a layout that needs
// Shift for them still steers the show instead of closing it.
#include <QString>

class TSaverKeys {
  public:
    enum Action {
        kIgnore,
        kPause,
        kEnter,
        kNextPicture,
        kPreviousPicture,
        kCycleColors,
        kNewEffect,
        kRedraw,
        kAnimateColors,
        kAnimateColorsRedraw,
        kCentering,
        kWandering,
        kShifting,
        kMasking,
        kRooms,
        kRoaming,
        kRoomKey,
        kAudioPanel,
        kCloseAlways,
        kReplay,
        kConfigure,
        kNextGroup,
        kSingleStep,
        kSurface,
        kMapping,
        kAudioNext,
        kAudioPrevious,
        kAudioPause,
        kCloseWhenArmed,
    };

    // key: Qt::Key; text: the characters it produced; keypad: the key is
    // on the number pad; ctrl: Ctrl held.
    static Action Map(int key, const QString& text, bool keypad, bool ctrl);
    // The pointer moved beyond the tolerance on either axis (strictly).
    static bool MovedTooFar(int dx, int dy, int tolerance);
};
