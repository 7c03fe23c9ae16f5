#include "server/response.h"

#include <stdio.h>
#include <string.h>

const Response CAPTURE_RESPONSE = {"image/png", &SCREENSHOT_PNG};
const Response PAGE_RESPONSE = {"text/html; charset=utf-8", &INDEX_HTML};

const Response* choose_response(const char* request) {
    return strstr(request, "screenshot.png") ? &CAPTURE_RESPONSE : &PAGE_RESPONSE;
}

size_t format_header(const Response* response, char* header, size_t size) {
    int length = snprintf(header, size,
                          "HTTP/1.1 200 OK\r\nContent-Type: %s\r\nContent-Length: %lu\r\n"
                          "Connection: close\r\n\r\n",
                          response->content_type, (unsigned long)response->body->size);
    if (length < 0) {
        return 0;
    }
    return (size_t)length < size ? (size_t)length : size - 1;
}
