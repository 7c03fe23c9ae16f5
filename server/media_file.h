// The user's media file (--media FILE): which files can be played, and the
// content type each is served as.
#pragma once

#include <stddef.h>

// The longest content type media_type gives.
const size_t MEDIA_TYPE_LONGEST = sizeof "application/octet-stream" - 1;

// The content type for the file's extension, in any case; application/octet-stream
// for any other.
const char* media_type(const char* path);

// True when the path opens for reading as a regular file (after following
// links), by an open that never waits (a FIFO is refused, not waited on).
bool media_file_usable(const char* path);
