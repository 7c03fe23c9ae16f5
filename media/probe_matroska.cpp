// Matroska and WebM: the EBML header's DocType, then the segment's
// elements in order to Tracks (by the SeekHead where the tracks come after
// the clusters), and each TrackEntry's type, codec, language, name, default
// flag and picture size.
#include "media/ebml.h"
#include "media/probe_parts.h"

#include <stdio.h>
#include <string.h>

namespace {

// codecs is "" where the table has no fixed string; for some of those codecs read_track_entry
// builds one from the track's private data.
struct CodecId {
    const char* id; // a prefix where it ends in "*"
    Codec codec;
    const char* codecs;
};

const CodecId CODEC_IDS[] = {
    {"V_MPEG4/ISO/AVC", CODEC_H264, ""},
    {"V_MPEGH/ISO/HEVC", CODEC_HEVC, ""},
    {"V_VP8", CODEC_VP8, "vp8"},
    {"V_VP9", CODEC_VP9, ""},
    {"V_AV1", CODEC_AV1, ""},
    {"V_THEORA", CODEC_THEORA, "theora"},
    {"V_MPEG4/ISO/*", CODEC_MPEG4_PART2, ""},
    {"V_MPEG2", CODEC_MPEG2_VIDEO, ""},
    {"V_MPEG1", CODEC_MPEG1_VIDEO, ""},
    {"V_MJPEG", CODEC_MJPEG, ""},
    {"A_AAC*", CODEC_AAC, ""},
    {"A_AC3", CODEC_AC3, "ac-3"},
    {"A_EAC3", CODEC_EAC3, "ec-3"},
    {"A_DTS*", CODEC_DTS, ""},
    {"A_TRUEHD", CODEC_TRUEHD, ""},
    {"A_OPUS", CODEC_OPUS, "opus"},
    {"A_VORBIS", CODEC_VORBIS, "vorbis"},
    {"A_FLAC", CODEC_FLAC, "flac"},
    {"A_MPEG/L3", CODEC_MP3, "mp3"},
    {"A_MPEG/L2", CODEC_MP2, ""},
    {"A_PCM/*", CODEC_PCM, ""},
    {"A_ALAC", CODEC_ALAC, "alac"},
    {"S_TEXT/UTF8", CODEC_SRT, ""},
    {"S_TEXT/WEBVTT", CODEC_WEBVTT, ""},
    {"S_TEXT/ASS", CODEC_ASS, ""},
    {"S_TEXT/SSA", CODEC_ASS, ""},
    {"S_ASS", CODEC_ASS, ""},
    {"S_SSA", CODEC_ASS, ""},
    {"S_HDMV/PGS", CODEC_PGS, ""},
    {"S_VOBSUB", CODEC_VOBSUB, ""},
    {"S_DVBSUB", CODEC_DVB_SUBTITLES, ""},
};

// A "*" entry compares only what stands before the star: "A_AAC*" takes both "A_AAC" and
// "A_AAC/MPEG4/LC". Null leaves the track CODEC_OTHER.
const CodecId* codec_of(const char* id) {
    for (const CodecId& known : CODEC_IDS) {
        size_t length = strlen(known.id);
        bool prefix = known.id[length - 1] == '*';
        if (prefix ? strncmp(id, known.id, length - 1) == 0 : strcmp(id, known.id) == 0) {
            return &known;
        }
    }
    return nullptr;
}

// A track's ContentEncodings: header stripping keeps its bytes; any other
// compression, or encryption, leaves the track compressed.
void read_encodings(ByteSource* s, const Element& encodings, Track* track) {
    Element encoding;
    // As in the other walks here, an element of unknown size ends the loop, since its end does not
    // say where the next sibling starts.
    for (uint64_t at = encodings.payload;
         element_at(s, at, encodings.end, &encoding) && !encoding.unknown_size; at = encoding.end) {
        if (encoding.id != 0x6240) {
            continue;
        }
        Element e;
        for (uint64_t c = encoding.payload; element_at(s, c, encoding.end, &e) && !e.unknown_size;
             c = e.end) {
            if (e.id == 0x5035) {
                track->compressed = true; // ContentEncryption
            }
            if (e.id != 0x5034) {
                continue;
            }
            uint64_t algorithm = 0; // zlib where it says nothing
            Element part;
            // Payload and end both 0 give a length of 0 below where the settings are absent.
            Element settings = {0, 0, 0, false};
            for (uint64_t p = e.payload; element_at(s, p, e.end, &part) && !part.unknown_size;
                 p = part.end) {
                if (part.id == 0x4254) {
                    algorithm = uint_of(s, part);
                } else if (part.id == 0x4255) {
                    settings = part;
                }
            }
            uint64_t length = settings.end - settings.payload;
            const uint8_t* bytes = length && length <= sizeof track->strip
                                       ? bytes_at(s, settings.payload, length)
                                       : nullptr;
            // A track has room for one run of stripped bytes, 8 at most. A longer run, one that
            // cannot be read, or a second after a first that was not empty marks the track
            // compressed instead. The flag is never cleared, so one such encoding settles it for
            // the track.
            if (algorithm == 3 && (bytes || length == 0) && track->strip_length == 0) {
                // The stand-by pointer keeps memcpy from being given null when there are no bytes
                // to copy.
                memcpy(track->strip, bytes ? bytes : (const uint8_t*)"", (size_t)length);
                track->strip_length = (uint8_t)length;
            } else {
                track->compressed = true;
            }
        }
    }
}

// One TrackEntry's elements.
void read_track_entry(ByteSource* s, const Element& entry, Probe* probe) {
    // Values gather in locals first, because elements may come in any order and the track's type
    // decides whether a slot is taken at all. Each starts at what holds when its element is
    // absent.
    uint64_t type = 0;
    char codec_id[64] = "";
    char language[36] = "eng"; // the format's default
    char bcp47[36] = "";
    bool is_default = true;
    uint32_t pixel_w = 0, pixel_h = 0, display_w = 0, display_h = 0;
    uint64_t display_unit = 0;
    uint64_t number = 0;
    char name[64] = "";
    // An id of 0 means none was seen. The element is only noted during the walk and read once
    // there is a track to write to.
    Element encodings = {0, 0, 0, false};
    // Only the start of the private data is kept: 16 bytes cover the 13 that hevc_codecs needs and
    // five VP9 features of 3 bytes.
    uint8_t private_data[16];
    size_t private_length = 0;
    Element e;
    for (uint64_t at = entry.payload; element_at(s, at, entry.end, &e) && !e.unknown_size;
         at = e.end) {
        switch (e.id) {
        case 0x83:
            type = uint_of(s, e);
            break;
        case 0x86:
            string_of(s, e, codec_id, sizeof codec_id);
            break;
        case 0x22B59C:
            string_of(s, e, language, sizeof language);
            break;
        case 0x22B59D:
            string_of(s, e, bcp47, sizeof bcp47);
            break;
        case 0x88:
            is_default = uint_of(s, e) != 0;
            break;
        case 0xD7:
            number = uint_of(s, e);
            break;
        case 0x536E:
            string_of(s, e, name, sizeof name);
            break;
        case 0x6D80:
            encodings = e;
            break;
        case 0x63A2: {
            uint64_t length = e.end - e.payload;
            private_length = length < sizeof private_data ? (size_t)length : sizeof private_data;
            const uint8_t* p = private_length ? bytes_at(s, e.payload, private_length) : nullptr;
            if (p) {
                // Copied out because the reads that follow share one window.
                memcpy(private_data, p, private_length);
            } else {
                private_length = 0;
            }
            break;
        }
        case 0xE0: {
            Element v;
            for (uint64_t c = e.payload; element_at(s, c, e.end, &v) && !v.unknown_size;
                 c = v.end) {
                uint32_t value = (uint32_t)uint_of(s, v);
                if (v.id == 0xB0)
                    pixel_w = value;
                if (v.id == 0xBA)
                    pixel_h = value;
                if (v.id == 0x54B0)
                    display_w = value;
                if (v.id == 0x54BA)
                    display_h = value;
                if (v.id == 0x54B2)
                    display_unit = value;
            }
            break;
        }
        }
    }
    TrackKind kind = type == 1 ? TRACK_VIDEO : type == 2 ? TRACK_AUDIO : TRACK_SUBTITLES;
    // A missing type is 0 and is dropped here with the other kinds, before add_track, so that they
    // use up no slot.
    if (type != 1 && type != 2 && type != 0x11) {
        return;
    }
    Track* track = add_track(probe, kind);
    if (!track) {
        return;
    }
    track->is_default = is_default;
    track->number = number;
    set_name(track, name);
    if (encodings.id) {
        read_encodings(s, encodings, track);
    }
    // The BCP 47 tag wins over the older language code. With neither, the track counts as "eng",
    // while an explicit "und" becomes "" in set_language.
    const char* lang = bcp47[0] ? bcp47 : language;
    set_language(track, (const uint8_t*)lang, strlen(lang));
    // Kept even for a known codec, though codec_name reads it only for CODEC_OTHER.
    set_other(track, (const uint8_t*)codec_id, strlen(codec_id));
    const CodecId* known = codec_of(codec_id);
    if (known) {
        track->codec = known->codec;
        // The table's string goes in first; the cases below replace it where the private data says
        // more, and otherwise it stands.
        snprintf(track->codecs, sizeof track->codecs, "%s", known->codecs);
    }
    // The top five bits of the first byte are the audio object type: 0x12 >> 3 is 2, giving
    // mp4a.40.2.
    if (track->codec == CODEC_AAC && private_length >= 1) {
        snprintf(track->codecs, sizeof track->codecs, "mp4a.40.%u", private_data[0] >> 3);
    } else if (track->codec == CODEC_H264 && private_length >= 4) {
        // Profile, constraint flags and level follow the version byte: 01 64 00 28 gives
        // avc1.640028.
        snprintf(track->codecs, sizeof track->codecs, "avc1.%02X%02X%02X", private_data[1],
                 private_data[2], private_data[3]);
    } else if (track->codec == CODEC_AV1 && private_length >= 3) {
        // The second byte holds the profile in 3 bits and the level in 5; the third holds the
        // tier, then the two depth flags. Bytes 0x08 and 0x40 give profile 0, level 8, main tier
        // and 10 bits: av01.0.08M.10. The 12-bit flag counts only when the high-depth flag is set.
        unsigned depth = (private_data[2] & 0x40) ? ((private_data[2] & 0x20) ? 12 : 10) : 8;
        snprintf(track->codecs, sizeof track->codecs, "av01.%u.%02u%c.%02u", private_data[1] >> 5,
                 private_data[1] & 0x1F, (private_data[2] & 0x80) ? 'H' : 'M', depth);
    }
    if (track->codec == CODEC_HEVC) {
        // Data under 13 bytes leaves the string "", as hevc_codecs checks the length itself.
        hevc_codecs(private_data, private_length, (const uint8_t*)"hvc1", track->codecs,
                    sizeof track->codecs);
    }
    if (track->codec == CODEC_VP9 && private_length >= 3) {
        // Its features, each an ID, a length of 1 and a value: 1 profile, 2 level, 3 bit depth.
        int features[4] = {-1, -1, -1, -1};
        // Each value goes to the slot of its ID, so order does not matter; slot 0 is unused and -1
        // means not seen. The bytes 1 1 0, 2 1 31, 3 1 8 give vp09.00.31.08. Unless all three are
        // there, no string is written.
        for (size_t i = 0; i + 2 < private_length; i += 3) {
            if (private_data[i] >= 1 && private_data[i] <= 3 && private_data[i + 1] == 1) {
                features[private_data[i]] = private_data[i + 2];
            }
        }
        if (features[1] >= 0 && features[2] >= 0 && features[3] >= 0) {
            snprintf(track->codecs, sizeof track->codecs, "vp09.%02d.%02d.%02d", features[1],
                     features[2], features[3]);
        }
    }
    if (kind == TRACK_VIDEO) {
        // The display size counts only in pixels and with both sides given; in another unit it may
        // be a mere ratio. Pixels of 720x576 with a display size of 1024x576 give 1024x576.
        bool in_pixels = display_unit == 0 && display_w && display_h;
        track->width = in_pixels ? display_w : pixel_w;
        track->height = in_pixels ? display_h : pixel_h;
        // Motion JPEG video is taken for cover art whatever its length or size.
        track->cover = track->codec == CODEC_MJPEG;
    }
}

void read_tracks(ByteSource* s, const Element& tracks, Probe* probe) {
    Element e;
    for (uint64_t at = tracks.payload; element_at(s, at, tracks.end, &e) && !e.unknown_size;
         at = e.end) {
        if (e.id == 0xAE) {
            read_track_entry(s, e, probe);
        }
    }
}

// The Tracks position a SeekHead names, relative to the segment's data; 0 for none.
uint64_t tracks_position(ByteSource* s, const Element& seek_head) {
    Element seek;
    for (uint64_t at = seek_head.payload;
         element_at(s, at, seek_head.end, &seek) && !seek.unknown_size; at = seek.end) {
        if (seek.id != 0x4DBB) {
            continue;
        }
        // Declared inside the loop so that an ID from one entry cannot pair with a position from
        // another. The two may come in either order, so they are judged after the entry is walked.
        uint64_t id = 0;
        uint64_t position = 0;
        bool has_position = false;
        Element part;
        for (uint64_t c = seek.payload; element_at(s, c, seek.end, &part) && !part.unknown_size;
             c = part.end) {
            if (part.id == 0x53AB) {
                id = uint_of(s, part);
            } else if (part.id == 0x53AC) {
                position = uint_of(s, part);
                has_position = true;
            }
        }
        if (id == 0x1654AE6B && has_position) {
            return position;
        }
    }
    return 0;
}

// A float element's value (4 or 8 bytes, big-endian IEEE 754), or -1.
double float_of(ByteSource* s, const Element& e) {
    // Any length but 4 or 8 gives -1, which read_info then drops as not positive.
    uint64_t length = e.end - e.payload;
    const uint8_t* p =
        length == 4 || length == 8 ? bytes_at(s, e.payload, (size_t)length) : nullptr;
    if (!p) {
        return -1;
    }
    uint64_t bits = 0;
    for (uint64_t i = 0; i < length; i++) {
        // Built up by shifts, so the result does not depend on the machine's byte order.
        bits = bits << 8 | p[i];
    }
    if (length == 4) {
        // Narrowed before the copy: the first four bytes of the 64-bit value would be the wrong
        // half on a big-endian machine. 3F 80 00 00 comes out as 1.0.
        uint32_t narrow = (uint32_t)bits;
        float value;
        memcpy(&value, &narrow, sizeof value);
        return value;
    }
    double value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

// The Segment's Info: its Duration, in units of TimecodeScale nanoseconds (a
// million unless it says otherwise).
void read_info(ByteSource* s, const Element& info, Probe* probe, uint64_t* timecode_scale) {
    // Both values are gathered before any sum, as Duration may come ahead of its scale. The scale
    // goes back to the caller even without a Duration, because last_cluster_time needs it.
    uint64_t scale = 1000000;
    double duration = -1;
    Element e;
    for (uint64_t at = info.payload; element_at(s, at, info.end, &e) && !e.unknown_size;
         at = e.end) {
        if (e.id == 0x2AD7B1) {
            scale = uint_of(s, e);
        } else if (e.id == 0x4489) {
            duration = float_of(s, e);
        }
    }
    // NaN fails every comparison; a million hours is past any real file.
    if (duration > 0 && duration * (double)scale / 1e6 < 3.6e12 && scale > 0) {
        // Nanoseconds to milliseconds, to the nearest: 3001 units of 500,000 ns are 1500.5 ms,
        // kept as 1501.
        probe->duration_ms = (int64_t)(duration * (double)scale / 1e6 + 0.5);
    }
    *timecode_scale = scale;
}

// Where Info gives no Duration (a live recording): the last cluster's
// Timecode, from one read of the file's last window.
void last_cluster_time(ByteSource* s, uint64_t scale, Probe* probe) {
    // A last cluster that starts before the window is not found, and the duration then stays as it
    // was.
    uint64_t size = s->reader->size;
    uint64_t from = size > PROBE_READ_MOST ? size - PROBE_READ_MOST : 0;
    size_t got = 0;
    const uint8_t* tail = bytes_upto(s, from, (size_t)(size - from), &got);
    // Searches backwards, so the last cluster is met first, starting 4 bytes from the end so that
    // be32 stays inside what was read. The index is unsigned and "at >= 0" would always hold, so
    // the loop is left by the test for 0 at its foot.
    for (size_t at = got >= 4 ? got - 4 : 0; tail && got >= 4; at--) {
        Element cluster;
        Element child;
        // The four bytes can also occur by chance in frame data, so they must parse as an element
        // as well.
        if (be32(tail + at) == 0x1F43B675 && element_at(s, from + at, size, &cluster)) {
            // Its Timecode comes first, but for a CRC-32 ahead of it.
            uint64_t c = cluster.payload;
            for (int i = 0; i < 2 && element_at(s, c, cluster.end, &child); i++, c = child.end) {
                uint64_t units = child.id == 0xE7 ? uint_of(s, child) : 0;
                if (units > 0 && scale > 0 && units < (uint64_t)1 << 52) {
                    // This is the time at which the last cluster starts, so the real end lies a
                    // little later. 90,000 units at the usual scale of 1,000,000 give 90,000 ms.
                    probe->duration_ms = (int64_t)((double)units * (double)scale / 1e6);
                }
            }
            return;
        }
        if (at == 0) {
            return;
        }
    }
}

} // namespace

// The container is set as soon as the DocType is known, so a file damaged further on still reports
// it, with whatever tracks were found.
void probe_matroska(ByteSource* s, Probe* probe) {
    s->visits = 0;
    uint64_t size = s->reader->size;
    Element header;
    // The header needs a known size, because the segment is looked for right at its end.
    if (!element_at(s, 0, size, &header) || header.unknown_size) {
        return;
    }
    Element e;
    char doc_type[16] = "";
    for (uint64_t at = header.payload; element_at(s, at, header.end, &e) && !e.unknown_size;
         at = e.end) {
        if (e.id == 0x4282) {
            string_of(s, e, doc_type, sizeof doc_type);
        }
    }
    if (strcmp(doc_type, "webm") == 0) {
        probe->container = CONTAINER_WEBM;
    } else if (strcmp(doc_type, "matroska") == 0) {
        probe->container = CONTAINER_MATROSKA;
    } else {
        return;
    }
    Element segment;
    if (!element_at(s, header.end, size, &segment) || segment.id != 0x18538067) {
        return;
    }
    uint64_t seek_tracks = 0;
    uint64_t scale = 1000000;
    // A segment of unknown size, as a live recording writes, is accepted here, unlike the elements
    // inside it.
    for (uint64_t at = segment.payload; element_at(s, at, segment.end, &e); at = e.end) {
        if (e.id == 0x1549A966 && !e.unknown_size) {
            read_info(s, e, probe, &scale);
        }
        if (e.id == 0x1654AE6B) {
            read_tracks(s, e, probe);
            // Reads from the file's end only if no Info ahead of the tracks gave a duration; scale
            // is that Info's, or the default.
            if (probe->duration_ms < 0) {
                last_cluster_time(s, scale, probe);
            }
            return;
        }
        // Only the first SeekHead that names a position counts; 0 stands for none.
        if (e.id == 0x114D9B74 && !e.unknown_size && !seek_tracks) {
            seek_tracks = tracks_position(s, e);
        }
        if (e.id == 0x1F43B675 || e.unknown_size) {
            break; // the clusters: the tracks, if anywhere, are where the SeekHead says
        }
    }
    // The position comes from the file, so it must lie within the segment, which also keeps the
    // sum from wrapping, and a Tracks element must really be there. An index that no longer fits
    // the file yields no tracks.
    if (seek_tracks && seek_tracks < segment.end - segment.payload &&
        element_at(s, segment.payload + seek_tracks, segment.end, &e) && e.id == 0x1654AE6B) {
        read_tracks(s, e, probe);
    }
}
