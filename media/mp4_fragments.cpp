/*
 * Finds where a fragmented MP4's header ends and names its codecs. find_first_fragment hops from
 * box to box by size until a moof; fragment_content_type runs probe_media over the header, served
 * from memory by read_bytes, and builds a MIME type from the tracks reported.
 */
#include "media/mp4_fragments.h"

#include "media/byte_source.h"
#include "media/probe.h"

#include <stdio.h>
#include <string.h>

FragmentStart find_first_fragment(const uint8_t* p, size_t n, size_t* at) {
    size_t offset = 0;
    while (n - offset >= 8) {
        uint32_t size = be32(p + offset);
        // Tested before the size, so a moof counts as soon as its 8-byte header is here, even if
        // its body is not.
        if (memcmp(p + offset + 4, "moof", 4) == 0) {
            *at = offset;
            return FRAGMENT_FOUND;
        }
        if (size < 8) { // 0 (to the end) and 1 (a 64-bit size) never come before a moof
            return FRAGMENT_BROKEN;
        }
        if (size > n - offset) {
            return FRAGMENT_NOT_YET;
        }
        offset += size;
    }
    return FRAGMENT_NOT_YET;
}

// The probe's reader over bytes in memory.
struct Bytes {
    const char* bytes;
    size_t length;
};

static long read_bytes(void* context, uint64_t offset, char* buf, size_t len) {
    const Bytes* b = (const Bytes*)context;
    if (offset >= b->length) {
        return 0;
    }
    // Near the end only what is left is given: 100 bytes asked for at offset 90 of 120 yield 30.
    size_t n = b->length - (size_t)offset < len ? b->length - (size_t)offset : len;
    memcpy(buf, b->bytes + offset, n);
    return (long)n;
}

size_t fragment_content_type(const char* header, size_t n, char* out, size_t room) {
    static Probe probe;
    Bytes bytes = {header, n};
    ProbeReader reader = {read_bytes, &bytes, n};
    probe_media(reader, &probe);
    bool video = false;
    // Holds two codecs strings, the comma between them and the NUL; the loop's kept < 2 keeps the
    // strcat calls inside it.
    char codecs[2 * sizeof probe.tracks[0].codecs + 2] = "";
    size_t kept = 0;
    for (size_t i = 0; i < probe.count && kept < 2; i++) {
        const Track& t = probe.tracks[i];
        if (t.codecs[0] == '\0' || t.kind == TRACK_SUBTITLES ||
            strspn(t.codecs, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_") !=
                strlen(t.codecs)) {
            continue; // a header's text holds no other bytes
        }
        video = video || t.kind == TRACK_VIDEO;
        strcat(codecs, kept++ ? "," : "");
        strcat(codecs, t.codecs);
    }
    if (kept == 0) {
        out[0] = '\0';
        return 0;
    }
    int length = snprintf(out, room, "%s/mp4; codecs=\"%s\"", video ? "video" : "audio", codecs);
    return length > 0 && (size_t)length < room ? (size_t)length : 0;
}
