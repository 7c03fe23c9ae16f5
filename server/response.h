// The server's answers: the two resource blocks and the skin images, and the
// text of their headers.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "resources/blocks.h"

struct Response {
    const char* content_type;
    const ResourceBlock* body;
};

extern const Response CAPTURE_RESPONSE; // "image/png", SCREENSHOT_PNG
extern const Response PAGE_RESPONSE;    // "text/html; charset=utf-8", INDEX_HTML

// Room for every header, and for the missing-image answer whole (checked
// where they are written).
const size_t HEADER_SIZE = 256;

// Writes the response header into header (cut silently at size); returns its length.
size_t format_header(const Response* response, char* header, size_t size);

// Writes the header of a JPEG skin image of length bytes; returns its length.
size_t format_image_header(uint64_t length, char* header, size_t size);

// Writes the whole answer (header and body) for a listed skin whose image
// cannot be served; returns its length.
size_t format_missing_image(const char* key, char* answer, size_t size);
