/*
 * Derives a band's frequency, gain and lit cells from its index alone, so the board needs no
 * input, and writes each band as a label with a slider.
 */
#include "equalizer.h"

#include <math.h>

int band_frequency(int k) {
    return (int)floor(31.0 * pow(2.0, 10.0 * k / 84.0));
}

// 7 and 13 share no factor, so 13 bands in a row take all 13 gains.
int band_gain(int k) {
    return (7 * k + 5) % 13 - 6;
}

// Band 0 has gain -1: (-1 + 12) / 3 = 3.67, so 4 cells are lit.
int band_lit(int k) {
    return (int)lround((band_gain(k) + 12) / 3.0);
}

std::string equalizer_bands() {
    const std::string dark =
        "<i style=\"display:block;width:18px;height:7px;background:#333\"></i>";
    const std::string lit =
        "<i style=\"display:block;width:18px;height:7px;background:#7cfc9a\"></i>";
    std::string out;
    for (int k = 0; k < EQUALIZER_BANDS; k++) {
        std::string hz = std::to_string(band_frequency(k)) + "Hz";
        out += "<label style=\"display:flex;flex-direction:column;align-items:center;gap:2px;"
               "font-size:10px\"><span style=\"display:flex;flex-direction:column;gap:2px;"
               "height:84px;justify-content:end\">";
        for (int cell = 0; cell < EQUALIZER_CELLS; cell++) {
            // Cells run from the top down, so dark ones come first: with 4 lit, cells 0 to 3.
            out += cell < EQUALIZER_CELLS - band_lit(k) ? dark : lit;
        }
        out += "</span>" + hz + "<input aria-label=\"" + hz +
               " gain\" type=\"range\" min=\"-12\" " + "max=\"12\" value=\"" +
               std::to_string(band_gain(k)) +
               "\" orient=\"vertical\" style=\"writing-mode:vertical-lr;direction:rtl;"
               "height:44px\"></label>";
    }
    return out;
}
