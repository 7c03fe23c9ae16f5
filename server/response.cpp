#include "server/response.h"

#include "resources/skin_keys.h"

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
