// The probe: real headers made by ffmpeg and cut to what the probe reads
// (the fuzz target's seed corpus), then hostile ones made by hand.
#include "media/probe.h"
#include "memory_file.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Bytes in memory as a file; reads counts what the probe asked for.
Probe probe_bytes(const std::string& bytes, uint64_t size = 0, int* reads = nullptr) {
    Memory m = {&bytes, size ? size : bytes.size(), 0, 0};
    ProbeReader reader = {read_memory, &m, m.size};
    Probe probe;
    probe_media(reader, &probe);
    if (reads) {
        *reads = m.reads;
    }
    return probe;
}

// The probe's findings in one line: the container, then each track.
std::string described(const Probe& p) {
    std::string text = container_name(p.container);
    for (size_t i = 0; i < p.count; i++) {
        const Track& t = p.tracks[i];
        char line[256];
        snprintf(line, sizeof line, " | %s %s%s%s%s%s%s", codec_name(t), kind_name(t.kind),
                 t.width ? (" " + std::to_string(t.width) + "x" + std::to_string(t.height)).c_str()
                         : "",
                 t.language[0] ? (" (" + std::string(t.language) + ")").c_str() : "",
                 t.codecs[0] ? (" " + std::string(t.codecs)).c_str() : "",
                 t.is_default ? "" : " not-default", t.cover ? " cover" : "");
        text += line;
    }
    return text;
}

std::string corpus(const char* name) {
    std::ifstream in(std::string(PROBE_CORPUS) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Probe, RealHeaders) {
    // Each made from one second of ffmpeg's lavfi sources, V = testsrc2=size=320x240:rate=10
    // and A = sine=frequency=440, cut to the bytes the probe needs (rounded up to 512).
    // duration_ms: what the headers say (the original clips are 1 s; ffprobe
    // gives the same to the ms, but for the cut files whose end is gone: a
    // transport stream's and an Ogg's last time stands there), start_ms: the
    // first frame's time.
    const struct {
        const char* file;
        const char* found;
        int64_t duration_ms;
        int64_t start_ms;
    } cases[] = {
        // -c:v libx264 -c:a aac -metadata:s:a:0 language=eng -movflags +faststart
        {"h264_aac.mp4", "MP4 | H.264 video 320x240 avc1.64000C | AAC audio (eng) mp4a.40.2", 1000,
         0},
        // -c:v libx264 -c:a aac -movflags +faststart (.mov)
        {"h264_aac.mov", "QuickTime | H.264 video 320x240 avc1.64000C | AAC audio mp4a.40.2", 1000,
         0},
        // -c:v libx265 -tag:v hvc1 -c:a aac -movflags +faststart
        {"hevc_aac.mp4", "MP4 | HEVC video 320x240 hvc1.1.6.L60.90 | AAC audio mp4a.40.2", 1000, 0},
        // -c:v libx264 -c:a ac3 -movflags +faststart
        {"h264_ac3.mp4", "MP4 | H.264 video 320x240 avc1.64000C | AC-3 audio ac-3", 1005, 0},
        // -c:v libaom-av1 -cpu-used 8 -c:a libopus -movflags +faststart
        {"av1_opus.mp4", "MP4 | AV1 video 320x240 av01.0.00M.08 | Opus audio opus", 1000, 0},
        // with s.srt: -c:s mov_text -metadata:s:s:0 language=spa -movflags +faststart
        {"h264_aac_text.mp4",
         "MP4 | H.264 video 320x240 avc1.64000C | AAC audio mp4a.40.2 | "
         "timed text subtitles (spa)",
         1000, 0},
        // -c:v libx264 -c:a aac -metadata:s:a:0 language=fre (.mkv; ffmpeg writes "und"
        // for the video and no default flags)
        {"h264_aac.mkv",
         "Matroska | H.264 video 320x240 avc1.64000C not-default | AAC audio (fre) "
         "mp4a.40.2 not-default",
         1023, 0},
        // with s.srt: -c:s srt -metadata:s:s:0 language=ger -disposition:s:0 default
        {"h264_aac_srt.mkv",
         "Matroska | H.264 video 320x240 avc1.64000C not-default | AAC audio "
         "mp4a.40.2 not-default | SRT subtitles (ger)",
         1023, 0},
        // -c:v libx264 -c:a ac3 (.mkv)
        {"h264_ac3.mkv",
         "Matroska | H.264 video 320x240 avc1.64000C not-default | AC-3 audio ac-3 "
         "not-default",
         1010, 0},
        // -c:v libx264 -c:a aac -live 1 -f matroska, written to a pipe: the
        // Segment of unknown size, as a live recording leaves it
        {"h264_aac_live.mkv",
         "Matroska | H.264 video 320x240 avc1.64000C not-default | AAC audio "
         "mp4a.40.2 not-default",
         -1, 0},
        // -c:v libx265 -c:a aac (.mkv)
        {"hevc_aac.mkv",
         "Matroska | HEVC video 320x240 hvc1.1.6.L60.90 not-default | AAC audio "
         "mp4a.40.2 not-default",
         1023, 0},
        // -c:v libvpx-vp9 -c:a libopus (.webm)
        {"vp9_opus.webm", "WebM | VP9 video 320x240 not-default | Opus audio opus not-default",
         1008, 0},
        // -c:v libtheora -c:a libvorbis (.ogv)
        {"theora_vorbis.ogv", "Ogg | Theora video 320x240 theora | Vorbis audio vorbis", -1, 0},
        // -c:v libxvid -c:a libmp3lame (.avi)
        {"xvid_mp3.avi", "AVI | MPEG-4 Part 2 video 320x240 | MP3 audio", 1100, 0},
        // -c:v libx264 -c:a aac (.ts)
        {"h264_aac.ts", "MPEG-TS | H.264 video | AAC audio", -1, 1600},
        // -c:v mpeg2video -c:a mp2 (.ts)
        {"mpeg2_mp2.ts", "MPEG-TS | MPEG-2 video | MP2 audio", -1, 1500},
        // A alone: -c:a libmp3lame, -c:a flac, PCM in .wav, -c:a aac -f adts, -c:a libopus
        {"a.mp3", "MP3 | MP3 audio mp3", 1044, 0},
        {"a.flac", "FLAC | FLAC audio flac", 1000, 0},
        {"a.wav", "WAV | PCM audio 1", 1000, 0},
        {"a.aac", "AAC | AAC audio mp4a.40.2", -1, 0},
        {"a.opus", "Ogg | Opus audio opus", 993, 0},
    };
    for (const auto& c : cases) {
        std::string bytes = corpus(c.file);
        ASSERT_FALSE(bytes.empty()) << c.file;
        Probe probe = probe_bytes(bytes);
        EXPECT_EQ(described(probe), c.found) << c.file;
        EXPECT_EQ(probe.duration_ms, c.duration_ms) << c.file;
        EXPECT_EQ(probe.start_ms, c.start_ms) << c.file;
    }
}

TEST(Probe, EveryCutOfAHeaderEndsCleanly) {
    // A truncated file gives the tracks found so far, never more than the whole.
    for (const char* file :
         {"h264_aac.mp4", "h264_aac_srt.mkv", "xvid_mp3.avi", "theora_vorbis.ogv", "h264_aac.ts"}) {
        std::string bytes = corpus(file);
        size_t whole = probe_bytes(bytes).count;
        for (size_t n = 0; n < bytes.size(); n++) {
            Probe p = probe_bytes(bytes.substr(0, n));
            EXPECT_LE(p.count, whole) << file << " cut at " << n;
        }
    }
}

std::string be32(uint32_t v) {
    return std::string{(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v};
}
std::string be64(uint64_t v) {
    return be32((uint32_t)(v >> 32)) + be32((uint32_t)v);
}
std::string box(const char* type, const std::string& payload) {
    return be32((uint32_t)(8 + payload.size())) + type + payload;
}

// The movie of h264_aac.mp4, to place elsewhere.
std::string movie_box() {
    std::string bytes = corpus("h264_aac.mp4");
    size_t at = bytes.find("moov") - 4;
    uint32_t size = (uint8_t)bytes[at] << 24 | (uint8_t)bytes[at + 1] << 16 |
                    (uint8_t)bytes[at + 2] << 8 | (uint8_t)bytes[at + 3];
    return bytes.substr(at, size);
}

TEST(Probe, HostileBoxes) {
    std::string ftyp = box("ftyp", "isom" + be32(0x200) + "isomavc1");
    std::string moov = movie_box();
    const struct {
        const char* what;
        std::string bytes;
        const char* found;
    } cases[] = {
        {"a box whose size runs past the file", ftyp + be32(1 << 30) + "moov" + moov.substr(8, 40),
         "MP4"},
        {"size 0: to the end of the file", ftyp + be32(0) + moov.substr(4),
         "MP4 | H.264 video 320x240 avc1.64000C | AAC audio (eng) mp4a.40.2"},
        {"size 1 and a 64-bit size",
         ftyp + be32(1) + "moov" + be64(moov.size() + 8) + moov.substr(8),
         "MP4 | H.264 video 320x240 avc1.64000C | AAC audio (eng) mp4a.40.2"},
        {"a 64-bit size smaller than its header",
         ftyp + be32(1) + "moov" + be64(3) + moov.substr(8), "MP4"},
        {"a 64-bit size past every offset", ftyp + be32(1) + "free" + be64(UINT64_MAX) + moov,
         "MP4"},
        {"a trak larger than its moov",
         ftyp + be32(40) + "moov" + be32(0x7FFFFFFF) + "trak" + std::string(24, 'x'), "MP4"},
        {"no ftyp: QuickTime", moov,
         "QuickTime | H.264 video 320x240 avc1.64000C | AAC audio (eng) mp4a.40.2"},
        {"nothing known", std::string("\x00\x01\x02\x03 plain bytes, no header", 28), "unknown"},
        {"empty", "", "unknown"},
        // EBML: the header, then a segment of unknown size in its 8-byte form,
        // holding nothing before its end.
        {"EBML unknown size",
         std::string("\x1A\x45\xDF\xA3\x84\x42\x82\x81w", 9) +
             std::string("\x18\x53\x80\x67\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 12),
         "unknown"},
        {"EBML unknown size, a webm",
         std::string("\x1A\x45\xDF\xA3\x87\x42\x82\x84webm", 12) +
             std::string("\x18\x53\x80\x67\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 12) +
             std::string("\x16\x54\xAE\x6B\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 12),
         "WebM"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(described(probe_bytes(c.bytes)), c.found) << c.what;
    }
}

TEST(Probe, AMovieAtTheEndOfAHugeSparseFileCostsAFewReads) {
    std::string ftyp = box("ftyp", "isom" + be32(0x200) + "isomavc1");
    std::string moov = movie_box();
    uint64_t size = (uint64_t)50 << 30;
    uint64_t mdat = size - ftyp.size() - moov.size();
    // The bytes as the probe sees them: ftyp, an mdat of 64-bit size, zeros, the movie at the end.
    struct Sparse {
        std::string head;
        std::string tail;
        uint64_t size;
        int reads;
    } sparse = {ftyp + be32(1) + "mdat" + be64(mdat), moov, size, 0};
    auto read = [](void* context, uint64_t offset, char* buf, size_t len) -> long {
        Sparse* s = (Sparse*)context;
        s->reads++;
        uint64_t tail_at = s->size - s->tail.size();
        size_t n = offset >= s->size ? 0 : (size_t)std::min<uint64_t>(len, s->size - offset);
        for (size_t i = 0; i < n; i++) {
            uint64_t at = offset + i;
            buf[i] = at < s->head.size() ? s->head[(size_t)at]
                     : at >= tail_at     ? s->tail[(size_t)(at - tail_at)]
                                         : '\0';
        }
        return (long)n;
    };
    ProbeReader reader = {read, &sparse, size};
    Probe probe;
    probe_media(reader, &probe);
    EXPECT_EQ(described(probe),
              "MP4 | H.264 video 320x240 avc1.64000C | AAC audio (eng) mp4a.40.2");
    EXPECT_LE(sparse.reads, 4);
}

// The movie of h264_aac.mp4 with count free boxes of 65 KiB between its
// video track and its audio track: each box's header needs a read of its own.
std::string movie_with_gap(int count) {
    std::string moov = movie_box();
    size_t mvhd = 8 + 108, video = 777;
    std::string gap;
    for (int i = 0; i < count; i++) {
        gap += box("free", std::string(65 << 10, '\0'));
    }
    return box("moov", moov.substr(8, mvhd - 8 + video) + gap + moov.substr(mvhd + video));
}

TEST(Probe, TheReadsEndAtTheirBound) {
    // The last gap the reads reach gives both tracks; one box more, and the
    // read the audio track needs would be the 65th: the probe ends with the
    // tracks found so far.
    std::string ftyp = box("ftyp", "isom" + be32(0x200) + "isomavc1");
    int reads = 0;
    int reached = -1;
    for (int count = 55; count <= 64; count++) {
        Probe p = probe_bytes(ftyp + movie_with_gap(count), 0, &reads);
        EXPECT_LE(reads, PROBE_READS_MOST) << count;
        if (p.count == 2) {
            reached = count;
        }
    }
    ASSERT_GE(reached, 55);
    ASSERT_LT(reached, 64);
    EXPECT_EQ(described(probe_bytes(ftyp + movie_with_gap(reached), 0, &reads)),
              "MP4 | H.264 video 320x240 avc1.64000C | AAC audio (eng) mp4a.40.2");
    EXPECT_EQ(reads, PROBE_READS_MOST);
    EXPECT_EQ(described(probe_bytes(ftyp + movie_with_gap(reached + 1), 0, &reads)),
              "MP4 | H.264 video 320x240 avc1.64000C");
    EXPECT_EQ(reads, PROBE_READS_MOST);
}

TEST(Probe, DeepAndWideBoxesAreBounded) {
    std::string ftyp = box("ftyp", "isom" + be32(0x200) + "isomavc1");
    // 10,000 nested boxes: each a moov/trak-like container the probe does not descend.
    std::string nested;
    for (int i = 0; i < 10000; i++) {
        nested = box("trak", nested);
    }
    std::string siblings;
    for (int i = 0; i < 10000; i++) {
        siblings += box("free", "");
    }
    int reads = 0;
    EXPECT_EQ(described(probe_bytes(ftyp + box("moov", nested), 0, &reads)), "MP4");
    EXPECT_LE(reads, PROBE_READS_MOST);
    EXPECT_EQ(described(probe_bytes(ftyp + siblings + movie_box(), 0, &reads)),
              "MP4 | H.264 video 320x240 avc1.64000C | AAC audio (eng) mp4a.40.2");
    EXPECT_LE(reads, PROBE_READS_MOST);
    // More siblings than the probe visits: it stops, with nothing.
    std::string many;
    for (int i = 0; i < 30000; i++) {
        many += box("free", "");
    }
    EXPECT_EQ(described(probe_bytes(ftyp + many + movie_box())), "MP4");
}

} // namespace
