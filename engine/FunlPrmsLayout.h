#pragma once
// "FunlPrms": the 24-byte registry block of funnel defaults, kept in the
// engine.
struct FunlPrmsLayout {
    static constexpr int kSize = 24;
    enum Offset : int {
        kWidth = 2,        // int16
        kHeight = 4,       // int16
        kBandWidth = 8,    // int16: size of the saved funnel block
        kBandPercent = 10, // int16: band-width percent
        kDoubleCell = 13,  // byte: double-cell flag of the saved block
    };
};
