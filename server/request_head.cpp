#include "server/request_head.h"

#include "server/request.h"
#include "server/text_case.h"

#include <stdio.h>
#include <string.h>

size_t head_length(const char* bytes, size_t length) {
    for (size_t i = 1; i < length; i++) {
        if (bytes[i] == '\n' &&
            (bytes[i - 1] == '\n' || (i >= 2 && bytes[i - 1] == '\r' && bytes[i - 2] == '\n'))) {
            return i + 1;
        }
    }
    return 0;
}

bool asks_head_only(const char* head, size_t length) {
    return length >= 5 && memcmp(head, "HEAD ", 5) == 0;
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

bool names_server(const char* value, size_t length, int port, bool bare_name) {
    char with_port[32];
    snprintf(with_port, sizeof with_port, ":%d", port);
    size_t port_length = strlen(with_port);
    static const char* const NAMES[] = {"127.0.0.1", "localhost"};
    for (const char* name : NAMES) {
        size_t name_length = strlen(name);
        if (length >= name_length && same_in_any_case(value, name_length, name) &&
            ((length == name_length && (port == 80 || bare_name)) ||
             (length == name_length + port_length &&
              memcmp(value + name_length, with_port, port_length) == 0))) {
            return true;
        }
    }
    return false;
}

static bool blank(char c) {
    return c == ' ' || c == '\t';
}

// One field line: its name and its value without the blanks around it.
struct Field {
    const char* name;
    size_t name_length;
    const char* value;
    size_t value_length;
};

// Walks the head's lines, one call a line, as a cursor over [at, end).
struct LineWalk {
    const char* at;
    const char* end;
    bool first; // the first line (the request line) is still to come
    bool bad;   // a line the head must not hold
};

// The next field line into *field; false at the blank line that ends the
// head, at the end of the bytes, or at a line the head must not hold
// (walk->bad then tells).
static bool next_field(LineWalk* walk, Field* field) {
    while (walk->at < walk->end) {
        const char* line = walk->at;
        const char* lf = (const char*)memchr(line, '\n', (size_t)(walk->end - line));
        if (!lf) {
            return false; // the head's last bytes, cut before their line end
        }
        walk->at = lf + 1;
        if (lf == line || lf[-1] != '\r' || memchr(line, '\r', (size_t)(lf - 1 - line))) {
            walk->bad = true; // a bare LF ends the line, or a bare CR stands in it
            return false;
        }
        const char* line_end = lf - 1;
        if (line_end == line) {
            return false; // the blank line
        }
        if (walk->first) {
            walk->first = false;
            continue;
        }
        const char* colon = (const char*)memchr(line, ':', (size_t)(line_end - line));
        if (blank(*line) || !colon || colon == line || blank(colon[-1])) {
            walk->bad = true;
            return false;
        }
        const char* value = colon + 1;
        const char* value_end = line_end;
        while (value < value_end && blank(*value)) {
            value++;
        }
        while (value_end > value && blank(value_end[-1])) {
            value_end--;
        }
        *field = {line, (size_t)(colon - line), value, (size_t)(value_end - value)};
        return true;
    }
    return false;
}

// The head's Host headers: how many, whether the last names this server
// (with bare_name, by its name alone too), and whether a line that is no
// field stopped the walk.
struct HostFields {
    int count;
    bool named;
    bool broken;
};

static HostFields host_fields(const char* head, size_t length, int port, bool bare_name) {
    LineWalk walk = {head, head + length, true, false};
    Field field;
    HostFields hosts = {0, false, false};
    while (next_field(&walk, &field)) {
        if (same_in_any_case(field.name, field.name_length, "host")) {
            hosts.count++;
            hosts.named = names_server(field.value, field.value_length, port, bare_name);
        }
    }
    hosts.broken = walk.bad;
    return hosts;
}

bool host_header_named(const char* head, size_t length, int port) {
    HostFields hosts = host_fields(head, length, port, false);
    return hosts.named && hosts.count == 1;
}

bool host_header_loopback(const char* head, size_t length, int port) {
    HostFields hosts = host_fields(head, length, port, true);
    // No Host line hides behind a broken one.
    return (hosts.count == 0 || (hosts.count == 1 && hosts.named)) && !hosts.broken;
}

int64_t announced_body_length(const char* head, size_t length, const char* method) {
    size_t method_length = strlen(method);
    if (length <= method_length || memcmp(head, method, method_length) != 0 ||
        head[method_length] != ' ') {
        return 0;
    }
    LineWalk walk = {head, head + length, true, false};
    Field field;
    int64_t body = 0;
    int seen = 0;
    while (next_field(&walk, &field)) {
        if (same_in_any_case(field.name, field.name_length, "transfer-encoding")) {
            return -1;
        }
        if (!same_in_any_case(field.name, field.name_length, "content-length")) {
            continue;
        }
        if (++seen > 1 || field.value_length == 0 || field.value_length > 12) {
            return -1;
        }
        body = 0;
        for (size_t i = 0; i < field.value_length; i++) {
            char c = field.value[i];
            if (c < '0' || c > '9') {
                return -1;
            }
            body = body * 10 + (c - '0');
        }
    }
    return walk.bad ? -1 : body;
}

MediaHead read_media_head(const char* head, size_t length, int port) {
    MediaHead result;
    memset(&result, 0, sizeof result);
    result.range = RANGE_NONE;
    result.head_only = asks_head_only(head, length);
    result.puts = length >= 4 && memcmp(head, "PUT ", 4) == 0;
    RequestTarget target;
    bool has_target = read_target(head, length, &target);
    LineWalk walk = {head, head + length, true, false};
    Field field;
    int ranges = 0;
    bool if_range = false;
    const char* range = nullptr;
    const char* range_end = nullptr;
    while (next_field(&walk, &field)) {
        if (same_in_any_case(field.name, field.name_length, "range")) {
            ranges++;
            range = field.value;
            range_end = field.value + field.value_length;
        } else if (same_in_any_case(field.name, field.name_length, "if-range")) {
            if_range = true;
        }
    }
    result.bad = walk.bad || memchr(head, '\0', length) != nullptr ||
                 (has_target && target.form == TARGET_REFUSED);
    result.host_named = host_header_named(head, length, port) &&
                        (!has_target || target.form != TARGET_ABSOLUTE ||
                         names_server(target.authority, target.authority_length, port));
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
