// Text tracks inside Matroska files as WebVTT: the reader of their blocks,
// by the index and by the walk, on clips made by ffmpeg; hostile files made
// by hand; the ASS rules in a table.
#include "media/ass_text.h"
#include "media/matroska_text.h"
#include "media/probe.h"
#include "memory_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

// Reads the file as raw bytes. A file that can't be opened gives an empty string and no error, so
// callers check the size before they compare anything.
std::string fixture(const char* name) {
    std::ifstream in(std::string(TRACK_TEXT_CORPUS) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The whole track as WebVTT, in pieces of room bytes; pieces counts them.
std::string track_vtt(const std::string& bytes, size_t subtitle, Memory* m = nullptr,
                      size_t room = 32768, int* pieces = nullptr) {
    // Holds a pointer to bytes, not a copy, so the string must outlive the call. A caller passes
    // its own m when it wants to look at the read counters afterwards.
    Memory own = {&bytes, bytes.size(), 0, 0};
    m = m ? m : &own;
    ProbeReader reader = {read_memory, m, m->size};
    Probe probe;
    probe_media(reader, &probe);
    const Track* track = nullptr;
    // n counts subtitle tracks alone, since n++ runs only once the kind has matched. With video,
    // text, text in the probe, subtitle 1 picks i = 2.
    for (size_t i = 0, n = 0; i < probe.count; i++) {
        if (probe.tracks[i].kind == TRACK_SUBTITLES && n++ == subtitle) {
            track = &probe.tracks[i];
        }
    }
    if (!track) {
        // A marker that no WebVTT output can equal: it lets the test of cut files tell a file that
        // ends before its track from a track with no cues.
        return "(no such track)";
    }
    // Zeroed after the probe, so the counters cover the reading of the text and not the search for
    // tracks.
    m->reads = 0;
    m->read_bytes = 0;
    // A zeroed cursor starts at the head of the track. The same one goes into each call, as it
    // carries the position from piece to piece.
    TrackTextCursor cursor = {};
    std::string vtt;
    // Static because 1 MiB is too much for some stacks; room must not exceed it.
    static char out[1 << 20];
    // The bound makes a reader that never returns 0 end in a failed comparison instead of a hang.
    for (int i = 0; i < 1000000; i++) {
        size_t n = track_text_piece(reader, *track, &cursor, out, room);
        if (n == 0) {
            break;
        }
        if (pieces) {
            ++*pieces;
        }
        vtt.append(out, n);
    }
    return vtt;
}

} // namespace

namespace {

// Elements made by hand: an ID's bytes, then a size of 8 bytes (or unknown).
std::string element(uint32_t id, const std::string& payload, bool unknown_size = false) {
    std::string e;
    for (int shift = 24; shift >= 0; shift -= 8) {
        // Leading zero bytes are left out, as an ID's length is part of its encoding: 0xA3 gives
        // one byte, 0x4282 gives 42 82. Once a high byte is set the shifted value stays nonzero,
        // so zero bytes further in are kept.
        if ((id >> shift) || shift == 0) {
            e += (char)(id >> shift);
        }
    }
    // The leading 0x01 announces a size field of 8 bytes, whose other 7 hold the value, high byte
    // first. All of them 0xFF means unknown; the payload still follows, and its end has to be
    // found from the elements in it.
    e += (char)0x01;
    for (int shift = 48; shift >= 0; shift -= 8) {
        e += unknown_size ? (char)0xFF : (char)(payload.size() >> shift);
    }
    return e + payload;
}

// The value takes 8 bytes even when small, so an element with a one-byte ID is 1 + 8 + 8 = 17
// bytes long. The damaged cluster in BlocksAndTheirTimes counts on that.
std::string uint_element(uint32_t id, uint64_t value) {
    std::string bytes;
    for (int shift = 56; shift >= 0; shift -= 8) {
        bytes += (char)(value >> shift);
    }
    return element(id, bytes);
}

// A block of track 1 at offset (ms) in its cluster; flags 0, or 0x06 for lacing.
std::string block(int16_t offset, const std::string& text, uint32_t id = 0xA3, char flags = 0) {
    // 0x81 is track number 1 in the variable-length form, then comes the signed offset, high byte
    // first: -250 is FF 06. Starting from a std::string makes each + append a char, zero bytes
    // included, rather than add numbers.
    return element(id, std::string("\x81") + (char)(offset >> 8) + (char)offset + flags + text);
}

// The group form (0xA0 around 0xA1) is what can carry a duration; a plain 0xA3 block has no place
// for one.
std::string block_group(int16_t offset, const std::string& text, uint64_t duration) {
    return element(0xA0, block(offset, text, 0xA1) + uint_element(0x9B, duration));
}

std::string cluster(uint64_t time, const std::string& blocks, bool unknown_size = false) {
    return element(0x1F43B675, uint_element(0xE7, time) + blocks, unknown_size);
}

// A Matroska file of one text track (codec) with the clusters given; a
// segment of unknown size where the clusters are.
std::string text_file(const std::string& clusters, const char* codec = "S_TEXT/UTF8",
                      const std::string& entry_more = "", bool unknown_segment = false) {
    std::string header = element(0x1A45DFA3, element(0x4282, "matroska"));
    // Track number 1, which block() writes into its blocks, and type 0x11, subtitles. entry_more
    // lands inside the track's entry, where its content encodings belong.
    std::string entry =
        uint_element(0xD7, 1) + uint_element(0x83, 0x11) + element(0x86, codec) + entry_more;
    std::string tracks = element(0x1654AE6B, element(0xAE, entry));
    // No index is written, so these files have to be read by walking the clusters.
    return header + element(0x18538067, tracks + clusters, unknown_segment);
}

} // namespace

TEST(TrackText, ClipsByIndexAndByWalk) {
    // Made by ffmpeg from a 6 s clip of 5 frames a second (a block a frame)
    // and an SRT and an ASS file (tests/unit: see the fixtures' README); the
    // times are ffmpeg's own extraction's (-copyts), the video's 7 ms start included.
    const char* srt = "WEBVTT\n\n"
                      "00:00:01.007 --> 00:00:02.507\nHello <i>there</i> &amp; co\n\n"
                      "00:00:03.007 --> 00:00:04.007\nSecond\nline\n\n";
    const char* ass = "WEBVTT\n\n"
                      "00:00:01.507 --> 00:00:03.257\n<i>Bonjour</i>, le\nmonde\n\n"
                      "00:00:05.007 --> 00:00:06.007\nTexte ici, a, b\n\n";
    // Both files must give the same two texts: the way the blocks are found may not show in the
    // output.
    for (const char* file : {"srt_ass_index.mkv", "srt_ass_walk.mkv"}) {
        SCOPED_TRACE(file);
        std::string bytes = fixture(file);
        ASSERT_GT(bytes.size(), 10000u);
        EXPECT_EQ(track_vtt(bytes, 0), srt);
        EXPECT_EQ(track_vtt(bytes, 1), ass);
    }
}

TEST(TrackText, BlocksAndTheirTimes) {
    const struct {
        const char* what;
        std::string file;
        // Without the "WEBVTT" header, which the loop below puts in front.
        const char* vtt;
    } cases[] = {
        {"BlockDuration, and a cluster's time plus a negative offset",
         text_file(cluster(1000, block_group(-250, "one", 500)) +
                   cluster(2000, block_group(0, "two", 1000))),
         "00:00:00.750 --> 00:00:01.250\none\n\n00:00:02.000 --> 00:00:03.000\ntwo\n\n"},
        {"no duration: the next block's start, 5 s for the last",
         text_file(cluster(0, block(100, "a") + block(900, "b"))),
         "00:00:00.100 --> 00:00:00.900\na\n\n00:00:00.900 --> 00:00:05.900\nb\n\n"},
        {"nested clusters of unknown size, in a segment of unknown size",
         text_file(cluster(0,
                           block_group(10, "first", 100) +
                               cluster(5000, block_group(20, "second", 100), true),
                           true),
                   "S_TEXT/UTF8", "", true),
         "00:00:00.010 --> 00:00:00.110\nfirst\n\n00:00:05.020 --> 00:00:05.120\nsecond\n\n"},
        {"a laced block is passed over",
         text_file(cluster(0, block(0, "laced", 0xA3, 0x06) + block_group(50, "plain", 10))),
         "00:00:00.050 --> 00:00:00.060\nplain\n\n"},
        {"a block larger than its cluster ends the track with what was read",
         text_file(cluster(0, block_group(0, "kept", 10)) +
                   [] {
                       std::string c = cluster(100, block_group(0, "lost", 10));
                       // The cluster's ID and size take 12 bytes and its time 17, so the group's
                       // ID is at 29 and its size at 30 to 37. Changing the last byte turns 34
                       // into 127, while the cluster ends 34 bytes after that size.
                       c[12 + 17 + 8] = (char)0x7F; // the group's size, past its cluster
                       return c;
                   }() +
                   cluster(200, block_group(0, "after", 10))),
         "00:00:00.000 --> 00:00:00.010\nkept\n\n"},
        {"another track's block, and a block with no text",
         text_file(cluster(0, element(0xA3, std::string("\x82\x00\x00\x00", 4) + "other") +
                                  block_group(0, "\r\n", 10) + block_group(1, "mine", 10))),
         "00:00:00.001 --> 00:00:00.011\nmine\n\n"},
        {"header stripping: the stripped bytes come first",
         text_file(cluster(0, block_group(0, "llo", 10)), "S_TEXT/UTF8",
                   element(0x6D80, element(0x6240, element(0x5034, uint_element(0x4254, 3) +
                                                                       element(0x4255, "He"))))),
         "00:00:00.000 --> 00:00:00.010\nHello\n\n"},
        {"WebVTT blocks escaped as SRT's, bytes that are no UTF-8 replaced",
         text_file(cluster(0, block_group(0, "a --> b <c.x>&\xff", 10)), "S_TEXT/WEBVTT"),
         "00:00:00.000 --> 00:00:00.010\na --&gt; b &lt;c.x>&amp;\xEF\xBF\xBD\n\n"},
        {"ASS blocks",
         text_file(cluster(0, block_group(0, "0,0,Default,,0,0,0,,{\\b1}Hi", 10)), "S_TEXT/ASS"),
         "00:00:00.000 --> 00:00:00.010\n<b>Hi</b>\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(track_vtt(c.file, 0), std::string("WEBVTT\n\n") + c.vtt);
        // Cut anywhere, the file ends the track cleanly: with the cues
        // whose blocks are there whole, and at most one cut short.
        for (size_t cut = 0; cut < c.file.size(); cut++) {
            // The shortened copy lives until the end of this statement, long enough for the reader
            // that points into it.
            std::string part = track_vtt(c.file.substr(0, cut), 0);
            if (part != "(no such track)") {
                EXPECT_EQ(part.compare(0, 8, "WEBVTT\n\n"), 0);
                // 8 is the header's length; 40 leaves room for one more timing line, which takes
                // 30 bytes with its line end.
                EXPECT_LE(part.size(), 8 + strlen(c.vtt) + 40);
            }
        }
    }
}

TEST(TrackText, CompressedTracksAreNotReadHere) {
    // [its ContentEncodings, whether this reader reads it]
    const struct {
        const char* what;
        // Goes into the track's entry as it is; empty adds no element. Between the rows, 2
        // stripped bytes are accepted and 9 refused.
        std::string encodings;
        bool readable;
    } cases[] = {
        {"none", "", true},
        {"header stripping",
         element(0x6D80,
                 element(0x6240, element(0x5034, uint_element(0x4254, 3) + element(0x4255, "ab")))),
         true},
        {"zlib", element(0x6D80, element(0x6240, element(0x5034, uint_element(0x4254, 0)))), false},
        {"zlib, said by no algorithm at all", element(0x6D80, element(0x6240, element(0x5034, ""))),
         false},
        {"encrypted", element(0x6D80, element(0x6240, element(0x5035, ""))), false},
        {"stripping more bytes than kept",
         element(0x6D80, element(0x6240, element(0x5034, uint_element(0x4254, 3) +
                                                             element(0x4255, "123456789")))),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string file =
            text_file(cluster(0, block_group(0, "x", 1)), "S_TEXT/UTF8", c.encodings);
        Memory m = {&file, file.size(), 0, 0};
        ProbeReader reader = {read_memory, &m, m.size};
        Probe probe;
        probe_media(reader, &probe);
        // A track whose text can't be read is still listed by the probe; the assertion also guards
        // tracks[0] below.
        ASSERT_EQ(probe.count, 1u);
        EXPECT_EQ(track_text_readable(probe.container, probe.tracks[0]), c.readable);
    }
}

TEST(TrackText, TheBounds) {
    // 100,001 cues: 100,000 written, in pieces of at most their room.
    std::string blocks;
    for (int i = 0; i < 100001; i++) {
        blocks += block_group(0, "x", 1);
    }
    std::string many = text_file(cluster(0, blocks));
    int pieces = 0;
    std::string vtt = track_vtt(many, 0, nullptr, 8192, &pieces);
    size_t cues = 0;
    // The text is just "x", so each arrow found is one cue's timing line.
    for (size_t at = vtt.find("-->"); at != std::string::npos; at = vtt.find("-->", at + 1)) {
        cues++;
    }
    EXPECT_EQ(cues, (size_t)TRACK_CUES_MOST);
    // Holds if no piece exceeds its room. A cue here is 33 bytes, so 100,000 of them and the
    // header make 3,300,008 bytes, at least 402 pieces.
    EXPECT_GE(pieces, (int)(vtt.size() / 8192));

    // A cue of 1 MiB: 64 KiB of it read, and cut to one piece.
    std::string huge = text_file(
        cluster(0, block_group(0, std::string(1 << 20, 'y'), 10) + block_group(20, "next", 10)));
    Memory m = {&huge, huge.size(), 0, 0};
    vtt = track_vtt(huge, 0, &m, 32768);
    EXPECT_LE(m.read_bytes, (uint64_t)huge.size());
    // The span from first to last y, line breaks between them included; neither the header nor
    // "next" has a y.
    size_t ys = vtt.find_last_of('y') - vtt.find('y') + 1;
    EXPECT_GT(ys, 24000u); // in lines of at most 4,096 bytes
    EXPECT_LE(ys, 32768u);
    // Cutting the long cue must not lose the place: the one after it comes whole, with its own
    // times.
    EXPECT_NE(vtt.find("00:00:00.020 --> 00:00:00.030\nnext\n\n"), std::string::npos);
}

TEST(AssText, TheRules) {
    const struct {
        const char* event;
        // Tags must nest, so closing i while b is open closes both and reopens b. A ">" is escaped
        // where dropping an override would join it to "--" as an arrow; where a written tag stands
        // between them, it stays.
        const char* text;
    } cases[] = {
        {"plain", "plain\n"},
        {"{\\an8}{\\pos(10,20)}top", "top\n"},
        {"{\\i1}it{\\i0} and {\\b1}bold{\\b0}", "<i>it</i> and <b>bold</b>\n"},
        {"{\\b700}weight{\\b400} normal", "<b>weight</b> normal\n"},
        {"{\\i1}open to the end", "<i>open to the end</i>\n"},
        {"{\\i1}a{\\b1}b{\\i0}c{\\b0}", "<i>a<b>b</b></i><b>c</b>\n"},
        {"one\\Ntwo\\nthree", "one\ntwo\nthree\n"},
        {"hard\\hspace", "hard space\n"},
        {"blank\\N\\Nlines", "blank\nlines\n"},
        {"{\\p1}m 0 0 l 100 0{\\p0}after", "after\n"},
        {"{\\p2}m 0 0 l 1 1", ""},
        {"{\\blur3\\bord2\\iclip(0,0,1,1)}not styled", "not styled\n"},
        {"a < b & c -- > d", "a &lt; b &amp; c -- > d\n"},
        {"forged --{\\i1}>", "forged --<i>></i>\n"},
        {"forged --{\\an8}> arrow", "forged --&gt; arrow\n"},
        {"{\\k20}ka{\\k30}ra{\\k40}oke", "karaoke\n"},
        {"{unclosed", ""},
        {"{\\i1}{\\i0}", ""},
        {"{comment}text", "text\n"},
        {"caf\xC3\xA9 \xC3 \xFF", "caf\xC3\xA9 \xEF\xBF\xBD \xEF\xBF\xBD\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        // Neither function is told this size, so a new row's text must fit in it.
        char out[512];
        size_t n = ass_event_text(c.event, strlen(c.event), out);
        EXPECT_EQ(std::string(out, n), c.text);
        // The event begins after the eighth comma; later ones are text or arguments, as in
        // \pos(10,20). Both entry points must agree on each row.
        std::string block = std::string("0,0,Default,Name,0,0,0,,") + c.event;
        n = ass_cue_text(block.data(), block.size(), out);
        EXPECT_EQ(std::string(out, n), c.text);
    }
    // Fewer than eight commas: no text.
    char out[64];
    // 18 is the string's exact length, and it holds six commas.
    EXPECT_EQ(ass_cue_text("0,0,Default,,0,0,0", 18, out), 0u);
}
