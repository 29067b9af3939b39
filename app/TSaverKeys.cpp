/*
 * Maps one key press to one command, keeping no state between calls. The number pad is tested
 * first, then the key code, then the character produced, and whatever matches none of them asks to
 * close when armed.
 */
#include "app/TSaverKeys.h"

#include <Qt>

#include <cstdlib>

TSaverKeys::Action TSaverKeys::Map(int key, const QString& text, bool keypad, bool ctrl) {
    // Must come before the text test below: this key also produces "/", which would otherwise mean
    // a single step.
    if (keypad && key == Qt::Key_Slash) return kRooms;
    if (keypad && key == Qt::Key_Asterisk) return kRoaming;
    switch (key) {
    // Pressing Ctrl for a combination such as Ctrl+Right arrives as a key of its own; without this
    // case it would fall through to kCloseWhenArmed.
    case Qt::Key_Control:
        return kIgnore;
    case Qt::Key_Space:
    case Qt::Key_Pause:
        return kPause;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return kEnter;
    case Qt::Key_Right:
        return ctrl ? kAudioNext : kNextPicture;
    case Qt::Key_Left:
        return ctrl ? kAudioPrevious : kPreviousPicture;
    case Qt::Key_Up:
        return kCycleColors;
    case Qt::Key_Down:
        return ctrl ? kAudioPause : kNewEffect;
    case Qt::Key_Home:
        return kRedraw;
    case Qt::Key_F9:
        return ctrl ? kAnimateColorsRedraw : kAnimateColors;
    case Qt::Key_F1:
        return kCentering;
    case Qt::Key_F2:
        return kWandering;
    case Qt::Key_F3:
        return kShifting;
    case Qt::Key_F4:
        return kMasking;
    case Qt::Key_F5:
        return kRooms;
    case Qt::Key_F6:
        return kRoaming;
    case Qt::Key_F7:
    case Qt::Key_F8:
        return kRoomKey;
    case Qt::Key_M:
        return kAudioPanel;
    case Qt::Key_X:
        return kCloseAlways;
    case Qt::Key_Z:
        return kReplay;
    case Qt::Key_C:
        return kConfigure;
    case Qt::Key_N:
        return kNextGroup;
    case Qt::Key_F10:
        return kSurface;
    case Qt::Key_F12:
        return kMapping;
    default:
        break;
    }
    if (text == QStringLiteral(".")) return kNextGroup;
    if (text == QStringLiteral("/")) return kSingleStep;
    return kCloseWhenArmed;
}

bool TSaverKeys::MovedTooFar(int dx, int dy, int tolerance) {
    // With tolerance 5, a move of (5, 5) stays within it and (6, 0) does not.
    return std::abs(dx) > tolerance || std::abs(dy) > tolerance;
}
