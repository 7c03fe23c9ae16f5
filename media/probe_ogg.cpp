// Ogg: the first page of each logical stream, and its first packet's
// identification header (Vorbis, Opus, Theora with its picture size, FLAC).
#include "media/probe_parts.h"

#include <string.h>

namespace {

// What turns a stream's granule position into time.
struct Clock {
    uint32_t serial;
    uint64_t rate_num; // granule units a second: rate_num / rate_den
    uint64_t rate_den;
    uint64_t skip; // Opus: the pre-skip, in 48 kHz samples
    int shift;     // Theora: the keyframe granule shift, else -1
};

// The time of a granule position, in ms, or -1.
int64_t granule_ms(const Clock& c, uint64_t granule) {
    if (granule == UINT64_MAX) {
        return -1; // no packet ends on the page
    }
    if (c.shift >= 0) {
        granule = (granule >> c.shift) + (granule & (((uint64_t)1 << c.shift) - 1));
    }
    granule = granule > c.skip ? granule - c.skip : 0;
    return c.rate_num == 0 ? -1 : duration_of(granule * c.rate_den, c.rate_num);
}

// The last page of each stream, from one read of the file's last window: the
// longest of their times is the file's.
void read_duration(ByteSource* s, const Clock* clocks, size_t count, Probe* probe) {
    uint64_t size = s->reader->size;
    uint64_t from = size > PROBE_READ_MOST ? size - PROBE_READ_MOST : 0;
    size_t got = 0;
    const uint8_t* tail = bytes_upto(s, from, (size_t)(size - from), &got);
    int64_t longest = -1;
    for (size_t at = got >= 27 ? got - 27 : 0; tail && got >= 27; at--) {
        if (memcmp(tail + at, "OggS", 4) == 0) {
            uint32_t serial = le32(tail + at + 14);
            uint64_t granule = (uint64_t)le32(tail + at + 6) | (uint64_t)le32(tail + at + 10) << 32;
            for (size_t i = 0; i < count; i++) {
                int64_t ms = clocks[i].serial == serial ? granule_ms(clocks[i], granule) : -1;
                longest = ms > longest ? ms : longest;
            }
        }
        if (at == 0) {
            break;
        }
    }
    probe->duration_ms = longest > 0 ? longest : -1;
}

} // namespace

void probe_ogg(ByteSource* s, Probe* probe) {
    probe->container = CONTAINER_OGG;
    uint64_t at = 0;
    Clock clocks[PROBE_TRACKS_MOST];
    size_t clock_count = 0;
    // The streams' first pages come first, one after the other (RFC 3533).
    for (int pages = 0; pages < (int)PROBE_TRACKS_MOST; pages++) {
        const uint8_t* page = bytes_at(s, at, 27);
        if (!page || !is_fourcc(page, "OggS") || !(page[5] & 0x02)) {
            break; // no page, or no longer a stream's first one
        }
        uint32_t serial = le32(page + 14);
        size_t segments = page[26];
        const uint8_t* table = bytes_at(s, at + 27, segments);
        if (!table) {
            return;
        }
        uint64_t body = 0;
        size_t first_packet = 0;
        bool first_done = false;
        for (size_t i = 0; i < segments; i++) {
            body += table[i];
            if (!first_done) {
                first_packet += table[i];
                first_done = table[i] < 255;
            }
        }
        uint64_t packet_at = at + 27 + segments;
        size_t want = first_packet < 42 ? first_packet : 42;
        const uint8_t* p = want >= 8 ? bytes_at(s, packet_at, want) : nullptr;
        Track* track = nullptr;
        if (p && want >= 7 && memcmp(p, "\x01vorbis", 7) == 0) {
            track = add_track(probe, TRACK_AUDIO);
            if (track) {
                track->codec = CODEC_VORBIS;
                strcpy(track->codecs, "vorbis");
            }
            if (want >= 16) {
                clocks[clock_count++] = {serial, le32(p + 12), 1, 0, -1};
            }
        } else if (p && memcmp(p, "OpusHead", 8) == 0) {
            track = add_track(probe, TRACK_AUDIO);
            if (track) {
                track->codec = CODEC_OPUS;
                strcpy(track->codecs, "opus");
            }
            if (want >= 12) {
                clocks[clock_count++] = {serial, 48000, 1, le16(p + 10), -1};
            }
        } else if (p && want >= 5 &&
                   memcmp(p,
                          "\x7f"
                          "FLAC",
                          5) == 0) {
            track = add_track(probe, TRACK_AUDIO);
            if (track) {
                track->codec = CODEC_FLAC;
                strcpy(track->codecs, "flac");
            }
        } else if (p && want >= 7 && memcmp(p, "\x80theora", 7) == 0) {
            track = add_track(probe, TRACK_VIDEO);
            if (track) {
                track->codec = CODEC_THEORA;
                strcpy(track->codecs, "theora");
                if (want >= 20) {
                    track->width = be24(p + 14);
                    track->height = be24(p + 17);
                }
            }
            if (want >= 42) {
                int shift = (p[40] & 0x03) << 3 | p[41] >> 5;
                clocks[clock_count++] = {serial, be32(p + 22), be32(p + 26), 0, shift};
            }
        }
        at = packet_at + body;
    }
    if (clock_count > 0) {
        read_duration(s, clocks, clock_count, probe);
    }
}
