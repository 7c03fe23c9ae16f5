// Comparing the request's words, whose case HTTP leaves free (header names,
// the range unit, host names), and file extensions with lower-case words.
#pragma once

#include <stddef.h>
#include <string.h>

// True when text[0 .. length) is the lower-case word, the text in any case
// (ASCII letters only).
inline bool same_in_any_case(const char* text, size_t length, const char* word) {
    if (strlen(word) != length) {
        return false;
    }
    for (size_t i = 0; i < length; i++) {
        char c = text[i] >= 'A' && text[i] <= 'Z' ? (char)(text[i] - 'A' + 'a') : text[i];
        if (c != word[i]) {
            return false;
        }
    }
    return true;
}
