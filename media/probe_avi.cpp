// AVI: each stream list's header (video, audio or text) and format: the
// compression of a BITMAPINFOHEADER, the format tag of a WAVEFORMATEX.
#include "media/probe_parts.h"

#include <string.h>

namespace {

// Chunk headers looked at during one probe, over all nesting levels. Once it passes VISITS_MOST
// every chunk_at fails, which ends all the loops; probe_avi must reset it first.
int visits;

// Positions are absolute offsets in the file. end takes in the padding byte, so it is where the
// next chunk starts.
struct Chunk {
    uint8_t id[4];
    uint8_t list_type[4]; // for a LIST
    uint64_t payload;     // for a LIST: after its type
    uint64_t end;
};

// Reads the chunk header at at, inside a parent that ends at limit. False means there is nothing
// more to walk, whether by end, failure or the visit limit, and callers treat these alike.
bool chunk_at(ByteSource* s, uint64_t at, uint64_t limit, Chunk* c) {
    // at is compared with limit first, so that limit - at cannot wrap.
    if (at >= limit || limit - at < 8 || ++visits > VISITS_MOST) {
        return false;
    }
    const uint8_t* p = bytes_at(s, at, limit - at >= 12 ? 12 : 8);
    if (!p) {
        return false;
    }
    memcpy(c->id, p, 4);
    uint64_t size = le32(p + 4);
    bool list = is_fourcc(p, "LIST") || is_fourcc(p, "RIFF");
    if (list && limit - at >= 12) {
        memcpy(c->list_type, p + 8, 4);
    } else {
        memset(c->list_type, 0, 4);
    }
    if ((size > limit - at - 8 && limit != s->reader->size) || (list && size < 4)) {
        return false; // runs past its parent (past the file's end: the file was cut short)
    }
    c->payload = at + 8 + (list ? 4 : 0);
    // A chunk at 100 with size 5 ends at 100 + 8 + 5 + 1 = 114. Where the data or its padding runs
    // past limit, the end is limit itself, so a walk never leaves the parent.
    c->end =
        size + (size & 1) > limit - at - 8 ? limit : at + 8 + size + (size & 1); // even lengths
    // Fails for a list too near the limit to hold its type, whose payload would start past its
    // end.
    return c->payload <= c->end;
}

struct FourccCodec {
    const char* fourcc;
    Codec codec;
};

// Matching is by exact bytes, hence the entries in both cases. A fourcc not listed leaves the
// track CODEC_OTHER, shown by the word set_other kept.
const FourccCodec VIDEO_FOURCCS[] = {
    {"XVID", CODEC_MPEG4_PART2}, {"xvid", CODEC_MPEG4_PART2}, {"DIVX", CODEC_MPEG4_PART2},
    {"divx", CODEC_MPEG4_PART2}, {"DX50", CODEC_MPEG4_PART2}, {"FMP4", CODEC_MPEG4_PART2},
    {"MP4V", CODEC_MPEG4_PART2}, {"mp4v", CODEC_MPEG4_PART2}, {"H264", CODEC_H264},
    {"h264", CODEC_H264},        {"X264", CODEC_H264},        {"x264", CODEC_H264},
    {"AVC1", CODEC_H264},        {"avc1", CODEC_H264},        {"HEVC", CODEC_HEVC},
    {"H265", CODEC_HEVC},        {"hev1", CODEC_HEVC},        {"MJPG", CODEC_MJPEG},
    {"mjpg", CODEC_MJPEG},       {"mpg2", CODEC_MPEG2_VIDEO}, {"MPG2", CODEC_MPEG2_VIDEO},
    {"mpg1", CODEC_MPEG1_VIDEO}, {"VP80", CODEC_VP8},         {"VP90", CODEC_VP9},
    {"AV01", CODEC_AV1},
};

// A tag not listed leaves CODEC_OTHER with no word kept, which codec_name shows as "unknown".
const struct {
    uint16_t tag;
    Codec codec;
} AUDIO_TAGS[] = {
    {0x0001, CODEC_PCM},  {0x0003, CODEC_PCM},    {0x0050, CODEC_MP2}, {0x0055, CODEC_MP3},
    {0x00FF, CODEC_AAC},  {0x1610, CODEC_AAC},    {0x2000, CODEC_AC3}, {0x2001, CODEC_DTS},
    {0xF1AC, CODEC_FLAC}, {0x566F, CODEC_VORBIS},
};

// Adds at most one track for each strh it accepts. The strh must come before its strf, since the
// format is read according to the track's kind; a strf with no track yet is passed over.
void read_stream(ByteSource* s, const Chunk& strl, Probe* probe) {
    uint8_t type[4] = {0, 0, 0, 0};
    Chunk c;
    Track* track = nullptr;
    for (uint64_t at = strl.payload; chunk_at(s, at, strl.end, &c); at = c.end) {
        if (is_fourcc(c.id, "strh") && c.end - c.payload >= 8) {
            const uint8_t* p = bytes_at(s, c.payload, 8);
            if (!p) {
                return;
            }
            memcpy(type, p, 4);
            TrackKind kind = is_fourcc(type, "vids")   ? TRACK_VIDEO
                             : is_fourcc(type, "auds") ? TRACK_AUDIO
                                                       : TRACK_SUBTITLES;
            // A stream that is not video, audio or text ends the list here, before a track slot is
            // used.
            if (kind == TRACK_SUBTITLES && !is_fourcc(type, "txts")) {
                return;
            }
            track = add_track(probe, kind);
            if (!track) {
                return;
            }
        } else if (is_fourcc(c.id, "strf") && track && track->kind == TRACK_VIDEO &&
                   c.end - c.payload >= 20) {
            const uint8_t* p = bytes_at(s, c.payload, 20);
            if (!p) {
                return;
            }
            int32_t height = (int32_t)le32(p + 8);
            track->width = le32(p + 4);
            // A negative height marks rows stored top-down, so -480 gives 480. Widening to 64 bits
            // before the sign changes keeps the lowest 32-bit value from overflowing.
            track->height = (uint32_t)(height < 0 ? -(int64_t)height : height);
            set_other(track, p + 16, 4);
            for (const FourccCodec& known : VIDEO_FOURCCS) {
                if (is_fourcc(p + 16, known.fourcc)) {
                    track->codec = known.codec;
                }
            }
        } else if (is_fourcc(c.id, "strf") && track && track->kind == TRACK_AUDIO &&
                   c.end - c.payload >= 2) {
            const uint8_t* p = bytes_at(s, c.payload, 2);
            if (!p) {
                return;
            }
            uint16_t tag = le16(p);
            for (const auto& known : AUDIO_TAGS) {
                if (known.tag == tag) {
                    track->codec = known.codec;
                }
            }
        }
    }
}

} // namespace

void probe_avi(ByteSource* s, Probe* probe) {
    visits = 0;
    Chunk riff;
    if (!chunk_at(s, 0, s->reader->size, &riff)) {
        return;
    }
    probe->container = CONTAINER_AVI;
    Chunk hdrl;
    // Walks to the first hdrl list and returns after it, so the chunks that follow, the film's
    // data among them, cost no visits.
    for (uint64_t at = riff.payload; chunk_at(s, at, riff.end, &hdrl); at = hdrl.end) {
        if (!is_fourcc(hdrl.id, "LIST") || !is_fourcc(hdrl.list_type, "hdrl")) {
            continue;
        }
        // The main header's microseconds a frame and frame count; past 1 GiB
        // (OpenDML) the count of the first RIFF alone, and dmlh the whole.
        uint32_t frame_us = 0;
        // 64 bits wide so that the product with frame_us, two 32-bit values, cannot overflow. 1500
        // frames of 40,000 microseconds make 60,000,000, which over 1,000,000 is 60 seconds.
        uint64_t frames = 0;
        Chunk strl;
        for (uint64_t c = hdrl.payload; chunk_at(s, c, hdrl.end, &strl); c = strl.end) {
            if (is_fourcc(strl.id, "LIST") && is_fourcc(strl.list_type, "strl")) {
                read_stream(s, strl, probe);
            } else if (is_fourcc(strl.id, "avih") && strl.end - strl.payload >= 20) {
                const uint8_t* p = bytes_at(s, strl.payload, 20);
                frame_us = p ? le32(p) : 0;
                frames = p ? le32(p + 16) : 0;
            } else if (is_fourcc(strl.id, "LIST") && is_fourcc(strl.list_type, "odml")) {
                Chunk dmlh;
                for (uint64_t d = strl.payload; chunk_at(s, d, strl.end, &dmlh); d = dmlh.end) {
                    const uint8_t* p = is_fourcc(dmlh.id, "dmlh") && dmlh.end - dmlh.payload >= 4
                                           ? bytes_at(s, dmlh.payload, 4)
                                           : nullptr;
                    // The larger count wins, so a dmlh that is missing, unreadable or 0 leaves the
                    // main header's count in place.
                    frames = p && le32(p) > frames ? le32(p) : frames;
                }
            }
        }
        if (frame_us > 0 && frames > 0) {
            probe->duration_ms = duration_of(frames * frame_us, 1000000);
        }
        return;
    }
}
