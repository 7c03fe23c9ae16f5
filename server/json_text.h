// Text from outside (file names) as a JSON string that is always valid.
#pragma once

#include <stddef.h>

// The most bytes json_string writes for one byte of text: a control byte
// becomes \u00XX, a byte that is not UTF-8 becomes U+FFFD (3 bytes).
const size_t JSON_BYTES_PER_BYTE = 6;

// Writes text as a quoted JSON string into out: quotes, backslashes and
// control characters escaped, bytes that are not UTF-8 as U+FFFD. Returns its
// length, or 0 when it does not fit in room (2 + JSON_BYTES_PER_BYTE bytes a
// byte of text always do); nothing is written past room.
size_t json_string(const char* text, char* out, size_t room);
