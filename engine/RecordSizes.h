#pragma once
// The record-size table: the size of every record the binary files store.
// It is the one place each size is written: the block classes that hold such
// a record take their size from it.
#include <array>
#include <cstdint>

// Indices into the record-size table. Readers and writers take a stored
// record's size from the table by these indices, never as a literal.
enum RecordSizeIndex : int {
    kRsInt = 0,           // every count, length, code and offset stored as an integer
    kRsInt16 = 1,         // every 16-bit value stored alone (item type codes, polygon counts)
    kRsScrPicture = 2,    // picture block of a script event (codes 0-999)
    kRsScrPicDisplay = 3, // picture display block of a script event (codes 200-999)
    kRsQuoParams = 4,     // TQuoParams
    kRsMirParams = 5,     // TMirParams (also the value of its size marker)
    kRsMirParamsOld = 6,  // leading part of a mirror block, as older scripts store it
    kRsMirPoly = 7,       // TMirPoly, one custom mirror polygon
    kRsM3DParams = 8,     // TM3DParams
    kRsFunParams = 9,     // TFunParams
    kRsTileParams = 10,   // TTileParams
    kRsScrMask = 11,      // mask block of a script event (codes 5000-5499)
    kRsScrWander = 12,    // wander block of a script event (codes 6000-6999)
    kRsScrRoom = 13,      // room block of a script event (codes 7000-7999), a room state's settings
    kRsRoomStep = 14,     // one step of a script's room sub-stream, a room state's observer
    kRsRoomItem = 15,     // one room item, a bubble (TBubble)
    kRsPattern = 16,      // pattern block (PattOpts, CmbPtOpts, a combination's pattern)
    kRsCombo = 17,        // combination block (library section 9000, script events 9000-9999)
    kRsScrCombo2 = 18,    // second combination block of a script event
    kRsComboEntry = 19,   // one combination entry
    kRsComboElement = 20, // one element of a combination entry's list
    kRecordSizeCount = 21
};

inline constexpr std::array<std::int32_t, kRecordSizeCount> kRecordSizes = {
    4, 2, 32, 76, 32, 206, 28, 136, 48, 32, 32, 52, 16, 64, 44, 48, 56, 76, 60, 84, 8};

// The size of one TTileStep record. Scripts older than version 46 store
// 12-byte steps; their reader handles that locally.
inline constexpr std::int32_t kTileStepSize = 20;
