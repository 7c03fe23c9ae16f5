// The server's two answers and how a request picks one.
#pragma once

#include <stddef.h>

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
