#include "server/request_head.h"

#include "server/text_case.h"

#include <stdio.h>
#include <string.h>

size_t head_length(const char* bytes, size_t length) {
    for (size_t i = 3; i < length; i++) {
        if (bytes[i] == '\n' && bytes[i - 1] == '\r' && bytes[i - 2] == '\n' &&
            bytes[i - 3] == '\r') {
            return i + 1;
        }
    }
    return 0;
}

static bool digit(char c) {
    return c >= '0' && c <= '9';
}

// Reads the decimal digits at *text (at least one), moving *text past them.
static bool read_digits(const char** text, const char* end, RangeNumber* number) {
    const char* at = *text;
    if (at == end || !digit(*at)) {
        return false;
    }
    number->value = 0;
    number->past = false;
    for (; at < end && digit(*at); at++) {
        uint64_t d = (uint64_t)(*at - '0');
        if (number->value > (UINT64_MAX - d) / 10) {
            number->past = true;
        } else if (!number->past) {
            number->value = number->value * 10 + d;
        }
    }
    *text = at;
    return true;
}

// Reads a Range value into head; false when it is none of the three forms.
static bool read_range(const char* value, const char* end, MediaHead* head) {
    const char unit[] = "bytes=";
    const size_t unit_length = sizeof unit - 1;
    if ((size_t)(end - value) < unit_length || !same_in_any_case(value, unit_length, unit)) {
        return false;
    }
    const char* at = value + unit_length;
    if (at < end && *at == '-') {
        at++;
        head->range = RANGE_SUFFIX;
        return read_digits(&at, end, &head->suffix) && at == end;
    }
    head->range = RANGE_FROM;
    if (!read_digits(&at, end, &head->first) || at == end || *at != '-') {
        return false;
    }
    at++;
    head->last_given = at < end;
    if (head->last_given && (!read_digits(&at, end, &head->last) || at != end)) {
        return false;
    }
    // A last byte ahead of the first makes the range invalid, so ignored.
    if (head->last_given && !head->last.past &&
        (head->first.past || head->first.value > head->last.value)) {
        return false;
    }
    return true;
}

// True when the Host value names this server.
static bool names_us(const char* value, size_t length, int port) {
    char with_port[32];
    snprintf(with_port, sizeof with_port, ":%d", port);
    size_t port_length = strlen(with_port);
    static const char* const NAMES[] = {"127.0.0.1", "localhost"};
    for (const char* name : NAMES) {
        size_t name_length = strlen(name);
        if (length >= name_length && same_in_any_case(value, name_length, name) &&
            ((length == name_length && port == 80) ||
             (length == name_length + port_length &&
              memcmp(value + name_length, with_port, port_length) == 0))) {
            return true;
        }
    }
    return false;
}

MediaHead read_media_head(const char* head, size_t length, int port) {
    MediaHead result;
    memset(&result, 0, sizeof result);
    result.range = RANGE_NONE;
    result.bad = memchr(head, '\0', length) != nullptr;
    const char* end = head + length;
    const char* line_end = (const char*)memchr(head, '\r', length);
    result.head_only = line_end && length >= 5 && memcmp(head, "HEAD ", 5) == 0;
    int hosts = 0;
    int ranges = 0;
    bool if_range = false;
    const char* range = nullptr;
    const char* range_end = nullptr;
    for (const char* line = line_end ? line_end + 2 : end; line < end;) {
        const char* next = (const char*)memchr(line, '\r', (size_t)(end - line));
        if (!next || next == line) {
            break; // the blank line
        }
        const char* colon = (const char*)memchr(line, ':', (size_t)(next - line));
        if (colon) {
            const char* value = colon + 1;
            const char* value_end = next;
            while (value < value_end && (*value == ' ' || *value == '\t')) {
                value++;
            }
            while (value_end > value && (value_end[-1] == ' ' || value_end[-1] == '\t')) {
                value_end--;
            }
            size_t name_length = (size_t)(colon - line);
            if (same_in_any_case(line, name_length, "host")) {
                hosts++;
                result.host_named = names_us(value, (size_t)(value_end - value), port);
            } else if (same_in_any_case(line, name_length, "range")) {
                ranges++;
                range = value;
                range_end = value_end;
            } else if (same_in_any_case(line, name_length, "if-range")) {
                if_range = true;
            }
        }
        line = next + 2;
    }
    result.host_named = result.host_named && hosts == 1;
    // We send no validators, so no If-Range can match: the whole file.
    if (ranges != 1 || if_range || !read_range(range, range_end, &result)) {
        result.range = RANGE_NONE;
    }
    return result;
}

MediaPart media_part(const MediaHead& head, uint64_t size) {
    MediaPart whole = {MEDIA_WHOLE, 0, size};
    MediaPart none = {MEDIA_UNSATISFIABLE, 0, 0};
    switch (head.range) {
    case RANGE_NONE:
        return whole;
    case RANGE_SUFFIX:
        if (head.suffix.value == 0 && !head.suffix.past) {
            return none;
        }
        if (size == 0) {
            return whole; // an empty file: nothing to leave out (RFC 9110, 14.1.1)
        }
        if (head.suffix.past || head.suffix.value >= size) {
            return {MEDIA_PART, 0, size};
        }
        return {MEDIA_PART, size - head.suffix.value, head.suffix.value};
    case RANGE_FROM:
        if (head.first.past || head.first.value >= size) {
            return none;
        }
        uint64_t last = size - 1;
        if (head.last_given && !head.last.past && head.last.value < last) {
            last = head.last.value;
        }
        return {MEDIA_PART, head.first.value, last - head.first.value + 1};
    }
    return whole;
}
