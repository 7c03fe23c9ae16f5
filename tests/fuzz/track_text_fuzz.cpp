// The reader of text tracks inside Matroska files over any bytes: for each
// text track the probe finds, the whole track read piece by piece must end,
// each piece within its room and its reads within their bound, and what it
// writes must be WebVTT whose only timing lines are its own.
#include "media/matroska_text.h"
#include "media/probe.h"
#include "media/utf8_text.h"

#include "fuzz_bytes.h"

namespace {

char out[TRACK_PIECE_ROOM * 2];

bool timing_line(const char* line, size_t length) {
    static const char FORM[] = "00:00:00.000 --> 00:00:00.000";
    if (length != sizeof FORM - 1) {
        return false;
    }
    for (size_t i = 0; i < length; i++) {
        bool digit = line[i] >= '0' && line[i] <= '9';
        if (FORM[i] == '0' ? !digit : line[i] != FORM[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzBytes bytes = {data, size, 0, 0, 0};
    ProbeReader reader = {read_fuzz_bytes, &bytes, size};
    Probe probe;
    probe_media(reader, &probe);
    for (size_t i = 0; i < probe.count; i++) {
        if (!track_text_readable(probe.container, probe.tracks[i])) {
            continue;
        }
        TrackTextCursor cursor = {};
        bool first = true;
        for (int pieces = 0;; pieces++) {
            check(pieces < 200000);
            bytes.reads = 0;
            size_t n = track_text_piece(reader, probe.tracks[i], &cursor, out, sizeof out);
            check(n <= sizeof out && bytes.reads <= 2 * PROBE_READS_MOST &&
                  bytes.largest_read <= PROBE_READ_MOST);
            if (n == 0) {
                break;
            }
            check(!first || (n >= 8 && memcmp(out, "WEBVTT\n\n", 8) == 0));
            first = false;
            // Each piece ends at a line's end; an arrow stands in timing lines alone.
            check(out[n - 1] == '\n');
            for (const char* line = out; line < out + n;) {
                const char* line_end = (const char*)memchr(line, '\n', (size_t)(out + n - line));
                size_t length = (size_t)(line_end - line);
                bool arrow = false;
                for (size_t k = 0; k + 3 <= length; k++) {
                    arrow = arrow || memcmp(line + k, "-->", 3) == 0;
                }
                check(!arrow || timing_line(line, length));
                for (size_t k = 0; k < length;) {
                    size_t sequence = utf8_sequence((const unsigned char*)line + k, length - k);
                    check(sequence > 0);
                    k += sequence;
                }
                line = line_end + 1;
            }
        }
    }
    return 0;
}
