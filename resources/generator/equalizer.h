// The equalizer board: the three rules for its bands and the markup they make.
#pragma once

#include <string>

const int EQUALIZER_BANDS = 85;
const int EQUALIZER_CELLS = 8;

// Ten octaves from 31 Hz in 84 equal steps, always rounded down.
int band_frequency(int k);
// A fixed pattern of period 13 over -6 … 6.
int band_gain(int k);
// How many of the column's cells are lit, from the bottom: the gain's place in -12 … 12.
int band_lit(int k);

// The 85 band labels as one line of markup.
std::string equalizer_bands();
