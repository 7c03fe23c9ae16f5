#include "server/json_text.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

// The length of the well-formed UTF-8 sequence at text (1 to 4), or 0 where
// the bytes there are not one: a stray continuation byte, a sequence cut
// short, an overlong form, a surrogate or a code point past U+10FFFF.
static size_t utf8_length(const unsigned char* text) {
    unsigned char lead = text[0];
    if (lead < 0x80) {
        return 1;
    }
    size_t length;
    uint32_t least;
    uint32_t point;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, least = 0x80, point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, least = 0x800, point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, least = 0x10000, point = lead & 0x07;
    } else {
        return 0;
    }
    for (size_t i = 1; i < length; i++) {
        if ((text[i] & 0xC0) != 0x80) {
            return 0; // the zero byte that ends the text stops here too
        }
        point = (point << 6) | (text[i] & 0x3F);
    }
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
        return 0;
    }
    return length;
}

size_t json_string(const char* text, char* out, size_t room) {
    size_t at = 0;
    // Appends n bytes, or fails the whole string when they do not fit.
    auto put = [&](const char* bytes, size_t n) {
        if (at + n > room) {
            return false;
        }
        memcpy(out + at, bytes, n);
        at += n;
        return true;
    };
    if (!put("\"", 1)) {
        return 0;
    }
    for (const unsigned char* c = (const unsigned char*)text; *c;) {
        char escaped[8];
        bool fits;
        size_t length = utf8_length(c);
        if (*c == '"' || *c == '\\') {
            escaped[0] = '\\', escaped[1] = (char)*c;
            fits = put(escaped, 2);
        } else if (*c < 0x20 || *c == 0x7F) {
            snprintf(escaped, sizeof escaped, "\\u%04x", *c);
            fits = put(escaped, 6);
        } else if (length == 0) {
            fits = put("\xEF\xBF\xBD", 3);
            length = 1;
        } else {
            fits = put((const char*)c, length);
        }
        if (!fits) {
            return 0;
        }
        c += length;
    }
    return put("\"", 1) ? at : 0;
}
