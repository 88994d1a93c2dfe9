#pragma once

#include <cstdint>

// Err figure meaning "out of range"; stands throughout both measure modes.
inline constexpr double ERR_OVERFLOW = 999999.0;

// What one analysed block hands to the display.
struct BlockResults {
    double resistance = 0.0;
    double inductance = 0.0;
    double capacitance = 0.0;
    double errValue = 0.0;
    bool hasResults = false;  // false: leave the three result fields unchanged
};

// Analyses one captured block of `blockSampleCount` interleaved values. Input audio thread.
void ProcessInputBlock(std::int16_t* block);

// Sets the three result values of a result set to 0. Any thread.
void ClearResults(BlockResults& results);

// x limited to +-limit; a value that is not a number becomes -limit. Any thread.
double LimitTo(double x, double limit);

// The Err field's value for a balance figure w, in ten-thousandths truncated toward zero;
// ERR_OVERFLOW above 10 or when w is not a number. Any thread.
double ErrFromFigure(double w);
