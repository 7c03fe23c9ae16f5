// A media request's whole head, read once it has ended with its blank line:
// its method, whether its Host names this server, and the byte range it asks
// for; and which part of the file that range gives.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The largest head read; a longer one is refused.
const size_t HEAD_MOST = 16384;
// The longest body read (after the head, in the same buffer); a longer one is refused.
const size_t BODY_MOST = 16384;

// The length of the head through the blank line that ends it, or 0 while the
// bytes hold no blank line yet. A line may end in a bare LF here, so that a
// head of such lines ends too, and is refused whole rather than waited on.
size_t head_length(const char* bytes, size_t length);

// Why a request gets no file: each a status with a text (response.h).
enum Refusal {
    BAD_HEAD,             // 400: a head or a target we do not take
    WRONG_HOST,           // 403: Host, or the target's authority, names no name of ours
    NO_FILE_FOUND,        // 404: missing, or no regular file
    NO_ACCESS,            // 403: the system refused us permission
    BUSY,                 // 503: out of descriptors, or the file is held: try again
    NO_SUCH_ROUTE,        // 404: a path under the media token that names nothing
    TOO_MANY_PAGES,       // 503: the alive route holds its most pages already
    TOO_MANY_CONVERSIONS, // 503: the live route runs its most converters already
    BODY_TOO_LONG,        // 413: a body longer than its route takes
    HEAD_TOO_LONG         // 431: past HEAD_MOST (the last, for tables of every refusal)
};

// True when the head holds exactly one Host header (its name in any case) and
// its value names this server: 127.0.0.1:PORT or localhost:PORT (the name in
// any case; for port 80 the name alone will do), blanks around it ignored.
bool host_header_named(const char* head, size_t length, int port);

// True when the authority (of a target in absolute form) names this server,
// by the rule of the Host header; with bare_name, the name alone will do at
// any port.
bool names_server(const char* authority, size_t length, int port, bool bare_name = false);

// The Host rule of the skins' route: true unless the head holds more than
// one Host header, a line that is no field, or a Host header whose value is not 127.0.0.1 or
// localhost, with or without :PORT. Pages and tools send these names without the port, and a page
// that points a name of its own at this address cannot send them. A head without a Host header
// (HTTP/1.0) is no page's.
bool host_header_loopback(const char* head, size_t length, int port);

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
    bool bad;         // a zero byte, a line we do not take, or a refused target form
    bool head_only;   // the method is HEAD: the header without the body
    bool puts;        // the method is PUT: the body is given to the route
    const char* body; // a PUT's body, read whole after the head (the serve loop sets it)
    size_t body_length;
    bool host_named; // exactly one Host header, naming this server, and a
                     // target in absolute form whose authority names it too
    RangeForm range;
    RangeNumber first;  // RANGE_FROM
    bool last_given;    // RANGE_FROM: LAST was written
    RangeNumber last;   // RANGE_FROM with last_given
    RangeNumber suffix; // RANGE_SUFFIX
};

// Reads the head (the first line and the header fields through the blank
// line). It is bad (RFC 9112 lets a server refuse each) where a line ends in
// a bare LF or holds a bare CR, where a field line starts with a blank (a
// folded line, or blanks before the first field), has no colon, or has an
// empty name or blanks between its name and the colon. Header names are
// matched in any case, blanks around values are ignored; Host as
// host_header_named says. A range counts only as one Range header of the
// forms above (the unit in any case, decimal digits, no blanks inside) and no
// If-Range: anything else asks for the whole file.
MediaHead read_media_head(const char* head, size_t length, int port);

// True when the head, as far as it has arrived, asks for HEAD: its first five
// bytes are "HEAD ", however long its first line.
bool asks_head_only(const char* head, size_t length);

// The length of the body a request of the method ("PUT", "POST") announces:
// its one Content-Length (decimal digits alone), 0 for another method or
// none; -1 where it cannot be told (two of them, digits that do not fit, a
// Transfer-Encoding).
int64_t announced_body_length(const char* head, size_t length, const char* method);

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
