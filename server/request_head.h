// A media request's whole head, read once it has ended with its blank line:
// its method, whether its Host names this server, and the byte range it asks
// for; and which part of the file that range gives.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The largest head read; a longer one is refused.
const size_t HEAD_MOST = 16384;

// The length of the head through the blank line that ends it, or 0 while the
// bytes hold no blank line yet.
size_t head_length(const char* bytes, size_t length);

// What a Range header asks for.
enum RangeForm {
    RANGE_NONE,  // no range, or one that is ignored: the whole file
    RANGE_FROM,  // bytes=FIRST-LAST or bytes=FIRST-
    RANGE_SUFFIX // bytes=-SUFFIX: the last SUFFIX bytes
};

// A number of a range; past holds when its digits are too many to fit.
struct RangeNumber {
    uint64_t value;
    bool past;
};

struct MediaHead {
    bool bad;        // a zero byte in the head
    bool head_only;  // the method is HEAD: the header without the body
    bool host_named; // exactly one Host header, naming this server
    RangeForm range;
    RangeNumber first;  // RANGE_FROM
    bool last_given;    // RANGE_FROM: LAST was written
    RangeNumber last;   // RANGE_FROM with last_given
    RangeNumber suffix; // RANGE_SUFFIX
};

// Reads the head (the first line and the header fields through the blank
// line). Header names are matched in any case, blanks around values are
// ignored. Host must be 127.0.0.1:PORT or localhost:PORT (the name in any
// case; for port 80 the name alone will do). A range counts only as one
// Range header of the forms above (the unit in any case, decimal digits, no
// blanks inside) and no If-Range: anything else asks for the whole file.
MediaHead read_media_head(const char* head, size_t length, int port);

// What the answer gives of a file of size bytes.
enum MediaStatus {
    MEDIA_WHOLE,        // 200: the whole file
    MEDIA_PART,         // 206: bytes first .. first + length - 1
    MEDIA_UNSATISFIABLE // 416: no body
};

struct MediaPart {
    MediaStatus status;
    uint64_t first;
    uint64_t length;
};

// The part of the file the head's range gives (RFC 9110, section 14).
MediaPart media_part(const MediaHead& head, uint64_t size);
