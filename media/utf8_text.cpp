/*
 * Sizes a sequence by its lead byte, gathers its code point, then refuses values that length may
 * not carry.
 */
#include "media/utf8_text.h"

#include <stdint.h>

size_t utf8_sequence(const unsigned char* p, size_t n) {
    // Read before n is checked, so n must be at least 1.
    if (p[0] < 0x80) {
        return 1;
    }
    size_t length = (p[0] & 0xE0) == 0xC0   ? 2
                    : (p[0] & 0xF0) == 0xE0 ? 3
                    : (p[0] & 0xF8) == 0xF0 ? 4
                                            : 0;
    if (length == 0 || length > n) {
        return 0;
    }
    // Keeps the lead byte's payload: for length 3, 0x7F >> 3 is 0x0F.
    uint32_t point = p[0] & (0x7F >> length);
    for (size_t i = 1; i < length; i++) {
        if ((p[i] & 0xC0) != 0x80) {
            return 0;
        }
        point = point << 6 | (p[i] & 0x3F);
    }
    // Indexed by length; C0 80 decodes to 0, below 0x80, so it is refused as overlong.
    static const uint32_t LEAST[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < LEAST[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
        return 0;
    }
    return length;
}
