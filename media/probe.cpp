/*
 * Tells a media file's container from its first 16 bytes and passes it to that container's probe,
 * which fills the caller's Probe. probe_media resets the record and starts the one static
 * ByteSource before any probe runs, so two probes must not overlap. The container probes take
 * slots from add_track and fill them through set_other, set_name, set_language and hevc_codecs,
 * which keep text within its field. The functions at the end turn the finished record into words
 * and group the subtitle codecs.
 */
#include "media/probe.h"

#include "media/probe_parts.h"
#include "media/utf8_text.h"

#include <stdio.h>
#include <string.h>

// Null once the table is full, so callers must check. The slot is zeroed here because probe_media
// resets only the count: texts start as "" and sizes as 0.
Track* add_track(Probe* probe, TrackKind kind) {
    if (probe->count == PROBE_TRACKS_MOST) {
        return nullptr;
    }
    Track* track = &probe->tracks[probe->count++];
    memset(track, 0, sizeof *track);
    track->kind = kind;
    track->codec = CODEC_OTHER;
    track->is_default = true;
    return track;
}

// Keeps printable ASCII without spaces and drops the rest, so "mp3 " becomes "mp3". At most 23
// characters fit ahead of the NUL.
void set_other(Track* track, const uint8_t* word, size_t length) {
    size_t n = 0;
    for (size_t i = 0; i < length && n + 1 < sizeof track->other; i++) {
        if (word[i] >= 0x21 && word[i] <= 0x7E) {
            track->other[n++] = (char)word[i];
        }
    }
    track->other[n] = '\0';
}

void set_name(Track* track, const char* name) {
    const unsigned char* p = (const unsigned char*)name;
    size_t left = strlen(name);
    size_t n = 0;
    while (left > 0) {
        size_t length = utf8_sequence(p, left);
        bool control = length == 1 && (*p < 0x20 || *p == 0x7F);
        // C2 80 to C2 9F encode U+0080 to U+009F, the C1 controls.
        bool c1 = length == 2 && p[0] == 0xC2 && p[1] < 0xA0;
        if (length == 0 || control || c1) {
            length = length ? length : 1; // passed over
        } else if (n + length < sizeof track->name) {
            memcpy(track->name + n, p, length);
            n += length;
        } else {
            // Stops at the first character that does not fit, so none is split and no later,
            // shorter one is joined on after a gap.
            break;
        }
        p += length;
        left -= length;
    }
    track->name[n] = '\0';
}

// All or nothing: the field is cleared first, and a code that is too long or has an odd character
// leaves it "" rather than cut.
void set_language(Track* track, const uint8_t* code, size_t length) {
    track->language[0] = '\0';
    if (length == 0 || length >= sizeof track->language ||
        (length == 3 && memcmp(code, "und", 3) == 0)) {
        return;
    }
    for (size_t i = 0; i < length; i++) {
        uint8_t c = code[i];
        bool fits = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    (c == '-' && i > 0);
        if (!fits) {
            return;
        }
    }
    memcpy(track->language, code, length);
    track->language[length] = '\0';
}

// The hvcC record as its codecs string: hvc1.1.6.L93.B0 and the like.
void hevc_codecs(const uint8_t* c, size_t n, const uint8_t* fourcc, char* out, size_t room) {
    // The level in c[12] is the last byte needed; a shorter record leaves out as it was.
    if (n < 13) {
        return;
    }
    static const char* const SPACES[] = {"", "A", "B", "C"};
    uint8_t space = c[1] >> 6;
    bool high_tier = c[1] & 0x20;
    uint8_t profile = c[1] & 0x1F;
    uint32_t compatible = be32(c + 2);
    // The string wants the 32 compatibility flags in reverse bit order: 0x60000000 becomes 6.
    uint32_t reversed = 0;
    for (int i = 0; i < 32; i++) {
        reversed |= ((compatible >> i) & 1) << (31 - i);
    }
    int at = snprintf(out, room, "%.4s.%s%u.%X.%c%u", (const char*)fourcc, SPACES[space], profile,
                      reversed, high_tier ? 'H' : 'L', c[12]);
    int last = 5; // the constraint bytes, trailing zero bytes left out
    while (last >= 0 && c[6 + last] == 0) {
        last--;
    }
    // snprintf returns the length it wanted, so at can pass room; the test then ends the loop
    // before room - at wraps. Bytes B0 00 00 00 00 00 leave last at 0 and add just ".B0".
    for (int i = 0; i <= last && at > 0 && (size_t)at < room; i++) {
        at += snprintf(out + at, room - (size_t)at, ".%X", c[6 + i]);
    }
}

// A source over the reader, shared by the probes one after the other.
static ByteSource source;

size_t duration_text(int64_t ms, char* out, size_t room) {
    // Rounding comes before the choice of form, so 3,599,500 ms is 3600 seconds and shows as
    // 1:00:00.
    int64_t seconds = ms < 0 ? 0 : (ms + 500) / 1000; // to the nearest second
    int n = seconds >= 3600 ? snprintf(out, room, "%lld:%02lld:%02lld", (long long)(seconds / 3600),
                                       (long long)(seconds / 60 % 60), (long long)(seconds % 60))
                            : snprintf(out, room, "%lld:%02lld", (long long)(seconds / 60),
                                       (long long)(seconds % 60));
    // Text that was cut short counts as length 0.
    return n > 0 && (size_t)n < room ? (size_t)n : 0;
}

int64_t duration_of(uint64_t count, uint64_t scale) {
    // Past a million hours, or a scale that makes none: no real file's.
    const uint64_t MOST_MS = (uint64_t)1000 * 3600 * 1000000;
    if (scale == 0 || scale > ((uint64_t)1 << 40) || count / scale > MOST_MS / 1000) {
        return -1;
    }
    // Whole seconds and the remainder are scaled apart so that count * 1000 cannot overflow. For
    // 135,000 units at 90,000 a second: 1000 + 45,000 * 1000 / 90,000 = 1500 ms.
    return (int64_t)(count / scale * 1000 + count % scale * 1000 / scale);
}

void probe_media(const ProbeReader& reader, Probe* probe) {
    probe->container = CONTAINER_UNKNOWN;
    probe->count = 0;
    probe->duration_ms = -1;
    probe->start_ms = 0;
    source_start(&source, &reader);
    size_t got = 0;
    const uint8_t* head = bytes_upto(&source, 0, 16, &got);
    if (!head) {
        return;
    }
    if (got >= 4 && be32(head) == 0x1A45DFA3) {
        probe_matroska(&source, probe);
    } else if (got >= 12 && is_fourcc(head, "RIFF") && is_fourcc(head + 8, "AVI ")) {
        probe_avi(&source, probe);
    } else if (got >= 4 && is_fourcc(head, "OggS")) {
        probe_ogg(&source, probe);
    } else if (got >= 8 && (is_fourcc(head + 4, "ftyp") || is_fourcc(head + 4, "moov") ||
                            is_fourcc(head + 4, "mdat") || is_fourcc(head + 4, "wide") ||
                            is_fourcc(head + 4, "free") || is_fourcc(head + 4, "skip"))) {
        probe_mp4(&source, probe);
    } else {
        // No signature matched, or a RIFF file is not AVI, as with WAV. Plain audio gets its turn
        // only if this probe leaves the container unknown.
        probe_ts(&source, probe);
        if (probe->container == CONTAINER_UNKNOWN) {
            probe_plain_audio(&source, probe);
        }
    }
}

// For CODEC_OTHER the result can point into the track itself, so it lasts only as long as the
// track.
const char* codec_name(const Track& track) {
    static const char* const NAMES[] = {
        nullptr,         "H.264",  "HEVC",       "AV1",         "VP9",    "VP8",    "Theora",
        "MPEG-4 Part 2", "MPEG-2", "MPEG-1",     "Motion JPEG", "PNG",    "AAC",    "MP3",
        "MP2",           "Opus",   "Vorbis",     "FLAC",        "AC-3",   "E-AC-3", "DTS",
        "TrueHD",        "ALAC",   "PCM",        "SRT",         "WebVTT", "ASS",    "PGS",
        "VobSub",        "DVB",    "timed text", "CEA-608",     "TTML"};
    // This checks the count alone; the names must be kept in the order of the enum by hand.
    static_assert(sizeof NAMES / sizeof NAMES[0] == CODEC_TTML + 1, "a name for each codec");
    if (track.codec == CODEC_OTHER) {
        return track.other[0] ? track.other : "unknown";
    }
    return NAMES[track.codec];
}

const char* kind_name(TrackKind kind) {
    return kind == TRACK_VIDEO ? "video" : kind == TRACK_AUDIO ? "audio" : "subtitles";
}

const char* container_name(Container container) {
    static const char* const NAMES[] = {"unknown", "MP4",  "QuickTime", "Matroska",
                                        "WebM",    "AVI",  "Ogg",       "MPEG-TS",
                                        "MP3",     "FLAC", "WAV",       "AAC"};
    static_assert(sizeof NAMES / sizeof NAMES[0] == CONTAINER_AAC + 1, "a name for each");
    return NAMES[container];
}

// CEA-608 and TTML are in neither this group nor the pictures, so false here does not mean true
// there.
bool codec_is_text(Codec codec) {
    return codec == CODEC_SRT || codec == CODEC_ASS || codec == CODEC_WEBVTT ||
           codec == CODEC_TIMED_TEXT;
}

bool codec_is_pictures(Codec codec) {
    return codec == CODEC_PGS || codec == CODEC_VOBSUB || codec == CODEC_DVB_SUBTITLES;
}
