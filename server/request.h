// What the server reads of a request's first receive: which answer it picks,
// the skin image or the media file it names, whether it has ended. (A media
// request's whole head is read by request_head.h.)
#pragma once

#include "server/response.h"

#include <stddef.h>

// The capture when the request text (up to its first zero byte) holds
// "screenshot.png" anywhere, exact case; the page otherwise. Nothing is parsed.
const Response* choose_response(const char* request);

// How the first line names its target (RFC 9112, 3.2).
enum TargetForm {
    TARGET_ORIGIN,   // "/PATH?QUERY"
    TARGET_ABSOLUTE, // "http://AUTHORITY/PATH?QUERY", the scheme in any case
    TARGET_REFUSED   // an absolute form we do not take: "https://…", or an
                     // authority with userinfo ("user@host")
};

struct RequestTarget {
    TargetForm form;
    const char* path; // the path, before any "?" or "#"
    size_t path_length;
    const char* query; // after "?", before any "#" ("" where there is none)
    size_t query_length;
    const char* authority; // TARGET_ABSOLUTE and TARGET_REFUSED: the authority
    size_t authority_length;
};

// Reads the target when bytes[0 .. length) hold the whole first line,
// "METHOD SP TARGET SP VERSION\r\n", each part a run of non-blank bytes;
// false otherwise. A target of another form keeps its text as the path.
bool read_target(const char* bytes, size_t length, RequestTarget* target);

const int NO_SKIN = -1;

// The index in SKIN_KEYS of the skin image the request asks for, or NO_SKIN.
// The request (text up to its first zero byte) must hold its whole first line,
// "METHOD SP TARGET SP VERSION\r\n", each part a run of non-blank bytes, and
// TARGET's path (before any "?" or "#") must be exactly "/skins/KEY.jpg" with
// KEY a listed key: no decoding, no other case or spelling, no other file.
// TARGET may be in either form of read_target.
int requested_skin(const char* request);

// True when the request (text up to its first zero byte) holds its whole
// first line, as for a skin, and TARGET's path is "/media/TOKEN" or goes on
// under it ("/media/TOKEN/…"): one of the media routes, or none of them.
bool requested_media(const char* request, const char* token);

// True when the bytes are a whole request that asks to send nothing more: they
// end with the blank line that ends the header, and no Content-Length or
// Transfer-Encoding header (in any case) stands among them.
bool request_ends_without_body(const char* bytes, size_t length);
