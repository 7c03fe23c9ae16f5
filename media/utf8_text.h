// UTF-8 as the readers of outside text check it: file names, subtitle text.
// Pure.
#pragma once

#include <stddef.h>

// The length (1 to 4) of the well-formed UTF-8 sequence at p, with n bytes
// left, or 0 where the bytes there are not one: a stray continuation byte, a
// sequence cut short, an overlong form, a surrogate or a code point past
// U+10FFFF.
size_t utf8_sequence(const unsigned char* p, size_t n);
