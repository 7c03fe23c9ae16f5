// The keys of the page's photo skins, generated from the skin list.
#pragma once

#include <stddef.h>

// Lower-case letters, digits and underscores: each the base name of its image.
extern const char* const SKIN_KEYS[];
extern const size_t SKIN_COUNT;
