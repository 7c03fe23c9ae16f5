// The probe over any bytes, read through its reader as a file would be: it
// must end, stay within its read bound, and give a record that holds
// together, whatever the bytes.
#include "media/probe.h"

#include "fuzz_bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzBytes bytes = {data, size, 0, 0, 0};
    ProbeReader reader = {read_fuzz_bytes, &bytes, size};
    Probe probe;
    probe_media(reader, &probe);
    check(bytes.reads <= PROBE_READS_MOST && bytes.largest_read <= PROBE_READ_MOST);
    check(probe.count <= PROBE_TRACKS_MOST);
    check(probe.container <= CONTAINER_AAC);
    check(probe.count == 0 || probe.container != CONTAINER_UNKNOWN);
    for (size_t i = 0; i < probe.count; i++) {
        const Track& t = probe.tracks[i];
        check(t.kind == TRACK_VIDEO || t.kind == TRACK_AUDIO || t.kind == TRACK_SUBTITLES);
        check(t.codec <= CODEC_TTML);
        check(memchr(t.other, '\0', sizeof t.other) && memchr(t.codecs, '\0', sizeof t.codecs) &&
              memchr(t.language, '\0', sizeof t.language));
        check(strlen(codec_name(t)) > 0 && strcmp(t.language, "und") != 0);
    }
    return 0;
}
