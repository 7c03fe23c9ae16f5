// Files of sound alone: MP3 (an ID3 tag, or a frame's sync), FLAC, WAV by its
// format tag, and AAC in ADTS frames.
#include "media/probe_parts.h"

#include <string.h>

static void sound(Probe* probe, Container container, Codec codec, const char* codecs) {
    probe->container = container;
    Track* track = add_track(probe, TRACK_AUDIO);
    if (track) {
        track->codec = codec;
        strcpy(track->codecs, codecs);
    }
}

// An MP3's duration from its first frame at (4 header bytes at frame): the
// frame count of a Xing or Info header (or a VBRI one) where it has one,
// else the file's size at the frame's bit rate.
static void mp3_duration(ByteSource* s, uint64_t at, const uint8_t* frame, Probe* probe) {
    static const uint16_t KBITS_V1[] = {0,   32,  40,  48,  56,  64,  80, 96,
                                        112, 128, 160, 192, 224, 256, 320};
    static const uint16_t KBITS_V2[] = {0,  8,  16, 24,  32,  40,  48, 56,
                                        64, 80, 96, 112, 128, 144, 160};
    static const uint32_t RATES[] = {44100, 48000, 32000};
    int version = (frame[1] >> 3) & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    int bitrate_index = frame[2] >> 4;
    int rate_index = (frame[2] >> 2) & 3;
    if (version == 1 || rate_index == 3 || bitrate_index == 15) {
        return;
    }
    uint32_t rate = RATES[rate_index] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    uint32_t samples = version == 3 ? 1152 : 576;
    bool mono = (frame[3] >> 6) == 3;
    size_t side = version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    const uint8_t* x = bytes_at(s, at + 4 + side, 12);
    if (x && (is_fourcc(x, "Xing") || is_fourcc(x, "Info")) && (be32(x + 4) & 1)) {
        probe->duration_ms = duration_of((uint64_t)be32(x + 8) * samples, rate);
        return;
    }
    const uint8_t* v = bytes_at(s, at + 4 + 32, 18);
    if (v && is_fourcc(v, "VBRI")) {
        probe->duration_ms = duration_of((uint64_t)be32(v + 14) * samples, rate);
        return;
    }
    uint32_t kbits = (version == 3 ? KBITS_V1 : KBITS_V2)[bitrate_index];
    if (kbits > 0 && s->reader->size > at) {
        probe->duration_ms = duration_of((s->reader->size - at) * 8, (uint64_t)kbits * 1000);
    }
}

void probe_plain_audio(ByteSource* s, Probe* probe) {
    const uint8_t* p = bytes_at(s, 0, 12);
    if (!p) {
        return;
    }
    if (is_fourcc(p, "fLaC")) {
        sound(probe, CONTAINER_FLAC, CODEC_FLAC, "flac");
        // STREAMINFO, the first block: 20 bits of sample rate, then past the
        // channels and sample size 36 bits of total samples.
        const uint8_t* info = bytes_at(s, 4, 4 + 18);
        if (info && (info[0] & 0x7F) == 0) {
            const uint8_t* b = info + 4 + 10;
            uint64_t rate = (uint64_t)b[0] << 12 | (uint64_t)b[1] << 4 | b[2] >> 4;
            uint64_t samples = (uint64_t)(b[3] & 0x0F) << 32 | be32(b + 4);
            probe->duration_ms = samples ? duration_of(samples, rate) : -1;
        }
        return;
    }
    if (is_fourcc(p, "RIFF") && is_fourcc(p + 8, "WAVE")) {
        probe->container = CONTAINER_WAV;
        // The chunks after the header: "fmt ", then "data", whose size at the
        // format's byte rate is the duration.
        uint64_t size = s->reader->size;
        uint64_t byte_rate = 0;
        for (uint64_t at = 12; at + 10 <= size;) {
            const uint8_t* chunk = bytes_at(s, at, 8);
            if (!chunk) {
                return;
            }
            uint64_t length = le32(chunk + 4);
            if (is_fourcc(chunk, "data")) {
                probe->duration_ms = byte_rate ? duration_of(length, byte_rate) : -1;
                return;
            }
            chunk = is_fourcc(chunk, "fmt ") ? bytes_at(s, at, 20) : chunk;
            if (chunk && is_fourcc(chunk, "fmt ") && probe->count == 0) {
                byte_rate = le32(chunk + 16);
                uint16_t tag = le16(chunk + 8);
                Codec codec = tag == 0x0001 || tag == 0x0003 || tag == 0xFFFE ? CODEC_PCM
                              : tag == 0x0055                                 ? CODEC_MP3
                              : tag == 0x2000                                 ? CODEC_AC3
                              : tag == 0x2001                                 ? CODEC_DTS
                                                                              : CODEC_OTHER;
                sound(probe, CONTAINER_WAV, codec, codec == CODEC_PCM ? "1" : "");
            }
            at += 8 + length + (length & 1);
        }
        return;
    }
    // An ID3v2 tag ahead of the first frame: its size is four 7-bit bytes.
    uint64_t at = 0;
    bool tagged = memcmp(p, "ID3", 3) == 0;
    if (tagged) {
        at = 10 + ((uint64_t)(p[6] & 0x7F) << 21 | (uint64_t)(p[7] & 0x7F) << 14 |
                   (uint64_t)(p[8] & 0x7F) << 7 | (p[9] & 0x7F));
    }
    const uint8_t* frame = bytes_at(s, at, 4);
    if (!frame || frame[0] != 0xFF || (frame[1] & 0xE0) != 0xE0) {
        if (tagged) {
            sound(probe, CONTAINER_MP3, CODEC_MP3, "mp3"); // a tag and no frame we can see
        }
        return;
    }
    uint8_t layer = (frame[1] >> 1) & 3;
    if (layer == 0 && (frame[1] & 0xF6) == 0xF0) {
        // The profile is the audio object type less one.
        char codecs[] = "mp4a.40.2";
        codecs[8] = (char)('1' + ((frame[2] >> 6) & 3));
        sound(probe, CONTAINER_AAC, CODEC_AAC, codecs);
    } else if (layer == 1) {
        sound(probe, CONTAINER_MP3, CODEC_MP3, "mp3");
        mp3_duration(s, at, frame, probe);
    } else if (layer == 2) {
        sound(probe, CONTAINER_MP3, CODEC_MP2, "");
    }
}
