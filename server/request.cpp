#include "server/request.h"

#include "resources/skin_keys.h"
#include "server/text_case.h"

#include <string.h>

const Response* choose_response(const char* request) {
    return strstr(request, "screenshot.png") ? &CAPTURE_RESPONSE : &PAGE_RESPONSE;
}

static bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0';
}

// The end of a run of non-blank bytes that starts at text, or nullptr if the run is empty.
static const char* word_end(const char* text) {
    const char* end = text;
    while (!blank(*end)) {
        end++;
    }
    return end > text ? end : nullptr;
}

// The path of the request's target (before any "?" or "#"), when the request
// holds its whole first line, "METHOD SP TARGET SP VERSION\r\n"; else nullptr.
static const char* target_path(const char* request, size_t* length) {
    const char* method_end = word_end(request);
    if (!method_end || *method_end != ' ') {
        return nullptr;
    }
    const char* target = method_end + 1;
    const char* target_end = word_end(target);
    if (!target_end || *target_end != ' ') {
        return nullptr;
    }
    const char* version_end = word_end(target_end + 1);
    if (!version_end || version_end[0] != '\r' || version_end[1] != '\n') {
        return nullptr;
    }
    size_t path_length = (size_t)(target_end - target);
    const char* query = (const char*)memchr(target, '?', path_length);
    if (query) {
        path_length = (size_t)(query - target);
    }
    const char* fragment = (const char*)memchr(target, '#', path_length);
    if (fragment) {
        path_length = (size_t)(fragment - target);
    }
    *length = path_length;
    return target;
}

int requested_skin(const char* request) {
    size_t path_length;
    const char* path = target_path(request, &path_length);
    const char prefix[] = "/skins/";
    const char suffix[] = ".jpg";
    const size_t prefix_length = sizeof prefix - 1;
    const size_t suffix_length = sizeof suffix - 1;
    if (!path || path_length <= prefix_length + suffix_length ||
        memcmp(path, prefix, prefix_length) != 0 ||
        memcmp(path + path_length - suffix_length, suffix, suffix_length) != 0) {
        return NO_SKIN;
    }
    const char* key = path + prefix_length;
    size_t key_length = path_length - prefix_length - suffix_length;
    for (size_t i = 0; i < SKIN_COUNT; i++) {
        if (strlen(SKIN_KEYS[i]) == key_length && memcmp(SKIN_KEYS[i], key, key_length) == 0) {
            return (int)i;
        }
    }
    return NO_SKIN;
}

bool requested_media(const char* request, const char* token) {
    size_t path_length;
    const char* path = target_path(request, &path_length);
    const char prefix[] = "/media/";
    const size_t prefix_length = sizeof prefix - 1;
    size_t token_length = strlen(token);
    return path && path_length == prefix_length + token_length &&
           memcmp(path, prefix, prefix_length) == 0 &&
           memcmp(path + prefix_length, token, token_length) == 0;
}

// True when the line at text starts with the header name, in any case, and a colon.
static bool names_header(const char* text, const char* end, const char* name) {
    size_t length = strlen(name);
    return (size_t)(end - text) > length && same_in_any_case(text, length, name) &&
           text[length] == ':';
}

bool request_ends_without_body(const char* bytes, size_t length) {
    if (length < 4 || memcmp(bytes + length - 4, "\r\n\r\n", 4) != 0) {
        return false;
    }
    const char* end = bytes + length;
    for (const char* line = bytes; line < end;) {
        const char* next = (const char*)memchr(line, '\n', (size_t)(end - line));
        if (!next) {
            break;
        }
        line = next + 1;
        if (names_header(line, end, "content-length") ||
            names_header(line, end, "transfer-encoding")) {
            return false;
        }
    }
    return true;
}
