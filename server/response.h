// The server's answers: the two resource blocks and the skin images, and the
// text of their headers.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"
#include "resources/blocks.h"
#include "server/request_head.h"

struct Response {
    const char* content_type;
    const ResourceBlock* body;
};

extern const Response CAPTURE_RESPONSE; // "image/png", SCREENSHOT_PNG
extern const Response PAGE_RESPONSE;    // "text/html; charset=utf-8", INDEX_HTML

// Room for every header, and for the missing-image and media error answers
// whole (checked where they are written).
const size_t HEADER_SIZE = 320;

// Writes the response header into header (cut silently at size); returns its length.
size_t format_header(const Response* response, char* header, size_t size);

// Writes the header of a JPEG skin image of length bytes; returns its length.
size_t format_image_header(uint64_t length, char* header, size_t size);

// Writes the whole answer (header and text) for a listed skin whose image is
// not served, by the skins route's own header form: 404 "no skin image KEY",
// 403 "no access to skin image KEY", and the other refusals with the media
// route's texts; returns its length.
size_t format_skin_refusal(Refusal refusal, const char* key, char* answer, size_t size);

// Writes the header of a media answer for the part of a file of size bytes
// with the content type: 200 for the whole file, 206 for a part, 416 for none.
size_t format_media_header(const MediaPart& part, uint64_t size, const char* type, char* header,
                           size_t header_size);

// Writes the whole media refusal (header and text; the header alone with
// head_only), each a status with a text: 400 "bad request head", 403 "wrong
// host" or "no access to media file", 404 "no media file" or "no such media
// route", 431 "request head too long", and 503 "busy, try again" with
// Retry-After: 1; returns its length.
size_t format_media_refusal(Refusal refusal, bool head_only, char* answer, size_t size);

// The refusal for a file that did not open.
Refusal refusal_for(FileProblem problem);
