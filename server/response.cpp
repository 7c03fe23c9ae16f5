/*
 * Writes the header text of the server's answers, and for refusals the body text as well, into a
 * buffer the caller gives. Successful answers fill one of a few format strings; refusals take
 * status, reason and text from a table indexed by the Refusal value, which refusal_for derives
 * from a file problem. The lengths returned pass through held, so they count the bytes really in
 * the buffer, without the closing zero. Static assertions check the longest plain header and the
 * longest refusal against HEADER_SIZE, so a longer text or type must be carried into them.
 */
#include "server/response.h"

#include "resources/skin_keys.h"
#include "server/media_file.h"

#include <inttypes.h>
#include <stdio.h>
#include <string.h>

// The body is pointed to, and format_header takes Content-Length from that same object, so the two
// cannot drift apart.
const Response CAPTURE_RESPONSE = {"image/png", &SCREENSHOT_PNG};
const Response PAGE_RESPONSE = {"text/html; charset=utf-8", &INDEX_HTML};

// A macro and not a variable, so that PRIu64 joins the literal and sizeof can measure it in the
// assertion below.
#define OK_HEADER                                                                                  \
    "HTTP/1.1 200 OK\r\nContent-Type: %s\r\nContent-Length: %" PRIu64 "\r\n"                       \
    "Connection: close\r\n\r\n"

// The longest of each, with the longest type, a 20-digit length and the longest key.
static_assert(sizeof OK_HEADER + sizeof "text/html; charset=utf-8" + 20 <= HEADER_SIZE,
              "HEADER_SIZE holds every header");

#define MEDIA_WHOLE_HEADER                                                                         \
    "HTTP/1.1 200 OK\r\nContent-Type: %s\r\nContent-Length: %" PRIu64 "\r\n"                       \
    "Accept-Ranges: bytes\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n"
// Content-Length is the length of the part alone; the whole file's size stands after the slash in
// Content-Range.
#define MEDIA_PART_HEADER                                                                          \
    "HTTP/1.1 206 Partial Content\r\nContent-Type: %s\r\nContent-Length: %" PRIu64 "\r\n"          \
    "Content-Range: bytes %" PRIu64 "-%" PRIu64 "/%" PRIu64 "\r\nAccept-Ranges: bytes\r\n"         \
    "Cache-Control: no-store\r\nConnection: close\r\n\r\n"
#define MEDIA_NONE_HEADER                                                                          \
    "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\nContent-Range: bytes */%" PRIu64   \
    "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n"
// A refusal's header: status, reason, length, any further header line, and
// for the media route its Cache-Control line.
#define REFUSAL_HEADER                                                                             \
    "HTTP/1.1 %d %s\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: %zu\r\n%s%s"     \
    "Connection: close\r\n\r\n"
// Carries its own line end, because REFUSAL_HEADER puts none after its last two %s; an empty
// string then leaves no stray blank line that would end the header early.
#define MEDIA_CACHING "Cache-Control: no-store\r\n"

static const struct {
    int status;
    const char* reason;
    const char* media_text; // the text, for the media route
    const char* skin_text;  // the text for a skin, with its key for %s
    // Must end in "\r\n" when it is not empty, for the same reason as MEDIA_CACHING.
    const char* extra;      // a further header line, or ""
} REFUSALS[] = {
    // in the order of Refusal
    {400, "Bad Request", "bad request head\n", "bad request head\n", ""},
    {403, "Forbidden", "wrong host\n", "wrong host\n", ""},
    {404, "Not Found", "no media file\n", "no skin image %s\n", ""},
    {403, "Forbidden", "no access to media file\n", "no access to skin image %s\n", ""},
    {503, "Service Unavailable", "busy, try again\n", "busy, try again\n", "Retry-After: 1\r\n"},
    {404, "Not Found", "no such media route\n", "no such media route\n", ""},
    {503, "Service Unavailable", "too many pages\n", "too many pages\n", ""},
    {503, "Service Unavailable", "too many conversions\n", "too many conversions\n", ""},
    {413, "Content Too Large", "request body too long\n", "request body too long\n", ""},
    {431, "Request Header Fields Too Large", "request head too long\n", "request head too long\n",
     ""},
};
// Catches a missing row but not two rows swapped, and holds only while HEAD_TOO_LONG stays the
// last Refusal.
static_assert(sizeof REFUSALS / sizeof REFUSALS[0] == HEAD_TOO_LONG + 1, "a row for each refusal");

// The longest of each part of a refusal, whatever the route.
const size_t REFUSAL_REASON_LONGEST = sizeof "Request Header Fields Too Large" - 1;
// Also counts the two bytes of "%s", so it lies slightly above the true longest text.
const size_t REFUSAL_TEXT_LONGEST = sizeof "no access to skin image %s\n" - 1 + SKIN_KEY_LONGEST;
const size_t REFUSAL_EXTRA_LONGEST = sizeof "Retry-After: 1\r\n" - 1;
// The 20 is for the digits of the length. The three digits of the status fit in the room of the
// format's own conversion marks, which sizeof counts along with the closing zero.
static_assert(sizeof REFUSAL_HEADER + REFUSAL_REASON_LONGEST + 20 + REFUSAL_EXTRA_LONGEST +
                      sizeof MEDIA_CACHING + REFUSAL_TEXT_LONGEST <=
                  HEADER_SIZE,
              "HEADER_SIZE holds every refusal with its text");

// The length snprintf reports, as far as the buffer holds it.
static size_t held(int length, size_t size) {
    if (length < 0) {
        return 0;
    }
    // snprintf reports what it would have written: 300 for a buffer of 256 gives 255, the bytes
    // before the closing zero. size must be at least 1, or size - 1 wraps.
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

size_t format_media_header(const MediaPart& part, uint64_t size, const char* type, char* header,
                           size_t header_size) {
    switch (part.status) {
    case MEDIA_WHOLE:
        return held(snprintf(header, header_size, MEDIA_WHOLE_HEADER, type, size), header_size);
    case MEDIA_PART:
        // The last byte is inclusive: "bytes=100-149" of a 1000-byte file has first 100 and length
        // 50, and gives "100-149/1000". media_part never gives a MEDIA_PART of length 0, which
        // would spoil the subtraction.
        return held(snprintf(header, header_size, MEDIA_PART_HEADER, type, part.length, part.first,
                             part.first + part.length - 1, size),
                    header_size);
    case MEDIA_UNSATISFIABLE:
        break;
    }
    return held(snprintf(header, header_size, MEDIA_NONE_HEADER, size), header_size);
}

// Writes the refusal's header for a text of length bytes; returns its length.
static size_t format_refusal_header(Refusal refusal, size_t length, const char* caching,
                                    char* answer, size_t size) {
    // The index is not checked, so refusal must be one of the enum's values.
    const auto& r = REFUSALS[refusal];
    return held(
        snprintf(answer, size, REFUSAL_HEADER, r.status, r.reason, length, r.extra, caching), size);
}

size_t format_media_refusal(Refusal refusal, bool head_only, char* answer, size_t size) {
    const char* text = REFUSALS[refusal].media_text;
    // The length is that of the text even when head_only leaves the text out, as a HEAD answer
    // announces what a GET would get.
    size_t length = format_refusal_header(refusal, strlen(text), MEDIA_CACHING, answer, size);
    if (!head_only) {
        // Starts on the header's closing zero and overwrites it. held returned at most size - 1,
        // so at least one byte is left.
        length += held(snprintf(answer + length, size - length, "%s", text), size - length);
    }
    return length;
}

size_t format_skin_refusal(Refusal refusal, const char* key, char* answer, size_t size) {
    // Each skin text is a format of this table's own, with at most one %s.
    char text[REFUSAL_TEXT_LONGEST + 1];
    // Formatted before the header, which needs its length; a key too long for text is cut, and the
    // header then announces the cut length. Texts without %s ignore the key.
    size_t text_length =
        held(snprintf(text, sizeof text, REFUSALS[refusal].skin_text, key), sizeof text);
    size_t length = format_refusal_header(refusal, text_length, "", answer, size);
    // Passed through "%s", so that a percent sign from the key is not read as a format.
    return length + held(snprintf(answer + length, size - length, "%s", text), size - length);
}

Refusal refusal_for(FileProblem problem) {
    // Without a default, a compiler can warn when FileProblem gains a value that is not handled
    // here.
    switch (problem) {
    case FILE_NO_ACCESS:
        return NO_ACCESS;
    case FILE_BUSY:
        return BUSY;
    case FILE_OPENED:
    case FILE_MISSING:
    case FILE_IRREGULAR:
        break;
    }
    return NO_FILE_FOUND;
}
