// The user's media file (--media FILE): which files can be played, and the
// content type each is served as.
#pragma once

#include <stddef.h>

// The type of a file whose extension is none of the media table's.
#define UNKNOWN_MEDIA_TYPE "application/octet-stream"

// The longest content type media_type gives.
const size_t MEDIA_TYPE_LONGEST = sizeof UNKNOWN_MEDIA_TYPE - 1;

// The content type for the file's extension, in any case; application/octet-stream
// for any other.
const char* media_type(const char* path);

// True for the kinds no browser plays that a folder lists only where a
// converter plays them: .avi, .ts, .m2ts, .mts.
bool media_needs_converter(const char* path);

// True when the path opens for reading as a regular file (after following
// links), by an open that never waits (a FIFO is refused, not waited on).
bool media_file_usable(const char* path);
