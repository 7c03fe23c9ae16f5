/*
 * Builds a quoted JSON string in one pass over NUL-ended text, each piece going through one
 * bounds-checked append. No NUL is written after the closing quote, so callers must go by the
 * returned length.
 */
#include "server/json_text.h"

#include "media/utf8_text.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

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
    const unsigned char* end = (const unsigned char*)text + strlen(text);
    for (const unsigned char* c = (const unsigned char*)text; *c;) {
        char escaped[8];
        bool fits;
        size_t length = utf8_sequence(c, (size_t)(end - c));
        if (*c == '"' || *c == '\\') {
            escaped[0] = '\\', escaped[1] = (char)*c;
            fits = put(escaped, 2);
        } else if (*c < 0x20 || *c == 0x7F) {
            snprintf(escaped, sizeof escaped, "\\u%04x", *c);
            fits = put(escaped, 6);
        } else if (length == 0) {
            fits = put("\xEF\xBF\xBD", 3);
            // Steps past the one bad byte only, so valid text right after it is kept.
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
