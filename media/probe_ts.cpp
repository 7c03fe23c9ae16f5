// MPEG transport streams (188-byte packets, or 192 with the M2TS time code
// ahead of each): the program association table, then the first program's
// map with its streams' types and descriptors.
#include "media/probe_parts.h"

#include <string.h>

namespace {

// The packet layout at the start of the file: its length and where the sync byte
// stands in it, or 0 where the bytes are no transport stream.
size_t packet_length(ByteSource* s, size_t* sync) {
    static const size_t LENGTHS[] = {188, 192};
    for (size_t length : LENGTHS) {
        size_t offset = length == 192 ? 4 : 0;
        bool all = true;
        for (int i = 0; i < 3 && all; i++) {
            const uint8_t* p = bytes_at(s, (uint64_t)i * length + offset, 1);
            all = p && *p == 0x47;
        }
        if (all) {
            *sync = offset;
            return length;
        }
    }
    return 0;
}

// A section's bytes from a packet that starts one (payload unit start), past
// its pointer field; its length there, or 0.
size_t section_in(const uint8_t* packet, const uint8_t** section) {
    if (!(packet[1] & 0x40)) {
        return 0;
    }
    size_t at = 4;
    uint8_t adaptation = (packet[3] >> 4) & 3;
    if (adaptation == 2) {
        return 0;
    }
    if (adaptation == 3) {
        at += 1 + packet[4];
    }
    if (at >= 188) {
        return 0;
    }
    at += 1 + packet[at]; // the pointer field
    if (at >= 188) {
        return 0;
    }
    *section = packet + at;
    return 188 - at;
}

// The stream types a player shows, by their number in the program map. Type
// 0x06 (private data) is told by its descriptors instead.
struct StreamType {
    uint8_t type;
    TrackKind kind;
    Codec codec;
};
const StreamType STREAM_TYPES[] = {
    {0x01, TRACK_VIDEO, CODEC_MPEG1_VIDEO}, {0x02, TRACK_VIDEO, CODEC_MPEG2_VIDEO},
    {0x10, TRACK_VIDEO, CODEC_MPEG4_PART2}, {0x1B, TRACK_VIDEO, CODEC_H264},
    {0x24, TRACK_VIDEO, CODEC_HEVC},        {0x03, TRACK_AUDIO, CODEC_MP2},
    {0x04, TRACK_AUDIO, CODEC_MP2},         {0x0F, TRACK_AUDIO, CODEC_AAC},
    {0x11, TRACK_AUDIO, CODEC_AAC},         {0x81, TRACK_AUDIO, CODEC_AC3},
    {0x87, TRACK_AUDIO, CODEC_EAC3},        {0x82, TRACK_AUDIO, CODEC_DTS},
    {0x85, TRACK_AUDIO, CODEC_DTS},         {0x86, TRACK_AUDIO, CODEC_DTS},
    {0x83, TRACK_AUDIO, CODEC_TRUEHD},      {0x80, TRACK_AUDIO, CODEC_PCM},
    {0x90, TRACK_SUBTITLES, CODEC_PGS},
};

void add_stream(Probe* probe, uint8_t type, const uint8_t* info, size_t info_length) {
    TrackKind kind = TRACK_AUDIO;
    Codec codec = CODEC_OTHER;
    const char* language = "";
    size_t language_length = 0;
    Codec from_descriptor = CODEC_OTHER;
    for (size_t at = 0; at + 2 <= info_length && at + 2 + info[at + 1] <= info_length;
         at += 2 + info[at + 1]) {
        uint8_t tag = info[at];
        uint8_t length = info[at + 1];
        if (tag == 0x0A && length >= 3) {
            language = (const char*)info + at + 2;
            language_length = 3;
        } else if (tag == 0x6A || tag == 0x81) {
            from_descriptor = CODEC_AC3;
        } else if (tag == 0x7A || tag == 0xCC) {
            from_descriptor = CODEC_EAC3;
        } else if (tag == 0x7B) {
            from_descriptor = CODEC_DTS;
        } else if (tag == 0x59) {
            from_descriptor = CODEC_OTHER, kind = TRACK_SUBTITLES;
        }
    }
    if (type == 0x06) {
        if (kind != TRACK_SUBTITLES && from_descriptor == CODEC_OTHER) {
            return; // private data with nothing that says what it is
        }
        codec = from_descriptor;
    } else {
        const StreamType* known = nullptr;
        for (const StreamType& t : STREAM_TYPES) {
            if (t.type == type) {
                known = &t;
                break;
            }
        }
        if (!known) {
            return; // not a stream a player shows
        }
        // An audio type keeps the kind its descriptors gave (subtitles, for
        // a subtitling descriptor).
        if (known->kind != TRACK_AUDIO) {
            kind = known->kind;
        }
        codec = known->codec;
    }
    Track* track = add_track(probe, kind);
    if (track) {
        track->codec = codec;
        set_language(track, (const uint8_t*)language, language_length);
    }
}

// The streams of a program map section (sec bytes at p).
void read_pmt(const uint8_t* p, size_t n, Probe* probe) {
    if (n < 12 || p[0] != 0x02) {
        return;
    }
    size_t length = (size_t)((p[1] & 0x0F) << 8 | p[2]) + 3;
    size_t end = (length < n ? length : n) >= 4 ? (length < n ? length : n) - 4 : 0; // less the CRC
    size_t info = (size_t)((p[10] & 0x0F) << 8 | p[11]);
    for (size_t at = 12 + info; at + 5 <= end;) {
        uint8_t type = p[at];
        size_t es_info = (size_t)((p[at + 3] & 0x0F) << 8 | p[at + 4]);
        if (at + 5 + es_info > end) {
            return;
        }
        add_stream(probe, type, p + at + 5, es_info);
        at += 5 + es_info;
    }
}

// The PTS of a packet that starts a PES packet with one, in 90 kHz units, or -1.
int64_t pts_in(const uint8_t* packet) {
    if (!(packet[1] & 0x40) || !(packet[3] & 0x10)) {
        return -1;
    }
    size_t at = 4 + ((packet[3] & 0x20) ? 1 + (size_t)packet[4] : 0);
    if (at + 14 > 188) {
        return -1;
    }
    const uint8_t* p = packet + at;
    if (p[0] != 0 || p[1] != 0 || p[2] != 1 || p[3] < 0xBC || !(p[7] & 0x80)) {
        return -1;
    }
    const uint8_t* t = p + 9;
    return (int64_t)(t[0] >> 1 & 7) << 30 | (int64_t)t[1] << 22 | (int64_t)(t[2] >> 1) << 15 |
           (int64_t)t[3] << 7 | t[4] >> 1;
}

// The first and the last PTS: from the packets of the first window, and
// from those of one read at the file's end.
void read_times(ByteSource* s, size_t sync, size_t length, Probe* probe) {
    uint64_t size = s->reader->size;
    int64_t first = -1;
    for (uint64_t at = sync; at + 188 <= size && at < PROBE_READ_MOST - 188; at += length) {
        const uint8_t* packet = bytes_at(s, at, 188);
        int64_t pts = packet && packet[0] == 0x47 ? pts_in(packet) : -1;
        if (pts >= 0 && (first < 0 || pts < first)) {
            first = pts;
        }
    }
    uint64_t count = size > sync ? (size - sync) / length : 0;
    uint64_t tail = (PROBE_READ_MOST - 188) / length;
    int64_t last = -1;
    for (uint64_t i = count > tail ? count - tail : 0; i < count; i++) {
        const uint8_t* packet = bytes_at(s, sync + i * length, 188);
        int64_t pts = packet && packet[0] == 0x47 ? pts_in(packet) : -1;
        last = pts > last ? pts : last;
    }
    if (first >= 0) {
        probe->start_ms = first / 90;
    }
    if (first >= 0 && last > first) {
        probe->duration_ms = (last - first) / 90;
    }
}

} // namespace

void probe_ts(ByteSource* s, Probe* probe) {
    size_t sync = 0;
    size_t length = packet_length(s, &sync);
    if (!length) {
        return;
    }
    probe->container = CONTAINER_MPEG_TS;
    int pmt_pid = -1;
    uint64_t size = s->reader->size;
    // The tables come early: look through the first window's packets, a
    // few thousand at most.
    for (uint64_t at = sync; at + 188 <= size && at < (uint64_t)PROBE_READ_MOST * 8; at += length) {
        const uint8_t* packet = bytes_at(s, at, 188);
        if (!packet || packet[0] != 0x47) {
            return;
        }
        int pid = (packet[1] & 0x1F) << 8 | packet[2];
        const uint8_t* section;
        size_t n = section_in(packet, &section);
        if (n == 0) {
            continue;
        }
        if (pid == 0 && pmt_pid < 0 && n >= 12 && section[0] == 0x00) {
            // The first program other than the network's (number 0).
            size_t table_end = (size_t)((section[1] & 0x0F) << 8 | section[2]) + 3;
            table_end =
                (table_end < n ? table_end : n) >= 4 ? (table_end < n ? table_end : n) - 4 : 0;
            for (size_t p = 8; p + 4 <= table_end; p += 4) {
                if (be16(section + p) != 0) {
                    pmt_pid = (section[p + 2] & 0x1F) << 8 | section[p + 3];
                    break;
                }
            }
        } else if (pid == pmt_pid) {
            read_pmt(section, n, probe);
            read_times(s, sync, length, probe);
            return;
        }
    }
}
