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

void probe_plain_audio(ByteSource* s, Probe* probe) {
    const uint8_t* p = bytes_at(s, 0, 12);
    if (!p) {
        return;
    }
    if (is_fourcc(p, "fLaC")) {
        sound(probe, CONTAINER_FLAC, CODEC_FLAC, "flac");
        return;
    }
    if (is_fourcc(p, "RIFF") && is_fourcc(p + 8, "WAVE")) {
        probe->container = CONTAINER_WAV;
        // The chunks after the header, to "fmt ".
        uint64_t size = s->reader->size;
        for (uint64_t at = 12; at + 10 <= size;) {
            const uint8_t* chunk = bytes_at(s, at, 10);
            if (!chunk) {
                return;
            }
            uint64_t length = le32(chunk + 4);
            if (is_fourcc(chunk, "fmt ")) {
                uint16_t tag = le16(chunk + 8);
                Codec codec = tag == 0x0001 || tag == 0x0003 || tag == 0xFFFE ? CODEC_PCM
                              : tag == 0x0055                                 ? CODEC_MP3
                              : tag == 0x2000                                 ? CODEC_AC3
                              : tag == 0x2001                                 ? CODEC_DTS
                                                                              : CODEC_OTHER;
                sound(probe, CONTAINER_WAV, codec, codec == CODEC_PCM ? "1" : "");
                return;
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
    } else if (layer == 2) {
        sound(probe, CONTAINER_MP3, CODEC_MP2, "");
    }
}
