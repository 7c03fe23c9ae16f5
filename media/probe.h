// What a media file holds: its container and its tracks, read from the
// headers alone. Pure: the bytes come through a reader the caller gives, and
// a plain record comes back. The bytes are the user's and may be anything: a
// truncated or hostile file gives CONTAINER_UNKNOWN or the tracks found so
// far, in a bounded number of bounded reads.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The most tracks kept of one file; later ones are passed over.
const size_t PROBE_TRACKS_MOST = 16;
// The most reads, and the most bytes one read asks for.
const int PROBE_READS_MOST = 64;
const size_t PROBE_READ_MOST = (size_t)64 << 10;

enum Container {
    CONTAINER_UNKNOWN,
    CONTAINER_MP4,
    CONTAINER_QUICKTIME,
    CONTAINER_MATROSKA,
    CONTAINER_WEBM,
    CONTAINER_AVI,
    CONTAINER_OGG,
    CONTAINER_MPEG_TS,
    CONTAINER_MP3,
    CONTAINER_FLAC,
    CONTAINER_WAV,
    CONTAINER_AAC
};

enum TrackKind { TRACK_VIDEO, TRACK_AUDIO, TRACK_SUBTITLES };

// The codecs the probe names; CODEC_OTHER keeps the format's own word.
enum Codec {
    CODEC_OTHER,
    // video
    CODEC_H264,
    CODEC_HEVC,
    CODEC_AV1,
    CODEC_VP9,
    CODEC_VP8,
    CODEC_THEORA,
    CODEC_MPEG4_PART2,
    CODEC_MPEG2_VIDEO,
    CODEC_MPEG1_VIDEO,
    CODEC_MJPEG,
    CODEC_PNG,
    // audio
    CODEC_AAC,
    CODEC_MP3,
    CODEC_MP2,
    CODEC_OPUS,
    CODEC_VORBIS,
    CODEC_FLAC,
    CODEC_AC3,
    CODEC_EAC3,
    CODEC_DTS,
    CODEC_TRUEHD,
    CODEC_ALAC,
    CODEC_PCM,
    // subtitles
    CODEC_SRT,
    CODEC_WEBVTT,
    CODEC_ASS,
    CODEC_PGS,
    CODEC_VOBSUB,
    CODEC_DVB_SUBTITLES,
    CODEC_TIMED_TEXT,
    CODEC_CEA608,
    CODEC_TTML
};

struct Track {
    TrackKind kind;
    Codec codec;
    char other[24];    // CODEC_OTHER: the format's word for it (a fourcc, a codec ID)
    char codecs[48];   // the RFC 6381 codecs string, or "" where unknown
    char language[36]; // ISO 639-2 or BCP 47, or "" for none ("und" counts as none)
    bool is_default;
    bool cover;     // a still picture (cover art), not the film
    uint32_t width; // video: the display size, 0 where unknown
    uint32_t height;
    char name[64];   // the track's own name (Matroska's Name, UTF-8), or ""
    uint64_t number; // the container's number for it (Matroska's TrackNumber), 0 where none
    // Matroska: its blocks are compressed or encrypted (zlib and the like)
    // and cannot be read as they are; or each starts with the bytes stripped
    // from it, strip_length of them in strip.
    bool compressed;
    uint8_t strip_length;
    uint8_t strip[8];
};

struct Probe {
    Container container;
    Track tracks[PROBE_TRACKS_MOST];
    size_t count;
    int64_t duration_ms; // how long the file plays, or -1 where its headers do not say
    int64_t start_ms;    // the time of its first frame (a transport stream's first PTS), else 0
};

// A duration as people write it: H:MM:SS from an hour on, else M:SS (to the
// nearest second). Its length.
size_t duration_text(int64_t ms, char* out, size_t room);

// The duration in ms of count units of which scale make a second, or -1 where
// scale is 0 or the figure is past any real file's.
int64_t duration_of(uint64_t count, uint64_t scale);

// Reads up to len bytes at offset into buf: the count read (0 at the end), or -1.
typedef long (*ProbeRead)(void* context, uint64_t offset, char* buf, size_t len);

struct ProbeReader {
    ProbeRead read;
    void* context;
    uint64_t size; // the file's size
};

// Probes the file. Uses one static window of PROBE_READ_MOST bytes: one probe at a time.
void probe_media(const ProbeReader& reader, Probe* probe);

// The plain names: "H.264", "AAC", …; "video", "audio", "subtitles"; "MP4", …
const char* codec_name(const Track& track);
const char* kind_name(TrackKind kind);
const char* container_name(Container container);

// Subtitles as text (SRT, ASS, WebVTT, timed text), which a converter can
// write as WebVTT; subtitles as pictures (PGS, VobSub, DVB), which it cannot.
bool codec_is_text(Codec codec);
bool codec_is_pictures(Codec codec);
