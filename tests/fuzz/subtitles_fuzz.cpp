// The subtitle converter over any bytes, piece by piece as the server sends
// it: it must end, and what it makes is valid UTF-8 that starts with the
// WebVTT header, whatever the bytes.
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzBytes bytes = {data, size, 0, 0};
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
    }
    return 0;
}
