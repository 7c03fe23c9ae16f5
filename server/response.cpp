#include "server/response.h"

#include "resources/skin_keys.h"
#include "server/media_file.h"

#include <inttypes.h>
#include <stdio.h>
#include <string.h>

const Response CAPTURE_RESPONSE = {"image/png", &SCREENSHOT_PNG};
const Response PAGE_RESPONSE = {"text/html; charset=utf-8", &INDEX_HTML};

#define OK_HEADER                                                                                  \
    "HTTP/1.1 200 OK\r\nContent-Type: %s\r\nContent-Length: %" PRIu64 "\r\n"                       \
    "Connection: close\r\n\r\n"
#define MISSING_BODY "no skin image %s\n"
#define MISSING_ANSWER                                                                             \
    "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\n"                        \
    "Content-Length: %zu\r\nConnection: close\r\n\r\n%s"

// The longest of each, with the longest type, a 20-digit length and the longest key.
static_assert(sizeof OK_HEADER + sizeof "text/html; charset=utf-8" + 20 <= HEADER_SIZE,
              "HEADER_SIZE holds every header");
static_assert(sizeof MISSING_ANSWER + 20 + sizeof MISSING_BODY + 2 * SKIN_KEY_LONGEST <=
                  HEADER_SIZE,
              "HEADER_SIZE holds the missing-image answer");

#define MEDIA_WHOLE_HEADER                                                                         \
    "HTTP/1.1 200 OK\r\nContent-Type: %s\r\nContent-Length: %" PRIu64 "\r\n"                       \
    "Accept-Ranges: bytes\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n"
#define MEDIA_PART_HEADER                                                                          \
    "HTTP/1.1 206 Partial Content\r\nContent-Type: %s\r\nContent-Length: %" PRIu64 "\r\n"          \
    "Content-Range: bytes %" PRIu64 "-%" PRIu64 "/%" PRIu64 "\r\nAccept-Ranges: bytes\r\n"         \
    "Cache-Control: no-store\r\nConnection: close\r\n\r\n"
#define MEDIA_NONE_HEADER                                                                          \
    "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\nContent-Range: bytes */%" PRIu64   \
    "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n"
#define MEDIA_REFUSAL                                                                              \
    "HTTP/1.1 %d %s\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: %zu\r\n"         \
    "Cache-Control: no-store\r\nConnection: close\r\n\r\n"

static_assert(sizeof MEDIA_PART_HEADER + MEDIA_TYPE_LONGEST + 5 * 20 <= HEADER_SIZE,
              "HEADER_SIZE holds the longest media header");
static_assert(sizeof MEDIA_REFUSAL + sizeof "Request Header Fields Too Large" +
                      sizeof "request head too long\n" + 20 <=
                  HEADER_SIZE,
              "HEADER_SIZE holds the longest media refusal");

// The length snprintf reports, as far as the buffer holds it.
static size_t held(int length, size_t size) {
    if (length < 0) {
        return 0;
    }
    return (size_t)length < size ? (size_t)length : size - 1;
}

static size_t format_ok(const char* type, uint64_t length, char* header, size_t size) {
    return held(snprintf(header, size, OK_HEADER, type, length), size);
}

size_t format_header(const Response* response, char* header, size_t size) {
    return format_ok(response->content_type, response->body->size, header, size);
}

size_t format_image_header(uint64_t length, char* header, size_t size) {
    return format_ok("image/jpeg", length, header, size);
}

size_t format_missing_image(const char* key, char* answer, size_t size) {
    char body[sizeof MISSING_BODY + SKIN_KEY_LONGEST];
    size_t length = held(snprintf(body, sizeof body, MISSING_BODY, key), sizeof body);
    return held(snprintf(answer, size, MISSING_ANSWER, length, body), size);
}

size_t format_media_header(const MediaPart& part, uint64_t size, const char* type, char* header,
                           size_t header_size) {
    switch (part.status) {
    case MEDIA_WHOLE:
        return held(snprintf(header, header_size, MEDIA_WHOLE_HEADER, type, size), header_size);
    case MEDIA_PART:
        return held(snprintf(header, header_size, MEDIA_PART_HEADER, type, part.length, part.first,
                             part.first + part.length - 1, size),
                    header_size);
    case MEDIA_UNSATISFIABLE:
        break;
    }
    return held(snprintf(header, header_size, MEDIA_NONE_HEADER, size), header_size);
}

size_t format_media_refusal(MediaRefusal refusal, bool head_only, char* answer, size_t size) {
    static const struct {
        int status;
        const char* reason;
        const char* text;
    } REFUSALS[] = {
        {400, "Bad Request", "bad request head\n"},
        {403, "Forbidden", "wrong host\n"},
        {404, "Not Found", "no media file\n"},
        {431, "Request Header Fields Too Large", "request head too long\n"},
    };
    const auto& r = REFUSALS[refusal];
    size_t length =
        held(snprintf(answer, size, MEDIA_REFUSAL, r.status, r.reason, strlen(r.text)), size);
    if (!head_only) {
        length += held(snprintf(answer + length, size - length, "%s", r.text), size - length);
    }
    return length;
}
