// Ogg: the first page of each logical stream, and its first packet's
// identification header (Vorbis, Opus, Theora with its picture size, FLAC).
#include "media/probe_parts.h"

#include <string.h>

// Lists the tracks of an Ogg file by looking only at the pages that open its logical streams. Each
// page's segment table gives the first packet's length and the page's end; the packet's opening
// bytes name the codec, and the end leads to the next page. The walk stops at the first page that
// does not begin a stream.
void probe_ogg(ByteSource* s, Probe* probe) {
    probe->container = CONTAINER_OGG;
    uint64_t at = 0;
    // The streams' first pages come first, one after the other (RFC 3533).
    for (int pages = 0; pages < (int)PROBE_TRACKS_MOST; pages++) {
        const uint8_t* page = bytes_at(s, at, 27);
        if (!page || !is_fourcc(page, "OggS") || !(page[5] & 0x02)) {
            return; // no page, or no longer a stream's first one
        }
        size_t segments = page[26];
        const uint8_t* table = bytes_at(s, at + 27, segments);
        if (!table) {
            return;
        }
        uint64_t body = 0;
        size_t first_packet = 0;
        bool first_done = false;
        // A packet goes on through segments of 255 and ends at the first shorter one: 255, 45 is a
        // packet of 300 bytes. body counts every segment, since it must reach the next page.
        for (size_t i = 0; i < segments; i++) {
            body += table[i];
            if (!first_done) {
                first_packet += table[i];
                first_done = table[i] < 255;
            }
        }
        uint64_t packet_at = at + 27 + segments;
        size_t want = first_packet < 32 ? first_packet : 32;
        // At least 8 bytes, because the OpusHead test compares 8 with no length check of its own.
        const uint8_t* p = want >= 8 ? bytes_at(s, packet_at, want) : nullptr;
        Track* track = nullptr;
        if (p && want >= 7 && memcmp(p, "\x01vorbis", 7) == 0) {
            track = add_track(probe, TRACK_AUDIO);
            if (track) {
                track->codec = CODEC_VORBIS;
                strcpy(track->codecs, "vorbis");
            }
        } else if (p && memcmp(p, "OpusHead", 8) == 0) {
            track = add_track(probe, TRACK_AUDIO);
            if (track) {
                track->codec = CODEC_OPUS;
                strcpy(track->codecs, "opus");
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
                // The height's last byte is p[19], so a shorter packet gives a track without a
                // size.
                if (want >= 20) {
                    track->width = be24(p + 14);
                    track->height = be24(p + 17);
                }
            }
        }
        at = packet_at + body;
    }
}
