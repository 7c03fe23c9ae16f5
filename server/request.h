// What the server reads of a request's first receive: which answer it picks,
// the skin image or the media file it names, whether it has ended. (A media
// request's whole head is read by request_head.h.)
#pragma once

#include "server/response.h"

#include <stddef.h>

// The capture when the request text (up to its first zero byte) holds
// "screenshot.png" anywhere, exact case; the page otherwise. Nothing is parsed.
const Response* choose_response(const char* request);

const int NO_SKIN = -1;

// The index in SKIN_KEYS of the skin image the request asks for, or NO_SKIN.
// The request (text up to its first zero byte) must hold its whole first line,
// "METHOD SP TARGET SP VERSION\r\n", each part a run of non-blank bytes, and
// TARGET's path (before any "?" or "#") must be exactly "/skins/KEY.jpg" with
// KEY a listed key: no decoding, no other case or spelling, no other file.
int requested_skin(const char* request);

// True when the request (text up to its first zero byte) holds its whole
// first line, as for a skin, and TARGET's path is exactly "/media/TOKEN".
bool requested_media(const char* request, const char* token);

// True when the bytes are a whole request that asks to send nothing more: they
// end with the blank line that ends the header, and no Content-Length or
// Transfer-Encoding header (in any case) stands among them.
bool request_ends_without_body(const char* bytes, size_t length);
