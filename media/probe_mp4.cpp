// ISO base media files (MP4, QuickTime): the top-level boxes in order to the
// movie box, then each track's header, media header, handler and first
// sample entry with its codec configuration.
#include "media/probe_parts.h"

#include <stdio.h>
#include <string.h>

namespace {

// Reads a movie file's box tree by offsets and turns the tracks a player can show into entries of
// the Probe. probe_mp4 steps over top-level boxes to moov; walk_moov gathers what each trak says
// into a TrackBoxes, and add_mp4_track then makes the track and reads its first sample entry.
// Every walk moves by box_at, which bounds a child by its parent and counts against one shared
// budget, so probe_mp4 must reset visits first. Payloads are copied into small local buffers, and
// a box too short for a field leaves that field at its default.
struct Box {
    uint8_t type[4];
    uint64_t payload; // the first byte after the header
    uint64_t end;     // the first byte after the box
};

int visits;

// The box whose header starts at at, inside [at, limit); false when there is
// none there, or it runs past limit (a box never runs past its parent).
bool box_at(ByteSource* s, uint64_t at, uint64_t limit, Box* box) {
    // The count rises only where a header could fit. Once it passes the most, every later call
    // fails too, which ends all the nested walks.
    if (at >= limit || limit - at < 8 || ++visits > VISITS_MOST) {
        return false;
    }
    const uint8_t* p = bytes_at(s, at, 8);
    if (!p) {
        return false;
    }
    uint64_t size = be32(p);
    memcpy(box->type, p + 4, 4);
    uint64_t header = 8;
    if (size == 1) {
        const uint8_t* large = bytes_at(s, at + 8, 8);
        if (!large) {
            return false;
        }
        size = be64(large);
        header = 16;
    } else if (size == 0) {
        size = limit - at; // to the end of its parent
    }
    // A size smaller than its own header would put end before payload. Refusing it also means each
    // box moves a walk on by at least 8 bytes, so no loop stands still.
    if (size < header) {
        return false;
    }
    box->payload = at + header;
    box->end = at + size;
    // Compared by size and not by end, because at + size can wrap with a 64-bit size; a wrapped
    // end is refused or replaced here.
    if (size > limit - at) {
        // A box never runs past its parent; past the file's end, the file
        // was cut short: what it holds is read as far as it goes.
        if (limit != s->reader->size) {
            return false;
        }
        box->end = limit;
    }
    return true;
}

// The first child of the type inside [from, end), in *found.
bool find_child(ByteSource* s, uint64_t from, uint64_t end, const char* type, Box* found) {
    // found is also the cursor, so after a false return it may hold some other box.
    for (uint64_t at = from; box_at(s, at, end, found); at = found->end) {
        if (is_fourcc(found->type, type)) {
            return true;
        }
    }
    return false;
}

// Copies up to room bytes of the box's payload from offset skip; the count copied.
size_t payload_bytes(ByteSource* s, const Box& box, uint64_t skip, uint8_t* out, size_t room) {
    if (box.end - box.payload <= skip) {
        return 0;
    }
    uint64_t length = box.end - box.payload - skip;
    size_t want = length < room ? (size_t)length : room;
    const uint8_t* p = bytes_at(s, box.payload + skip, want);
    // All or nothing: the count is the smaller of room and the box's rest, or 0, so callers can
    // compare it with the size they need.
    if (!p) {
        return 0;
    }
    memcpy(out, p, want);
    return want;
}

// Reads an MPEG-4 descriptor's tag and length at p (n bytes left): the
// header's length, or 0 where it does not fit.
size_t descriptor(const uint8_t* p, size_t n, uint8_t* tag, size_t* length) {
    if (n < 2) {
        return 0;
    }
    *tag = p[0];
    *length = 0;
    // Seven bits of length a byte, the high bit set while more follow, four bytes at most: 0x80
    // 0x80 0x80 0x22 gives length 34 and a header of 5 with the tag.
    for (size_t i = 1; i < 5 && i < n; i++) {
        *length = *length << 7 | (p[i] & 0x7F);
        if (!(p[i] & 0x80)) {
            return i + 1;
        }
    }
    return 0;
}

// From an esds box: the object type, and for AAC its audio object type.
struct EsInfo {
    uint8_t object_type; // 0 where not found
    uint8_t audio_object_type;
};

EsInfo read_esds(ByteSource* s, const Box& esds) {
    EsInfo info = {0, 0};
    uint8_t b[256];
    size_t n = payload_bytes(s, esds, 4, b, sizeof b); // past version and flags
    uint8_t tag;
    size_t length;
    size_t at = descriptor(b, n, &tag, &length);
    if (at == 0 || tag != 0x03 || n - at < 3) {
        return info;
    }
    // The flags tell which optional fields stand before the next descriptor: 2 bytes for 0x80, a
    // length byte and that many characters for 0x40, 2 bytes for 0x20.
    uint8_t flags = b[at + 2];
    at += 3;
    if (flags & 0x80) {
        at += 2;
    }
    if ((flags & 0x40) && at < n) {
        at += 1 + b[at];
    }
    if (flags & 0x20) {
        at += 2;
    }
    if (at >= n) {
        return info;
    }
    size_t header = descriptor(b + at, n - at, &tag, &length);
    if (header == 0 || tag != 0x04 || n - at - header < 13) {
        return info;
    }
    at += header;
    info.object_type = b[at];
    at += 13;
    if (at < n && (header = descriptor(b + at, n - at, &tag, &length)) != 0 && tag == 0x05 &&
        n - at - header >= 1 && length >= 1) {
        const uint8_t* config = b + at + header;
        uint8_t aot = config[0] >> 3;
        // The type is the top five bits, so 0x12 gives 2; 31 is an escape to 32 plus the next six
        // bits, so 0xF9 0x40 gives 32 + 10 = 42.
        if (aot == 31 && n - at - header >= 2 && length >= 2) {
            aot = (uint8_t)(32 + ((config[0] & 0x07) << 3 | config[1] >> 5));
        }
        info.audio_object_type = aot;
    }
    return info;
}

// What a track's boxes said, gathered before its sample entry is read.
struct TrackBoxes {
    uint8_t handler[4];
    bool enabled;
    uint32_t width, height;
    char language[36];
    bool language_from_elng;
    bool has_stsd;
    // Only its position is kept: the handler decides how the entry is read, and hdlr may come
    // after minf.
    Box stsd;
    uint32_t samples; // from stsz; 0 where unknown
};

uint16_t mdhd_language(ByteSource* s, const Box& mdhd) {
    uint8_t b[34];
    size_t n = payload_bytes(s, mdhd, 0, b, sizeof b);
    // Version 1 has 64-bit times and duration, which moves the language from 20 to 32. The 0 for a
    // short box is dropped by read_language.
    size_t at = n >= 1 && b[0] == 1 ? 32 : 20;
    return n >= at + 2 ? be16(b + at) : 0;
}

void read_language(const uint16_t packed, TrackBoxes* t) {
    // A QuickTime Macintosh language code is below 0x400; a packed ISO 639-2
    // code has three letters a-z, each 5 bits above 0x60.
    if (packed < 0x400) {
        return;
    }
    // 0x15C7 splits into 5, 14 and 7 and gives "eng". 0x7FFF gives three 0x7F characters, which
    // the range check turns away.
    char letters[3] = {(char)(((packed >> 10) & 0x1F) + 0x60),
                       (char)(((packed >> 5) & 0x1F) + 0x60), (char)((packed & 0x1F) + 0x60)};
    for (char c : letters) {
        if (c < 'a' || c > 'z') {
            return;
        }
    }
    memcpy(t->language, letters, 3);
    t->language[3] = '\0';
}

void walk_stbl(ByteSource* s, const Box& stbl, TrackBoxes* t) {
    Box child;
    for (uint64_t at = stbl.payload; box_at(s, at, stbl.end, &child); at = child.end) {
        if (is_fourcc(child.type, "stsd")) {
            t->stsd = child;
            t->has_stsd = true;
        } else if (is_fourcc(child.type, "stsz")) {
            uint8_t b[12];
            if (payload_bytes(s, child, 0, b, sizeof b) == 12) {
                t->samples = be32(b + 8);
            }
        }
    }
}

void walk_mdia(ByteSource* s, const Box& mdia, TrackBoxes* t) {
    Box child;
    for (uint64_t at = mdia.payload; box_at(s, at, mdia.end, &child); at = child.end) {
        // elng wins in either order: it overwrites what mdhd gave, and its flag keeps a later mdhd
        // from replacing it.
        if (is_fourcc(child.type, "mdhd") && !t->language_from_elng) {
            read_language(mdhd_language(s, child), t);
        } else if (is_fourcc(child.type, "elng")) {
            uint8_t b[40];
            size_t n = payload_bytes(s, child, 4, b, sizeof b - 1);
            size_t length = strnlen((const char*)b, n);
            if (length > 0 && length < sizeof t->language) {
                memcpy(t->language, b, length);
                t->language[length] = '\0';
                t->language_from_elng = true;
            }
        } else if (is_fourcc(child.type, "hdlr")) {
            uint8_t b[12];
            if (payload_bytes(s, child, 0, b, sizeof b) == 12) {
                memcpy(t->handler, b + 8, 4);
            }
        } else if (is_fourcc(child.type, "minf")) {
            Box stbl;
            if (find_child(s, child.payload, child.end, "stbl", &stbl)) {
                walk_stbl(s, stbl, t);
            }
        }
    }
}

void read_tkhd(ByteSource* s, const Box& tkhd, TrackBoxes* t) {
    uint8_t b[96];
    size_t n = payload_bytes(s, tkhd, 0, b, sizeof b);
    if (n < 4) {
        return;
    }
    t->enabled = b[3] & 1;
    // Version 1 widens two times and the duration to 64 bits, 12 bytes in all, so the size moves
    // from 76 to 88.
    size_t at = b[0] == 1 ? 88 : 76;
    if (n >= at + 8) {
        // 16.16 fixed point, rounded: 0x02D58000 is 725.5 and gives 726. The 64-bit sum keeps a
        // value near the top from wrapping.
        t->width = (uint32_t)(((uint64_t)be32(b + at) + 0x8000) >> 16);
        t->height = (uint32_t)(((uint64_t)be32(b + at + 4) + 0x8000) >> 16);
    }
}

struct FourccCodec {
    const char* fourcc;
    Codec codec;
    const char* codecs; // "" where the entry's own word is no codecs string
};

// read_video_config replaces an empty string where it finds a configuration box it knows; mp4v
// stays CODEC_OTHER until its esds gives the object type.
const FourccCodec VIDEO_ENTRIES[] = {
    {"avc1", CODEC_H264, ""},   {"avc3", CODEC_H264, ""},  {"hvc1", CODEC_HEVC, ""},
    {"hev1", CODEC_HEVC, ""},   {"av01", CODEC_AV1, ""},   {"vp09", CODEC_VP9, ""},
    {"vp08", CODEC_VP8, "vp8"}, {"jpeg", CODEC_MJPEG, ""}, {"mjpa", CODEC_MJPEG, ""},
    {"mjpb", CODEC_MJPEG, ""},  {"png ", CODEC_PNG, ""},   {"mp4v", CODEC_OTHER, ""},
};
// mp4a covers several codecs, so read_audio_config settles it from the esds; the other rows are
// final.
const FourccCodec AUDIO_ENTRIES[] = {
    {"mp4a", CODEC_OTHER, ""},    {"ac-3", CODEC_AC3, "ac-3"},    {"ec-3", CODEC_EAC3, "ec-3"},
    {"Opus", CODEC_OPUS, "opus"}, {"fLaC", CODEC_FLAC, "flac"},   {"alac", CODEC_ALAC, "alac"},
    {"dtsc", CODEC_DTS, "dtsc"},  {"dtsh", CODEC_DTS, "dtsh"},    {"dtsl", CODEC_DTS, "dtsl"},
    {"dtse", CODEC_DTS, "dtse"},  {"mlpa", CODEC_TRUEHD, "mlpa"}, {"lpcm", CODEC_PCM, ""},
    {"sowt", CODEC_PCM, ""},      {"twos", CODEC_PCM, ""},        {"ipcm", CODEC_PCM, ""},
    {".mp3", CODEC_MP3, "mp3"},
};
const FourccCodec TEXT_ENTRIES[] = {
    {"tx3g", CODEC_TIMED_TEXT, ""},
    {"wvtt", CODEC_WEBVTT, "wvtt"},
    {"c608", CODEC_CEA608, ""},
    {"stpp", CODEC_TTML, "stpp"},
};

template <size_t N>
const FourccCodec* entry_of(const FourccCodec (&table)[N], const uint8_t* fourcc) {
    for (const FourccCodec& e : table) {
        if (is_fourcc(fourcc, e.fourcc)) {
            return &e;
        }
    }
    return nullptr;
}

// The codec and its codecs string from a video sample entry's configuration boxes.
void read_video_config(ByteSource* s, const Box& entry, Track* track) {
    Box child;
    for (uint64_t at = entry.payload + 78; box_at(s, at, entry.end, &child); at = child.end) {
        uint8_t c[16];
        size_t n = payload_bytes(s, child, 0, c, sizeof c);
        // Profile, compatibility and level in hex: 0x64 0x00 0x28 in avc1 gives avc1.640028. %.4s
        // bounds the read, since type has no terminator.
        if (is_fourcc(child.type, "avcC") && n >= 4) {
            snprintf(track->codecs, sizeof track->codecs, "%.4s.%02X%02X%02X",
                     (const char*)entry.type, c[1], c[2], c[3]);
        } else if (is_fourcc(child.type, "hvcC")) {
            hevc_codecs(c, n, entry.type, track->codecs, sizeof track->codecs);
        } else if (is_fourcc(child.type, "av1C") && n >= 3) {
            // c[1] packs profile and level, c[2] the tier and depth bits: 0x08 and 0x4C give
            // av01.0.08M.10.
            unsigned depth = (c[2] & 0x40) ? ((c[2] & 0x20) ? 12 : 10) : 8;
            snprintf(track->codecs, sizeof track->codecs, "av01.%u.%02u%c.%02u", c[1] >> 5,
                     c[1] & 0x1F, (c[2] & 0x80) ? 'H' : 'M', depth);
        } else if (is_fourcc(child.type, "vpcC") && n >= 7) {
            snprintf(track->codecs, sizeof track->codecs, "vp09.%02u.%02u.%02u", c[4], c[5],
                     c[6] >> 4);
        } else if (is_fourcc(child.type, "esds") && is_fourcc(entry.type, "mp4v")) {
            EsInfo es = read_esds(s, child);
            uint8_t ot = es.object_type;
            track->codec = ot == 0x20                 ? CODEC_MPEG4_PART2
                           : ot >= 0x60 && ot <= 0x65 ? CODEC_MPEG2_VIDEO
                           : ot == 0x6A               ? CODEC_MPEG1_VIDEO
                           : ot == 0x6C               ? CODEC_MJPEG
                                                      : CODEC_OTHER;
            if (ot) {
                snprintf(track->codecs, sizeof track->codecs, "mp4v.%02X", ot);
            }
        }
    }
}

// The codec and its codecs string from an audio sample entry: mp4a by its esds
// (in a QuickTime "wave" box too).
void read_audio_config(ByteSource* s, const Box& entry, Track* track) {
    uint8_t head[10];
    if (payload_bytes(s, entry, 0, head, sizeof head) != sizeof head) {
        return;
    }
    uint16_t version = be16(head + 8); // QuickTime's sound description version
    // Children start 28 bytes in, 44 for version 1 and 64 for version 2; a wrong start would take
    // sound fields for box headers.
    uint64_t children = entry.payload + 28 + (version == 1 ? 16 : version == 2 ? 36 : 0);
    Box esds;
    bool found = find_child(s, children, entry.end, "esds", &esds);
    Box wave;
    if (!found && find_child(s, children, entry.end, "wave", &wave)) {
        found = find_child(s, wave.payload, wave.end, "esds", &esds);
    }
    if (!found || !is_fourcc(entry.type, "mp4a")) {
        return;
    }
    EsInfo es = read_esds(s, esds);
    uint8_t ot = es.object_type;
    if (ot == 0x40) {
        track->codec = CODEC_AAC;
        // With no audio object type the format has no conversion and the extra argument is
        // ignored, giving mp4a.40; type 2 gives mp4a.40.2.
        snprintf(track->codecs, sizeof track->codecs,
                 es.audio_object_type ? "mp4a.40.%u" : "mp4a.40", es.audio_object_type);
    } else if (ot >= 0x66 && ot <= 0x68) {
        track->codec = CODEC_AAC;
    } else if (ot == 0x69 || ot == 0x6B) {
        track->codec = CODEC_MP3;
    } else if (ot == 0xA5) {
        track->codec = CODEC_AC3;
    } else if (ot == 0xA6) {
        track->codec = CODEC_EAC3;
    } else if (ot == 0xA9) {
        track->codec = CODEC_DTS;
    } else if (ot == 0xAD) {
        track->codec = CODEC_OPUS;
    }
    // 0x40 has written its longer string above, and 0 means none was found. A value with no branch
    // above still gets a string.
    if (ot && ot != 0x40) {
        snprintf(track->codecs, sizeof track->codecs, "mp4a.%02X", ot);
    }
}

void add_mp4_track(ByteSource* s, Probe* probe, const TrackBoxes& t) {
    TrackKind kind;
    if (is_fourcc(t.handler, "vide")) {
        kind = TRACK_VIDEO;
    } else if (is_fourcc(t.handler, "soun")) {
        kind = TRACK_AUDIO;
    } else if (is_fourcc(t.handler, "subt") || is_fourcc(t.handler, "text") ||
               is_fourcc(t.handler, "sbtl") || is_fourcc(t.handler, "clcp")) {
        kind = TRACK_SUBTITLES;
    } else {
        return; // hints, timecodes, chapters: no track a player shows
    }
    // Added before the sample entry is read, so a track with no usable stsd is still listed with
    // its language and size.
    Track* track = add_track(probe, kind);
    if (!track) {
        return;
    }
    track->is_default = t.enabled;
    set_language(track, (const uint8_t*)t.language, strlen(t.language));
    if (kind == TRACK_VIDEO) {
        track->width = t.width;
        track->height = t.height;
    }
    Box entry;
    // Version, flags and the entry count take 8 bytes. The count is not consulted: an empty stsd
    // leaves no room for a box, so box_at fails.
    if (!t.has_stsd || !box_at(s, t.stsd.payload + 8, t.stsd.end, &entry)) {
        return;
    }
    set_other(track, entry.type, 4);
    const FourccCodec* known = kind == TRACK_VIDEO   ? entry_of(VIDEO_ENTRIES, entry.type)
                               : kind == TRACK_AUDIO ? entry_of(AUDIO_ENTRIES, entry.type)
                                                     : entry_of(TEXT_ENTRIES, entry.type);
    if (known) {
        track->codec = known->codec;
        snprintf(track->codecs, sizeof track->codecs, "%s", known->codecs);
    }
    if (kind == TRACK_VIDEO) {
        read_video_config(s, entry, track);
        // Tested after read_video_config, which can turn mp4v into CODEC_MJPEG. A samples value of
        // 0 means unknown and does not make a cover.
        track->cover = (track->codec == CODEC_MJPEG || track->codec == CODEC_PNG) && t.samples == 1;
    } else if (kind == TRACK_AUDIO) {
        read_audio_config(s, entry, track);
    }
}

// The movie's duration from its mvhd: version 0 holds a 32-bit timescale and
// duration after two 32-bit times, version 1 after two 64-bit ones. A
// fragmented file's mvhd says 0: its length is not known there.
void read_mvhd(ByteSource* s, const Box& mvhd, Probe* probe) {
    uint8_t b[32];
    size_t n = payload_bytes(s, mvhd, 0, b, sizeof b);
    if (n >= 32 && b[0] == 1) {
        probe->duration_ms = duration_of(be64(b + 24), be32(b + 20));
    } else if (n >= 20 && b[0] == 0) {
        uint32_t count = be32(b + 16);
        probe->duration_ms = count == 0xFFFFFFFF ? -1 : duration_of(count, be32(b + 12));
    }
    if (probe->duration_ms == 0) {
        probe->duration_ms = -1;
    }
}

void walk_moov(ByteSource* s, const Box& moov, Probe* probe) {
    Box trak;
    for (uint64_t at = moov.payload; box_at(s, at, moov.end, &trak); at = trak.end) {
        if (is_fourcc(trak.type, "mvhd")) {
            read_mvhd(s, trak, probe);
        }
        if (!is_fourcc(trak.type, "trak")) {
            continue;
        }
        TrackBoxes t;
        memset(&t, 0, sizeof t);
        t.enabled = true;
        Box child;
        for (uint64_t c = trak.payload; box_at(s, c, trak.end, &child); c = child.end) {
            if (is_fourcc(child.type, "tkhd")) {
                read_tkhd(s, child, &t);
            } else if (is_fourcc(child.type, "mdia")) {
                walk_mdia(s, child, &t);
            }
        }
        add_mp4_track(s, probe, t);
    }
}

} // namespace

void probe_mp4(ByteSource* s, Probe* probe) {
    visits = 0;
    uint64_t size = s->reader->size;
    Box box;
    bool first = true;
    for (uint64_t at = 0; box_at(s, at, size, &box); at = box.end) {
        if (first) {
            // QuickTime unless a leading ftyp names another major brand: old movie files have no
            // ftyp at all.
            probe->container = CONTAINER_QUICKTIME;
            uint8_t brand[4];
            if (is_fourcc(box.type, "ftyp") && payload_bytes(s, box, 0, brand, 4) == 4 &&
                !is_fourcc(brand, "qt  ")) {
                probe->container = CONTAINER_MP4;
            }
            first = false;
        }
        if (is_fourcc(box.type, "moov")) {
            walk_moov(s, box, probe);
            // A large mdat ahead of moov was passed by its size alone; nothing after the first
            // moov is looked at.
            return;
        }
    }
}
