// The subtitle converter over any bytes, piece by piece as the server sends
// it: it must end, reading the file a bounded number of times over; what it
// makes is valid UTF-8 that starts with the WebVTT header, whatever the
// bytes; and in what it makes of SRT, every line with an arrow is a timing
// line it wrote.
#include "media/subtitles.h"

#include "fuzz_bytes.h"

// True when the bytes are well-formed UTF-8.
static bool utf8(const unsigned char* p, size_t n) {
    for (size_t i = 0; i < n;) {
        unsigned char c = p[i];
        size_t length = c < 0x80             ? 1
                        : (c & 0xE0) == 0xC0 ? 2
                        : (c & 0xF0) == 0xE0 ? 3
                        : (c & 0xF8) == 0xF0 ? 4
                                             : 0;
        if (length == 0 || i + length > n) {
            return false;
        }
        for (size_t k = 1; k < length; k++) {
            if ((p[i + k] & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

// True when every line of the piece that holds "-->" is a timing line as
// the converter writes them: "HH:MM:SS.mmm --> HH:MM:SS.mmm".
static bool arrows_only_in_timings(const char* piece, size_t n) {
    for (size_t at = 0; at < n;) {
        const char* line = piece + at;
        const char* end = (const char*)memchr(line, '\n', n - at);
        size_t length = end ? (size_t)(end - line) : n - at;
        bool arrow = false;
        for (size_t i = 0; i + 3 <= length && !arrow; i++) {
            arrow = memcmp(line + i, "-->", 3) == 0;
        }
        if (arrow) {
            static const char SHAPE[] = "00:00:00.000 --> 00:00:00.000";
            if (length != sizeof SHAPE - 1) {
                return false;
            }
            for (size_t i = 0; i < length; i++) {
                bool digit = line[i] >= '0' && line[i] <= '9';
                if (SHAPE[i] == '0' ? !digit : line[i] != SHAPE[i]) {
                    return false;
                }
            }
        }
        at += length + 1;
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzBytes bytes = {data, size, 0, 0, 0};
    // WebVTT passes as it is; a file whose start holds no W is read as SRT.
    // Its zero bytes are dropped as the converter drops them (a file of
    // zeros and then WEBVTT is WebVTT), so the start is its first 16 others.
    bool srt = true;
    for (size_t i = 0, seen = 0; i < size && seen < 16; i++) {
        seen += data[i] != 0;
        srt = srt && data[i] != 'W';
    }
    TextReader reader = {read_fuzz_bytes, &bytes, size};
    static char piece[VTT_PIECE_ROOM];
    uint64_t cursor = 0;
    for (int pieces = 0;; pieces++) {
        check(pieces < 100000);
        size_t n = vtt_piece(reader, &cursor, piece, sizeof piece);
        check(n <= sizeof piece);
        if (n == 0) {
            check(pieces > 0); // the header at least
            break;
        }
        // Every input, in any encoding, comes out as UTF-8 WebVTT: SRT with
        // the header written for it, WebVTT with its own first line.
        check(pieces > 0 || (n >= 6 && memcmp(piece, "WEBVTT", 6) == 0));
        check(utf8((const unsigned char*)piece, n));
        check(!srt || arrows_only_in_timings(piece, n));
        // No piece reads the file's start again: the reads stay linear in
        // its size (each line is read at most a few times, with a window
        // refilled around it).
        check(bytes.bytes_read <= 8 * (uint64_t)size + 4 * 65536 * (uint64_t)(pieces + 1));
    }
    return 0;
}
