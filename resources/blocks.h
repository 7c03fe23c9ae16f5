// The two files the executable carries: the player page and its capture.
#pragma once

#include <stddef.h>

// Constant bytes fixed at build time. A block holds exactly its source file's
// bytes; nothing may treat it as zero-terminated text, every user takes size.
struct ResourceBlock {
    const char* bytes;
    size_t size;
};

extern const ResourceBlock INDEX_HTML;     // the player page, UTF-8 HTML
extern const ResourceBlock SCREENSHOT_PNG; // a PNG capture of the page in use
