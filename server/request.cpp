/*
 * Picks the answer a request's first bytes ask for, copying and decoding nothing. read_target cuts
 * the first line into pointer and length pairs that point into the caller's bytes, so they last
 * only as long as those bytes do. The skin and media checks build on it and compare the path byte
 * for byte, while choose_response and request_ends_without_body search the raw bytes without it.
 */
#include "server/request.h"

#include "resources/skin_keys.h"
#include "server/text_case.h"

#include <string.h>

const Response* choose_response(const char* request) {
    return strstr(request, "screenshot.png") ? &CAPTURE_RESPONSE : &PAGE_RESPONSE;
}

static bool blank(char c) {
    // The zero byte counts as blank, so no word that word_end accepts can hold one; span_before
    // relies on this.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0';
}

// The end of a run of non-blank bytes that starts at text, or nullptr if the run is empty.
static const char* word_end(const char* text, const char* end) {
    const char* at = text;
    while (at < end && !blank(*at)) {
        at++;
    }
    return at > text ? at : nullptr;
}

// The length of text before the first of the stops, or the whole length.
static size_t span_before(const char* text, size_t length, const char* stops) {
    for (size_t i = 0; i < length; i++) {
        // strchr also matches the zero that ends stops, so a zero byte in text would stop the
        // span; pieces of a word hold none.
        if (strchr(stops, text[i])) {
            return i;
        }
    }
    return length;
}

bool read_target(const char* bytes, size_t length, RequestTarget* target) {
    const char* end = bytes + length;
    const char* method_end = word_end(bytes, end);
    // A word that runs up to end has no byte after it to look at, so that is tested before the
    // dereference. Two spaces in a row make the next word empty, which fails too.
    if (!method_end || method_end == end || *method_end != ' ') {
        return false;
    }
    const char* at = method_end + 1;
    const char* at_end = word_end(at, end);
    if (!at_end || at_end == end || *at_end != ' ') {
        return false;
    }
    const char* version_end = word_end(at_end + 1, end);
    if (!version_end || end - version_end < 2 || version_end[0] != '\r' || version_end[1] != '\n') {
        return false;
    }
    size_t at_length = (size_t)(at_end - at);
    target->form = TARGET_ORIGIN;
    target->authority = nullptr;
    target->authority_length = 0;
    static const struct {
        const char* scheme;
        TargetForm form;
    } SCHEMES[] = {{"http://", TARGET_ABSOLUTE}, {"https://", TARGET_REFUSED}};
    for (const auto& known : SCHEMES) {
        size_t scheme_length = strlen(known.scheme);
        if (at_length >= scheme_length && same_in_any_case(at, scheme_length, known.scheme)) {
            target->form = known.form;
            target->authority = at + scheme_length;
            target->authority_length =
                span_before(target->authority, at_length - scheme_length, "/?#");
            if (memchr(target->authority, '@', target->authority_length)) {
                target->form = TARGET_REFUSED;
            }
            at = target->authority + target->authority_length;
            at_length = (size_t)(at_end - at);
        }
    }
    target->path = at;
    target->path_length = span_before(at, at_length, "?#");
    target->query = "";
    target->query_length = 0;
    // For "/a?b#c" the path is 2 of 6 bytes, the query starts at "b", and of the 3 bytes left the
    // "#" keeps 1.
    if (target->path_length < at_length && at[target->path_length] == '?') {
        target->query = at + target->path_length + 1;
        target->query_length = span_before(target->query, at_length - target->path_length - 1, "#");
    }
    return true;
}

int requested_skin(const char* request) {
    RequestTarget target;
    if (!read_target(request, strlen(request), &target)) {
        return NO_SKIN;
    }
    const char* path = target.path;
    size_t path_length = target.path_length;
    const char prefix[] = "/skins/";
    const char suffix[] = ".jpg";
    const size_t prefix_length = sizeof prefix - 1;
    const size_t suffix_length = sizeof suffix - 1;
    // At 11 bytes or fewer the key would be empty, or prefix and suffix would overlap and
    // key_length would wrap below zero.
    if (path_length <= prefix_length + suffix_length || memcmp(path, prefix, prefix_length) != 0 ||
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
    RequestTarget target;
    if (!read_target(request, strlen(request), &target)) {
        return false;
    }
    const char* path = target.path;
    size_t path_length = target.path_length;
    const char prefix[] = "/media/";
    const size_t prefix_length = sizeof prefix - 1;
    size_t token_length = strlen(token);
    size_t length = prefix_length + token_length;
    // The byte after the token must end the path or be a slash: with token "abc", "/media/abc/x"
    // passes and "/media/abcd" does not.
    return path_length >= length && memcmp(path, prefix, prefix_length) == 0 &&
           memcmp(path + prefix_length, token, token_length) == 0 &&
           (path_length == length || path[length] == '/');
}

// True when the line at text starts with the header name, in any case, and a colon.
static bool names_header(const char* text, const char* end, const char* name) {
    size_t length = strlen(name);
    // Strictly longer than the name, so that the colon's byte can be read.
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
        // Moving on before the test skips the request line. The bytes end in a line feed, so the
        // last step puts line at end, where names_header sees zero bytes and matches nothing.
        line = next + 1;
        if (names_header(line, end, "content-length") ||
            names_header(line, end, "transfer-encoding")) {
            return false;
        }
    }
    return true;
}
