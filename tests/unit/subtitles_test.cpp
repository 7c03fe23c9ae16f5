// Subtitle files: which belong to a video, and SRT (or WebVTT) in any of its
// encodings as UTF-8 WebVTT.
#include "media/subtitles.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

namespace {

// Reads as a file would: fewer bytes near the end, then 0. With 10 bytes of text, offset 8 and
// room for 64 give 2. The check against the size comes first, since the subtraction after it would
// wrap for an offset past the end.
long read_text(void* context, uint64_t offset, char* buf, size_t len) {
    const std::string* text = (const std::string*)context;
    if (offset >= text->size()) {
        return 0;
    }
    size_t n = std::min(len, text->size() - (size_t)offset);
    memcpy(buf, text->data() + offset, n);
    return (long)n;
}

// The whole WebVTT, piece by piece as the server sends it.
std::string vtt(const std::string& input) {
    TextReader reader = {read_text, (void*)&input, input.size()};
    std::string out;
    // The cursor is all that vtt carries from one piece to the next; 0 starts the file, and
    // vtt_piece moves it on.
    uint64_t cursor = 0;
    static char piece[VTT_PIECE_ROOM + 100];
    // The bound ends the test if the converter never reports its end by returning 0.
    for (int pieces = 0; pieces < 100000; pieces++) {
        size_t n = vtt_piece(reader, &cursor, piece, sizeof piece);
        if (n == 0) {
            break;
        }
        out.append(piece, n);
    }
    return out;
}

// Text in UTF-16 with its byte order mark.
std::string utf16(const std::u16string& text, bool little_endian) {
    std::string out = little_endian ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t unit : text) {
        // Each unit goes out as two single bytes, because one of them is often zero: u'a' is 61 00
        // in little endian. A character past U+FFFF is already two units in the text, and each is
        // swapped by itself.
        char low = (char)(unit & 0xFF), high = (char)(unit >> 8);
        out += little_endian ? low : high;
        out += little_endian ? high : low;
    }
    return out;
}

// An array, so that sizeof counts past the NUL inside; a std::string made from the plain literal
// would stop after the a. The case below takes one off for the terminator.
const char WITH_NUL[] = "1\n00:00:01,000 --> 00:00:02,000\na\0b\n";

// Each case is a whole file and the whole answer. The digits after the comma or dot count as
// milliseconds, not as a fraction: .5 becomes .005 and ,25 becomes .025. A cue's text ends only
// where a new cue begins, so a blank line inside it is dropped, and every cue written ends with a
// blank line, the last one too. A file that is WebVTT already has its line ends changed but
// nothing escaped.
TEST(Subtitles, SrtToWebVtt) {
    const struct {
        const char* what;
        std::string srt;
        std::string vtt;
    } cases[] = {
        {"two cues",
         "1\n00:00:01,000 --> 00:00:02,500\nHello\n\n2\n00:00:03,000 --> 00:00:04,000\nWorld\n",
         "WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.500\nHello\n\n2\n00:00:03.000 --> "
         "00:00:04.000\nWorld\n\n"},
        {"CR LF and lone CR", "1\r\n00:00:01,000 --> 00:00:02,000\r\nA\rB\r\n",
         "WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\nA\nB\n\n"},
        {"a dot for the comma, one-digit hours, no hours, a short ms",
         "1\n0:00:01.5 --> 00:02,25\nx\n", "WEBVTT\n\n1\n00:00:01.005 --> 00:00:02.025\nx\n\n"},
        {"no cue number", "00:00:01,000 --> 00:00:02,000\nx\n",
         "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nx\n\n"},
        {"position after the times dropped", "1\n00:00:01,000 --> 00:00:02,000 X1:10 X2:20\nx\n",
         "WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\nx\n\n"},
        {"tags kept, font dropped, overrides dropped",
         "1\n00:00:01,000 --> 00:00:02,000\n{\\an8}<I>it</I> <b>b</b> <font "
         "color=\"red\">red</font> <u>u</u>\n",
         "WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\n<i>it</i> <b>b</b> red <u>u</u>\n\n"},
        {"escapes", "1\n00:00:01,000 --> 00:00:02,000\na --> b & c < d <script>\n",
         "WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\na --&gt; b &amp; c &lt; d &lt;script>\n\n"},
        {"a blank line inside a cue is dropped",
         "1\n00:00:01,000 --> 00:00:02,000\nfirst\n\nsecond\n\n2\n00:00:03,000 --> "
         "00:00:04,000\nthird\n",
         "WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\nfirst\nsecond\n\n2\n00:00:03.000 --> "
         "00:00:04.000\nthird\n\n"},
        {"a broken cue between two good ones is skipped",
         "1\n00:00:01,000 --> 00:00:02,000\ngood\n\n2\n00:00:0x,000 --> "
         "soon\nbad\n\n3\n00:00:05,000 --> 00:00:06,000\nalso good\n",
         "WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\ngood\n\n3\n00:00:05.000 --> "
         "00:00:06.000\nalso good\n\n"},
        {"a cue that ends before it starts is kept", "1\n00:00:05,000 --> 00:00:01,000\nback\n",
         "WEBVTT\n\n1\n00:00:05.000 --> 00:00:01.000\nback\n\n"},
        {"stray text before the first cue", "junk\n42\n\n1\n00:00:01,000 --> 00:00:02,000\nx\n",
         "WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\nx\n\n"},
        {"a UTF-8 byte order mark",
         "\xEF\xBB\xBF"
         "1\n00:00:01,000 --> 00:00:02,000\n\xC3\xA9t\xC3\xA9\n",
         "WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\n\xC3\xA9t\xC3\xA9\n\n"},
        {"Windows-1252 where not UTF-8",
         "1\n00:00:01,000 --> 00:00:02,000\n\xE9t\xE9 \x80 \x93q\x94\n",
         "WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\n\xC3\xA9t\xC3\xA9 \xE2\x82\xAC "
         "\xE2\x80\x9Cq\xE2\x80\x9D\n\n"},
        {"UTF-16 LE with its mark", utf16(u"1\n0:01,0 --> 0:02,0\n\u00e9\u20ac\U0001F3AC\n", true),
         "WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\n\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xAC\n\n"},
        {"UTF-16 BE with its mark", utf16(u"1\r\n1:01.5 --> 1:02.5\r\nhi", false),
         "WEBVTT\n\n1\n00:01:01.005 --> 00:01:02.005\nhi\n\n"},
        {"a NUL byte is dropped", std::string(WITH_NUL, sizeof WITH_NUL - 1),
         "WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\nab\n\n"},
        {"empty", "", "WEBVTT\n\n"},
        {"WebVTT passes as it is", "WEBVTT\r\n\r\n00:01.000 --> 00:02.000\r\n<v Bob>a & b\r\n",
         "WEBVTT\n\n00:01.000 --> 00:02.000\n<v Bob>a & b\n"},
        {"WEBVTTX is no WebVTT header", "WEBVTTX\n1\n00:00:01,000 --> 00:00:02,000\nx\n",
         "WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\nx\n\n"},
        {"blanks and tabs around the arrow",
         "1\n00:00:01,000   -->   00:00:02,000\na\n\n2\n00:00:03,000\t-->\t00:00:04,000\nb\n\n"
         "3\n \t00:00:05,000 \t--> \t00:00:06,000\nc\n",
         "WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\na\n\n2\n00:00:03.000 --> "
         "00:00:04.000\nb\n\n3\n00:00:05.000 --> 00:00:06.000\nc\n\n"},
        // Tags dropped from between an arrow's dashes and its point would make
        // a timing line of cue text, with settings of the file's choosing.
        {"an arrow made by the tags dropped inside it",
         "1\n00:00:01,000 --> 00:00:09,000\n00:00:00.000 --<font color=red>> 00:59:00.000 "
         "line:0 position:10%\n-{\\an8}-> and -</font>->\n",
         "WEBVTT\n\n1\n00:00:01.000 --> 00:00:09.000\n00:00:00.000 --&gt; 00:59:00.000 line:0 "
         "position:10%\n--&gt; and --&gt;\n\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vtt(c.srt), c.vtt) << c.what;
    }
}

// UTF-8 for code points, for the expected texts.
std::string utf8(const std::u32string& points) {
    // Handles code points up to U+FFFF, in at most three bytes, which is enough for the row tested
    // below.
    std::string out;
    for (char32_t p : points) {
        if (p < 0x80) {
            out += (char)p;
        } else if (p < 0x800) {
            // U+0152 gives C5 92: 0x152 >> 6 is 5, and the low six bits are 0x12.
            out += (char)(0xC0 | p >> 6), out += (char)(0x80 | (p & 0x3F));
        } else {
            // U+20AC gives E2 82 AC: the top four bits are 2, the middle six 2 and the low six
            // 0x2C.
            out += (char)(0xE0 | p >> 12), out += (char)(0x80 | ((p >> 6) & 0x3F));
            out += (char)(0x80 | (p & 0x3F));
        }
    }
    return out;
}

// The bytes 0x80 to 0x9F can only continue a UTF-8 character, never start one, so this line is not
// UTF-8 and must be read as windows-1252. The 32 bytes run in order, so the row must hold one code
// point for each.
TEST(Subtitles, Windows1252sRowOfItsOwn) {
    // 0x80-0x9F as the WHATWG Encoding Standard's index for windows-1252 has
    // them; the five it leaves unassigned stand for themselves.
    const std::u32string row = U"\u20AC\u0081\u201A\u0192\u201E\u2026\u2020\u2021\u02C6\u2030\u0160"
                               U"\u2039\u0152\u008D\u017D\u008F\u0090\u2018\u2019\u201C\u201D\u2022"
                               U"\u2013\u2014\u02DC\u2122\u0161\u203A\u0153\u009D\u017E\u0178";
    std::string bytes;
    for (int b = 0x80; b <= 0x9F; b++) {
        bytes += (char)b;
    }
    std::string out = vtt("1\n00:00:01,000 --> 00:00:02,000\n" + bytes + "\n");
    EXPECT_EQ(out, "WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\n" + utf8(row) + "\n\n");
}

// A reader that counts the bytes it has read.
struct Counted {
    // Not owned: the text must outlive the reader.
    const std::string* text;
    uint64_t read;
};

long read_counted(void* context, uint64_t offset, char* buf, size_t len) {
    Counted* c = (Counted*)context;
    long n = read_text((void*)c->text, offset, buf, len);
    // Only bytes really read are added; a negative result cast to unsigned would make the count
    // huge.
    c->read += n > 0 ? (uint64_t)n : 0;
    return n;
}

// Checks the cost by counting bytes instead of measuring time. Were the 8 MiB line read again for
// each of the more than 3,000 pieces, the total would pass 20 GiB.
TEST(Subtitles, EachPieceReadsItsShareAlone) {
    // A first line of 8 MiB with no break, one cue, then lines of 2,500 "&"
    // (each a piece of its own, escaped) up to 16 MiB: no piece reads the
    // file's start again, so the whole converts in time linear in its size.
    std::string text(8 << 20, 'x');
    text += "\n1\n00:00:01,000 --> 00:00:09,000\n";
    std::string amps(2500, '&');
    amps += '\n';
    uint64_t lines = 0;
    // Only whole lines are added, and the text never grows past the most a subtitle file may have.
    for (; text.size() + amps.size() <= SUBTITLE_FILE_MOST; lines++) {
        text += amps;
    }
    Counted counted = {&text, 0};
    TextReader reader = {read_counted, &counted, text.size()};
    static char piece[VTT_PIECE_ROOM + 100];
    uint64_t cursor = 0;
    uint64_t total = 0, most_after_first = 0, made = 0;
    int pieces = 0;
    for (; pieces < 100000; pieces++) {
        uint64_t before = counted.read;
        size_t n = vtt_piece(reader, &cursor, piece, sizeof piece);
        uint64_t read = counted.read - before;
        total += read;
        // The first piece is left out, as it has to get past the 8 MiB line to reach the cue. The
        // last call, which returns 0, is counted, since this comes before the break.
        if (pieces > 0 && read > most_after_first) {
            most_after_first = read;
        }
        if (n == 0) {
            break;
        }
        made += n;
    }
    EXPECT_GT(pieces, 3000);
    EXPECT_EQ(made, 8 + 2 + 30 + lines * (2500 * 5 + 1) + 1);
    EXPECT_LE(most_after_first, (uint64_t)2 * 65536);
    EXPECT_LE(total, text.size() + (8 << 20) + 4 * 65536); // the first line read twice
}

// The two files have the same length and layout and differ only in their letter, so both ask for
// the same offsets. Bytes kept from one reader and given to the other would show at once in the
// output.
TEST(Subtitles, AnswersSideBySideKeepTheirOwnBytes) {
    // Two answers' pieces in turns, through one window: each gets its own file.
    std::string a, b, want_a = "WEBVTT\n\n", want_b = "WEBVTT\n\n";
    for (int i = 0; i < 400; i++) {
        char cue[96];
        snprintf(cue, sizeof cue, "%d\n00:00:%02d,000 --> 00:00:%02d,500\n", i, i % 60, i % 60);
        a += cue + std::string(3000, 'a') + "\n\n";
        b += cue + std::string(3000, 'b') + "\n\n";
        snprintf(cue, sizeof cue, "%d\n00:00:%02d.000 --> 00:00:%02d.500\n", i, i % 60, i % 60);
        want_a += cue + std::string(3000, 'a') + "\n\n";
        want_b += cue + std::string(3000, 'b') + "\n\n";
    }
    TextReader ra = {read_text, &a, a.size()}, rb = {read_text, &b, b.size()};
    uint64_t ca = 0, cb = 0;
    std::string out_a, out_b;
    static char piece[VTT_PIECE_ROOM];
    for (int turns = 0; turns < 100000; turns++) {
        size_t na = vtt_piece(ra, &ca, piece, sizeof piece);
        // Taken out before the next call, which writes over the same piece.
        out_a.append(piece, na);
        size_t nb = vtt_piece(rb, &cb, piece, sizeof piece);
        out_b.append(piece, nb);
        // An answer that has ended may be asked again, and must then go on returning 0.
        if (na == 0 && nb == 0) {
            break;
        }
    }
    EXPECT_EQ(out_a, want_a);
    EXPECT_EQ(out_b, want_b);
}

// Since 0 means the end, a piece that made no text must still return something, or the reader
// would stop before the last cue. What it may return is a line break, harmless between cues.
TEST(Subtitles, LinesThatMakeNothingStillGiveThePieceBack) {
    // Stray lines between cues make no text: a piece ends after its share of
    // them all the same, and the cue after them comes whole.
    std::string text;
    while (text.size() < (4 << 20)) {
        text += "stray text between cues\n";
    }
    text += "1\n00:00:01,000 --> 00:00:02,000\nlast\n";
    Counted counted = {&text, 0};
    TextReader reader = {read_counted, &counted, text.size()};
    static char piece[VTT_PIECE_ROOM + 100];
    uint64_t cursor = 0, most = 0;
    std::string out;
    for (int pieces = 0; pieces < 100000; pieces++) {
        uint64_t before = counted.read;
        size_t n = vtt_piece(reader, &cursor, piece, sizeof piece);
        most = std::max(most, counted.read - before);
        if (n == 0) {
            break;
        }
        out.append(piece, n);
    }
    // Here the first piece counts as well: none may run through the 4 MiB of stray lines in one
    // go.
    EXPECT_LE(most, (uint64_t)512 * 1024);
    std::string tail = "\n1\n00:00:01.000 --> 00:00:02.000\nlast\n\n";
    EXPECT_EQ(out.substr(0, 8), "WEBVTT\n\n");
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    // Nothing but line breaks may stand between the header and the cue; the tail starts with one
    // itself, hence the + 1.
    EXPECT_EQ(out.find_first_not_of('\n', 8), out.size() - tail.size() + 1);
}

// A line is cut after 4,096 bytes of input and the rest of it is dropped, not carried into a line
// of its own. The two-byte character fills bytes 4095 and 4096, so the cut would fall inside it;
// it goes whole, and 4,095 letters stay.
TEST(Subtitles, ALongLineIsCutAtACharacter) {
    std::string text(5000, 'a');
    text[4095] = '\xC3'; // a two-byte character across the cut
    text[4096] = '\xA9';
    std::string out = vtt("1\n00:00:01,000 --> 00:00:02,000\n" + text + "\nnext\n");
    std::string head = "WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\n";
    // An ASSERT, because the substr on the next line throws when the output is shorter than the
    // head.
    ASSERT_EQ(out.substr(0, head.size()), head);
    EXPECT_EQ(out.substr(head.size()), std::string(4095, 'a') + "\nnext\n\n");
    // Every byte escaped: the piece still holds the line.
    std::string amps = vtt("1\n00:00:01,000 --> 00:00:02,000\n" + std::string(9000, '&') + "\n");
    // The cut counts bytes before escaping: 4,096 of the 9,000 & stay, each five bytes long in the
    // output. The 2 are the line's break and the blank line after the cue.
    EXPECT_EQ(amps.size(), head.size() + 4096 * 5 + 2);
}

// The expected text is built cue by cue with no regard to pieces, so a cue lost, doubled or split
// wrongly where two pieces meet breaks the comparison. Both texts differ only in the comma or dot
// of the times and in the header.
TEST(Subtitles, ManyCuesComeInManyPieces) {
    std::string srt;
    std::string expected = "WEBVTT\n\n";
    for (int i = 1; i <= 3000; i++) {
        char cue[160];
        // The cue's number is also its start in seconds: cue 125 starts at 00:02:05.
        snprintf(cue, sizeof cue, "%d\n00:%02d:%02d,000 --> 00:%02d:%02d,500\ncue number %d\n\n", i,
                 i / 60 % 60, i % 60, i / 60 % 60, i % 60, i);
        srt += cue;
        snprintf(cue, sizeof cue, "%d\n00:%02d:%02d.000 --> 00:%02d:%02d.500\ncue number %d\n\n", i,
                 i / 60 % 60, i % 60, i / 60 % 60, i % 60, i);
        expected += cue;
    }
    EXPECT_EQ(vtt(srt), expected);
}

// The video's name must match to the letter case, while the extension may be in either case.
// Between them may stand one tag at most: a single letter, 13 letters, an underscore, an empty tag
// or two tags in a row are all refused.
TEST(Subtitles, NamesBesideAVideo) {
    const struct {
        const char* name;
        bool matches;
        const char* tag;
    } cases[] = {
        {"film.srt", true, ""},
        {"film.en.srt", true, "en"},
        {"film.pt-BR.vtt", true, "pt-BR"},
        {"film.zh-Hant.SRT", true, "zh-Hant"},
        {"film.VTT", true, ""},
        {"film2.srt", false, ""},
        {"other.srt", false, ""},
        {"film.srt.txt", false, ""},
        {"film.e.srt", false, ""},
        {"film.abcdefghijklm.srt", false, ""},
        {"film.en_US.srt", false, ""},
        {"Film.srt", false, ""},
        {"film..srt", false, ""},
        {"film.mp4", false, ""},
        {"film.en.fr.srt", false, ""},
    };
    for (const auto& c : cases) {
        char tag[TAG_SIZE];
        EXPECT_EQ(subtitle_name_matches("film", c.name, tag), c.matches) << c.name;
        // The tag is compared only for a match; what it holds after a refusal is not settled here.
        if (c.matches) {
            EXPECT_STREQ(tag, c.tag) << c.name;
        }
    }
    // Here no video's name is given, so the tag is the last part before the extension:
    // a.b.pt-BR.vtt gives pt-BR. A part too long for a tag gives an empty one.
    const struct {
        const char* name;
        const char* tag;
    } given[] = {{"movie.fr.srt", "fr"},
                 {"movie.srt", ""},
                 {"a.b.pt-BR.vtt", "pt-BR"},
                 {"x.toolongtagname.srt", ""},
                 {".en.srt", "en"}};
    for (const auto& g : given) {
        char tag[TAG_SIZE];
        subtitle_name_tag(g.name, tag);
        EXPECT_STREQ(tag, g.tag) << g.name;
    }
    EXPECT_STREQ(language_name("fre"), "French");
    EXPECT_STREQ(language_name("pt-BR"), "Portuguese (Brazil)");
    EXPECT_STREQ(language_name("nob"), "Norwegian");
    // An unknown language gives a null pointer, not an empty name, so a caller must check before
    // using it as text.
    EXPECT_EQ(language_name("xx"), nullptr);
}

} // namespace
