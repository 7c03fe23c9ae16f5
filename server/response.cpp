#include "server/response.h"

#include <stdio.h>
#include <string.h>

const Response CAPTURE_RESPONSE = {"image/png", &SCREENSHOT_PNG};
const Response PAGE_RESPONSE = {"text/html; charset=utf-8", &INDEX_HTML};

const Response* choose_response(const char* request) {
    return strstr(request, "screenshot.png") ? &CAPTURE_RESPONSE : &PAGE_RESPONSE;
}

// The length snprintf reports, as far as the buffer holds it.
static size_t held(int length, size_t size) {
    if (length < 0) {
        return 0;
    }
    return (size_t)length < size ? (size_t)length : size - 1;
}

static size_t format_ok(const char* type, uint64_t length, char* header, size_t size) {
    return held(snprintf(header, size,
                         "HTTP/1.1 200 OK\r\nContent-Type: %s\r\nContent-Length: %lu\r\n"
                         "Connection: close\r\n\r\n",
                         type, (unsigned long)length),
                size);
}

size_t format_header(const Response* response, char* header, size_t size) {
    return format_ok(response->content_type, response->body->size, header, size);
}

size_t format_image_header(uint64_t length, char* header, size_t size) {
    return format_ok("image/jpeg", length, header, size);
}

size_t format_missing_image(const char* key, char* answer, size_t size) {
    // "no skin image " and the line break around the key.
    size_t body = 15 + strlen(key);
    return held(snprintf(answer, size,
                         "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\n"
                         "Content-Length: %lu\r\nConnection: close\r\n\r\nno skin image %s\n",
                         (unsigned long)body, key),
                size);
}
