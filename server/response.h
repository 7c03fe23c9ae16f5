// The server's two answers and how a request picks one.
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

// Room for either header, with plenty to spare.
const size_t HEADER_SIZE = 256;

// The capture when the request text (up to its first zero byte) holds
// "screenshot.png" anywhere, exact case; the page otherwise. Nothing is parsed.
const Response* choose_response(const char* request);

// Writes the response header into header (cut silently at size); returns its length.
size_t format_header(const Response* response, char* header, size_t size);

// Largest skin image served; a larger file gets the missing-image answer.
const uint64_t IMAGE_LIMIT = (uint64_t)32 << 20;

// Writes the header of a JPEG skin image of length bytes; returns its length.
size_t format_image_header(uint64_t length, char* header, size_t size);

// Writes the whole answer (header and body) for a listed skin whose image
// cannot be served; returns its length.
size_t format_missing_image(const char* key, char* answer, size_t size);
