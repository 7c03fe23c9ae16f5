#include "media/subtitles.h"

#include "media/utf8_text.h"

#include <stdio.h>
#include <string.h>

namespace {

bool tag_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// The upper limit leaves one byte of a TAG_SIZE buffer for the terminating zero, so a caller may
// copy an accepted tag without checking its length again.
bool is_tag(const char* text, size_t length) {
    if (length < 2 || length > TAG_SIZE - 1) {
        return false;
    }
    for (size_t i = 0; i < length; i++) {
        if (!tag_char(text[i])) {
            return false;
        }
    }
    return true;
}

// Only a is folded to lower case, so b must be given in lower case already. Both must have length
// readable bytes; the callers check that first.
bool same_letters(const char* a, const char* b, size_t length) {
    for (size_t i = 0; i < length; i++) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? (char)(a[i] - 'A' + 'a') : a[i];
        if (x != b[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

bool subtitle_name_matches(const char* video_base, const char* name, char* tag) {
    size_t base = strlen(video_base);
    size_t length = strlen(name);
    tag[0] = '\0';
    // The sum keeps the extension from overlapping the base name, so the subtraction that gives
    // middle_length cannot wrap.
    if (length < base + 4 || memcmp(name, video_base, base) != 0) {
        return false;
    }
    const char* ext = name + length - 4;
    if (!(same_letters(ext, ".srt", 4) || same_letters(ext, ".vtt", 4))) {
        return false;
    }
    const char* middle = name + base; // "" or ".TAG", before the extension
    size_t middle_length = (size_t)(ext - middle);
    if (middle_length == 0) {
        return true;
    }
    // For the base "film", "film.en.srt" has the middle ".en" and gives "en". "film 2.srt" fails
    // on the blank, and "film.a.en.srt" fails because a dot is no tag character.
    if (middle[0] != '.' || !is_tag(middle + 1, middle_length - 1)) {
        return false;
    }
    memcpy(tag, middle + 1, middle_length - 1);
    tag[middle_length - 1] = '\0';
    return true;
}

void subtitle_name_tag(const char* name, char* tag) {
    tag[0] = '\0';
    const char* last = strrchr(name, '.');
    // A name whose only dot comes first has nothing before it, and last - 1 would point ahead of
    // the string.
    if (!last || last == name) {
        return;
    }
    const char* before = last - 1;
    while (before > name && *before != '.') {
        before--;
    }
    if (*before != '.') {
        return;
    }
    // In "film.en.srt" the dots are at 4 and 7, so the length is 7 - 4 - 1 = 2. Only the form is
    // checked: "film.2019.srt" gives "2019", for which language_name has no entry.
    size_t length = (size_t)(last - before - 1);
    if (is_tag(before + 1, length)) {
        memcpy(tag, before + 1, length);
        tag[length] = '\0';
    }
}

const char* language_name(const char* tag) {
    static const struct {
        // The blank after the last tag matters too: the search finds the end of each tag by it,
        // and strchr would return null without it.
        const char* tags; // the tags of one language, each followed by a blank
        const char* name;
    } LANGUAGES[] = {
        {"en eng ", "English"},
        {"fr fre fra ", "French"},
        {"de ger deu ", "German"},
        {"es spa ", "Spanish"},
        {"pt por ", "Portuguese"},
        {"pt-BR ", "Portuguese (Brazil)"},
        {"it ita ", "Italian"},
        {"nl dut nld ", "Dutch"},
        {"ru rus ", "Russian"},
        {"pl pol ", "Polish"},
        {"uk ukr ", "Ukrainian"},
        {"cs cze ces ", "Czech"},
        {"hu hun ", "Hungarian"},
        {"ro rum ron ", "Romanian"},
        {"el gre ell ", "Greek"},
        {"tr tur ", "Turkish"},
        {"sv swe ", "Swedish"},
        {"no nor nb nob ", "Norwegian"},
        {"da dan ", "Danish"},
        {"fi fin ", "Finnish"},
        {"ar ara ", "Arabic"},
        {"he heb ", "Hebrew"},
        {"fa per fas ", "Persian"},
        {"hi hin ", "Hindi"},
        {"bn ben ", "Bengali"},
        {"zh chi zho ", "Chinese"},
        {"zh-Hans ", "Chinese (Simplified)"},
        {"zh-Hant ", "Chinese (Traditional)"},
        {"ja jpn ", "Japanese"},
        {"ko kor ", "Korean"},
        {"th tha ", "Thai"},
        {"vi vie ", "Vietnamese"},
        {"id ind ", "Indonesian"},
        {"ms may msa ", "Malay"},
    };
    size_t length = strlen(tag);
    for (const auto& language : LANGUAGES) {
        for (const char* at = language.tags; *at;) {
            const char* blank = strchr(at, ' ');
            // Comparing the whole length keeps "pt" from matching "pt-BR". Case counts, so "EN" is
            // not found, and an empty tag matches nothing.
            if ((size_t)(blank - at) == length && memcmp(at, tag, length) == 0) {
                return language.name;
            }
            at = blank + 1;
        }
    }
    return nullptr;
}

namespace {

// The file's bytes through one window, refilled where a read falls outside
// it. Its bytes stay from one piece to the next of the same answer, where no
// other answer has filled it in between.
struct Window {
    const TextReader* reader;
    TextRead read; // whose bytes it holds: the reader's function and context
    void* context;
    char bytes[65536];
    uint64_t at;
    size_t length;
};
Window window;

// The byte at offset, or -1 past the end (or past the most read of a file).
int byte_at(uint64_t offset) {
    uint64_t size =
        window.reader->size < SUBTITLE_FILE_MOST ? window.reader->size : SUBTITLE_FILE_MOST;
    if (offset >= size) {
        return -1;
    }
    // The window begins at the offset asked for, so reading forward refills it once per window,
    // while a jump back before its start costs another read. A read that gives fewer bytes than
    // wanted just makes a shorter window.
    if (offset < window.at || offset - window.at >= window.length) {
        uint64_t rest = size - offset;
        size_t want = rest < sizeof window.bytes ? (size_t)rest : sizeof window.bytes;
        long n = window.reader->read(window.reader->context, offset, window.bytes, want);
        window.at = offset;
        window.length = n > 0 ? (size_t)n : 0;
        // A failed read and an empty one both look like the end of the file to the callers.
        if (window.length == 0) {
            return -1;
        }
    }
    // The cast keeps bytes from 0x80 up positive, so that 0xFF is not mistaken for the -1 of the
    // end.
    return (unsigned char)window.bytes[offset - window.at];
}

// The offset of the first CR or LF at or after offset, or the end: the rest
// of a line too long to keep is passed over a window at a time.
uint64_t line_break_from(uint64_t offset) {
    while (byte_at(offset) >= 0) {
        const char* from = window.bytes + (offset - window.at);
        size_t left = window.length - (size_t)(offset - window.at);
        for (size_t i = 0; i < left; i++) {
            if (from[i] == '\n' || from[i] == '\r') {
                return offset + i;
            }
        }
        offset += left;
    }
    return offset;
}

// UTF8 also stands for text without a mark, whose lines read_line may still take as Windows-1252.
enum Encoding { UTF8, UTF16LE, UTF16BE };

// The file's encoding by its byte order mark, and where its text begins.
Encoding encoding_of(uint64_t* text_at) {
    int a = byte_at(0), b = byte_at(1), c = byte_at(2);
    if (a == 0xEF && b == 0xBB && c == 0xBF) {
        *text_at = 3;
        return UTF8;
    }
    if (a == 0xFF && b == 0xFE) {
        *text_at = 2;
        return UTF16LE;
    }
    if (a == 0xFE && b == 0xFF) {
        *text_at = 2;
        return UTF16BE;
    }
    *text_at = 0;
    return UTF8;
}

// The UTF-16 code unit at offset, or -1 where its two bytes are not there.
long unit_at(uint64_t offset, bool little_endian) {
    int a = byte_at(offset);
    int b = a < 0 ? -1 : byte_at(offset + 1);
    if (a < 0 || b < 0) {
        return -1;
    }
    return little_endian ? (long)(b << 8 | a) : (long)(a << 8 | b);
}

// Windows-1252's characters for 0x80-0x9F, as the WHATWG Encoding Standard
// has them (the rest of the bytes are their own code points).
const uint16_t CP1252[32] = {0x20AC, 0x81,   0x201A, 0x192,  0x201E, 0x2026, 0x2020, 0x2021,
                             0x2C6,  0x2030, 0x160,  0x2039, 0x152,  0x8D,   0x17D,  0x8F,
                             0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                             0x2DC,  0x2122, 0x161,  0x203A, 0x153,  0x9D,   0x17E,  0x178};

// Appends the code point as UTF-8 when it fits in room; false when it does not.
bool put_point(uint32_t point, char* out, size_t room, size_t* length) {
    // The lead byte holds the top bits and each following byte six more: 0x20AC becomes E2 82 AC.
    char b[4];
    size_t n;
    if (point < 0x80) {
        b[0] = (char)point, n = 1;
    } else if (point < 0x800) {
        b[0] = (char)(0xC0 | point >> 6), b[1] = (char)(0x80 | (point & 0x3F)), n = 2;
    } else if (point < 0x10000) {
        b[0] = (char)(0xE0 | point >> 12), b[1] = (char)(0x80 | ((point >> 6) & 0x3F));
        b[2] = (char)(0x80 | (point & 0x3F)), n = 3;
    } else {
        b[0] = (char)(0xF0 | point >> 18), b[1] = (char)(0x80 | ((point >> 12) & 0x3F));
        b[2] = (char)(0x80 | ((point >> 6) & 0x3F)), b[3] = (char)(0x80 | (point & 0x3F)), n = 4;
    }
    // A character goes in whole or not at all, so a cut line still ends in valid UTF-8.
    if (*length + n > room) {
        return false;
    }
    memcpy(out + *length, b, n);
    *length += n;
    return true;
}

// Reads the line at *offset as UTF-8 into line (at most VTT_LINE_MOST bytes,
// cut at a character; the rest of the line is passed over), moving *offset
// to the next line; false at the end of the file. A line ends at LF, CR or
// CR LF; zero bytes are dropped.
bool read_line(Encoding encoding, uint64_t* offset, char* line, size_t* length) {
    *length = 0;
    uint64_t at = *offset;
    if (byte_at(at) < 0) {
        return false;
    }
    if (encoding != UTF8) {
        bool little_endian = encoding == UTF16LE;
        bool full = false;
        for (;;) {
            long unit = unit_at(at, little_endian);
            if (unit < 0) {
                at += byte_at(at) < 0 ? 0 : 1; // a last odd byte
                break;
            }
            at += 2;
            if (unit == '\n') {
                break;
            }
            if (unit == '\r') {
                if (unit_at(at, little_endian) == '\n') {
                    at += 2;
                }
                break;
            }
            uint32_t point = (uint32_t)unit;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                long low = unit_at(at, little_endian);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    point = 0x10000 + (((uint32_t)unit - 0xD800) << 10) + ((uint32_t)low - 0xDC00);
                    at += 2;
                } else {
                    point = 0xFFFD;
                }
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                point = 0xFFFD;
            }
            if (point != 0 && !full) {
                full = !put_point(point, line, VTT_LINE_MOST, length);
            }
        }
        *offset = at;
        return true;
    }
    // Eight-bit text: the line's bytes as they are where they are UTF-8, else
    // as Windows-1252.
    static char raw[VTT_LINE_MOST + 4];
    size_t raw_length = 0;
    bool cut = false;
    for (;;) {
        int c = byte_at(at);
        if (c < 0) {
            break;
        }
        at++;
        if (c == '\n') {
            break;
        }
        if (c == '\r') {
            if (byte_at(at) == '\n') {
                at++;
            }
            break;
        }
        if (c == 0) {
            continue;
        }
        if (raw_length < sizeof raw) {
            raw[raw_length++] = (char)c;
        } else {
            cut = true;
            at = line_break_from(at);
        }
    }
    *offset = at;
    const unsigned char* p = (const unsigned char*)raw;
    bool valid = true;
    size_t checked = 0;
    while (checked < raw_length) {
        size_t n = utf8_sequence(p + checked, raw_length - checked);
        if (n == 0) {
            // A sequence cut by the line's own cut is no fault of the text.
            valid = (cut || raw_length == sizeof raw) && raw_length - checked < 4 &&
                    (p[checked] & 0xC0) == 0xC0;
            break;
        }
        checked += n;
    }
    if (valid) {
        size_t n = 0;
        while (n < checked) {
            size_t step = utf8_sequence(p + n, checked - n);
            if (n + step > VTT_LINE_MOST) {
                break;
            }
            n += step;
        }
        memcpy(line, raw, n);
        *length = n;
        return true;
    }
    for (size_t i = 0; i < raw_length; i++) {
        uint32_t point = p[i] >= 0x80 && p[i] < 0xA0 ? CP1252[p[i] - 0x80] : p[i];
        if (!put_point(point, line, VTT_LINE_MOST, length)) {
            break;
        }
    }
    return true;
}

bool blank_line(const char* line, size_t length) {
    for (size_t i = 0; i < length; i++) {
        if (line[i] != ' ' && line[i] != '\t') {
            return false;
        }
    }
    return true;
}

// A cue number may have blanks around it, but needs at least one digit and nothing else: "12 "
// passes, "12a" and an empty line do not.
bool digits_line(const char* line, size_t length) {
    size_t i = 0;
    while (i < length && line[i] == ' ') {
        i++;
    }
    size_t first = i;
    while (i < length && line[i] >= '0' && line[i] <= '9') {
        i++;
    }
    size_t last = i;
    while (i < length && (line[i] == ' ' || line[i] == '\t')) {
        i++;
    }
    return last > first && i == length;
}

bool has_arrow(const char* line, size_t length) {
    // Adding to i instead of subtracting from length keeps lines shorter than three bytes from
    // wrapping the unsigned bound.
    for (size_t i = 0; i + 3 <= length; i++) {
        if (line[i] == '-' && line[i + 1] == '-' && line[i + 2] == '>') {
            return true;
        }
    }
    return false;
}

// Reads 1 to most digits at *p (before end) as a number.
bool number(const char** p, const char* end, size_t most, unsigned* value) {
    const char* start = *p;
    *value = 0;
    while (*p < end && **p >= '0' && **p <= '9' && (size_t)(*p - start) < most) {
        *value = *value * 10 + (unsigned)(**p - '0');
        (*p)++;
    }
    // A further digit means the number is too long, so "123" fails with most 2 rather than being
    // read as 12.
    return *p > start && !(*p < end && **p >= '0' && **p <= '9');
}

// One time of a timing line: [H]H:MM:SS,mmm, MM:SS,mmm, with "." for ",",
// and 1 to 3 digits of milliseconds read as a number of milliseconds.
bool read_time(const char** p, const char* end, unsigned* ms_total) {
    while (*p < end && (**p == ' ' || **p == '\t')) {
        (*p)++;
    }
    unsigned parts[3];
    size_t count = 0;
    for (;;) {
        if (count == 3 || !number(p, end, 2, &parts[count])) {
            return false;
        }
        count++;
        if (*p < end && **p == ':') {
            (*p)++;
            continue;
        }
        break;
    }
    unsigned ms;
    if (count < 2 || *p == end || (**p != ',' && **p != '.')) {
        return false;
    }
    (*p)++;
    if (!number(p, end, 3, &ms)) {
        return false;
    }
    unsigned hours = count == 3 ? parts[0] : 0;
    unsigned minutes = parts[count - 2];
    unsigned seconds = parts[count - 1];
    if (minutes > 59 || seconds > 59) {
        return false;
    }
    *ms_total = ((hours * 60 + minutes) * 60 + seconds) * 1000 + ms;
    return true;
}

void format_time(unsigned ms, char* out, size_t room) {
    snprintf(out, room, "%02u:%02u:%02u.%03u", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
             ms % 1000);
}

// A timing line as WebVTT's, "HH:MM:SS.mmm --> HH:MM:SS.mmm\n"; false where it is not understood.
bool timing(const char* line, size_t length, char* out, size_t room, size_t* at) {
    const char* p = line;
    const char* end = line + length;
    unsigned start, stop;
    if (!read_time(&p, end, &start)) {
        return false;
    }
    while (p < end && (p[0] == ' ' || p[0] == '\t')) {
        p++;
    }
    if (end - p < 3 || memcmp(p, "-->", 3) != 0) {
        return false;
    }
    p += 3;
    if (!read_time(&p, end, &stop)) {
        return false;
    }
    char a[24], b[24];
    format_time(start, a, sizeof a);
    format_time(stop, b, sizeof b);
    int n = snprintf(out + *at, room - *at, "%s --> %s\n", a, b);
    *at += (size_t)n;
    return true;
}

// Does not check for room: vtt_piece starts a line only while a full VTT_PIECE_ROOM is left, and
// the output of one line stays within that.
void put(char* out, size_t* at, const char* text, size_t length) {
    memcpy(out + *at, text, length);
    *at += length;
}

// A cue's text line: i, b and u tags kept, font tags dropped with their text
// kept, override blocks ({\an8}) dropped, "&" and any other "<" escaped. An
// arrow would make the line a timing line, so a ">" that would close one in
// what is written (after the tags between its dashes are gone) is escaped.
void cue_text(const char* line, size_t length, char* out, size_t* at) {
    static const char* const KEPT[] = {"<i>", "</i>", "<b>", "</b>", "<u>", "</u>"};
    const size_t line_start = *at;
    for (size_t i = 0; i < length;) {
        const char* rest = line + i;
        size_t left = length - i;
        if (*rest == '>' && *at - line_start >= 2 && out[*at - 1] == '-' && out[*at - 2] == '-') {
            put(out, at, "&gt;", 4);
            i++;
            continue;
        }
        if (*rest == '&') {
            put(out, at, "&amp;", 5);
            i++;
            continue;
        }
        if (*rest == '{' && left >= 2 && rest[1] == '\\') {
            const char* close = (const char*)memchr(rest, '}', left);
            if (close) {
                i += (size_t)(close - rest) + 1;
                continue;
            }
        }
        if (*rest == '<') {
            bool kept = false;
            for (const char* tag : KEPT) {
                size_t n = strlen(tag);
                if (left >= n && same_letters(rest, tag, n)) {
                    put(out, at, tag, n);
                    i += n;
                    kept = true;
                    break;
                }
            }
            if (kept) {
                continue;
            }
            const char* close = (const char*)memchr(rest, '>', left);
            if (close && ((left >= 6 && same_letters(rest, "<font", 5) &&
                           (rest[5] == ' ' || rest[5] == '>')) ||
                          (left >= 7 && same_letters(rest, "</font>", 7)))) {
                i += (size_t)(close - rest) + 1;
                continue;
            }
            put(out, at, "&lt;", 4);
            i++;
            continue;
        }
        put(out, at, rest, 1);
        i++;
    }
    put(out, at, "\n", 1);
}

// Where the cursor stands: the offset of the next line, what it is in, and
// what was decided of the file at its first piece (its encoding, and whether
// it is WebVTT already), so that no later piece reads its start again.
enum Place { EXPECT_CUE = 0, IN_CUE = 1, SKIP_CUE = 2 };
const uint64_t OFFSET_BITS = 0xFFFFFFFFFFFFull;
const int PLACE_SHIFT = 48;
const uint64_t STARTED = 1ull << 50;
const uint64_t DONE = 1ull << 51;
const uint64_t IS_VTT = 1ull << 52;
const int ENCODING_SHIFT = 53;

// The input a piece reads before it gives the loop back, past the line it is on.
const uint64_t PIECE_READ_MOST = 256 * 1024;

// Two buffers are needed because a cue's number in line is written only after the line behind it
// has been read into next.
char line[VTT_LINE_MOST];
char next[VTT_LINE_MOST];

} // namespace

size_t vtt_piece(const TextReader& reader, uint64_t* cursor, char* out, size_t room) {
    if (*cursor & DONE || room < VTT_PIECE_ROOM) {
        return 0;
    }
    window.reader = &reader;
    if (!(*cursor & STARTED) || window.read != reader.read || window.context != reader.context) {
        window.read = reader.read;
        window.context = reader.context;
        window.at = 0;
        window.length = 0;
    }
    size_t length;
    size_t at = 0;
    if (!(*cursor & STARTED)) {
        uint64_t text_at;
        Encoding encoding = encoding_of(&text_at);
        // A file that starts with WEBVTT is WebVTT already.
        uint64_t first_at = text_at;
        bool vtt = read_line(encoding, &first_at, line, &length) && length >= 6 &&
                   memcmp(line, "WEBVTT", 6) == 0 &&
                   (length == 6 || line[6] == ' ' || line[6] == '\t');
        if (!vtt) {
            put(out, &at, "WEBVTT\n\n", 8);
        }
        *cursor = text_at | STARTED | (vtt ? IS_VTT : 0) | (uint64_t)encoding << ENCODING_SHIFT;
    }
    Encoding encoding = (Encoding)((*cursor >> ENCODING_SHIFT) & 3);
    bool vtt = *cursor & IS_VTT;
    uint64_t offset = *cursor & OFFSET_BITS;
    const uint64_t piece_start = offset;
    Place place = (Place)((*cursor >> PLACE_SHIFT) & 3);
    bool ended = false;
    while (room - at >= VTT_PIECE_ROOM) {
        // Lines that make nothing (stray text, a skipped cue) end the piece
        // too once it has read its share: a blank line between cues stands
        // for them, since an empty piece would say the body is done.
        if (offset - piece_start >= PIECE_READ_MOST && (at > 0 || place != IN_CUE)) {
            if (at == 0) {
                put(out, &at, "\n", 1);
            }
            break;
        }
        if (!read_line(encoding, &offset, line, &length)) {
            if (place == IN_CUE) {
                put(out, &at, "\n", 1);
            }
            ended = true;
            break;
        }
        if (vtt) {
            put(out, &at, line, length);
            put(out, &at, "\n", 1);
            continue;
        }
        bool blank = blank_line(line, length);
        if (place == EXPECT_CUE) {
            if (blank) {
                continue;
            }
            if (digits_line(line, length)) {
                uint64_t after = offset;
                size_t next_length;
                if (read_line(encoding, &after, next, &next_length) &&
                    has_arrow(next, next_length)) {
                    size_t mark = at;
                    put(out, &at, line, length);
                    put(out, &at, "\n", 1);
                    if (timing(next, next_length, out, room, &at)) {
                        place = IN_CUE;
                    } else {
                        at = mark; // a cue whose timing is not understood is skipped whole
                        place = SKIP_CUE;
                    }
                    offset = after;
                }
                continue; // otherwise a stray number
            }
            if (has_arrow(line, length)) {
                place = timing(line, length, out, room, &at) ? IN_CUE : SKIP_CUE;
            }
            continue; // otherwise stray text between cues
        }
        if (!blank) {
            if (place == IN_CUE) {
                cue_text(line, length, out, &at);
            }
            continue;
        }
        // A blank line ends the cue only where the next text starts one: a
        // timing line, or a number followed by one. Other blank lines in a
        // cue's text are dropped.
        uint64_t ahead = offset;
        uint64_t text_start = ahead;
        size_t next_length = 0;
        bool found = false;
        while (read_line(encoding, &ahead, next, &next_length)) {
            if (!blank_line(next, next_length)) {
                found = true;
                break;
            }
            text_start = ahead;
        }
        bool starts = false;
        if (found) {
            starts = has_arrow(next, next_length);
            if (!starts && digits_line(next, next_length)) {
                uint64_t after = ahead;
                starts =
                    read_line(encoding, &after, next, &next_length) && has_arrow(next, next_length);
            }
        }
        if (!found || starts) {
            if (place == IN_CUE) {
                put(out, &at, "\n", 1);
            }
            place = EXPECT_CUE;
        }
        offset = found ? text_start : ahead;
    }
    *cursor = (offset & OFFSET_BITS) | (uint64_t)place << PLACE_SHIFT | STARTED |
              (vtt ? IS_VTT : 0) | (uint64_t)encoding << ENCODING_SHIFT | (ended ? DONE : 0);
    return at;
}

size_t cue_lines(const char* text, size_t length, char* out) {
    static char clean[VTT_LINE_MOST * 3];
    size_t at = 0;
    const char* end = text + length;
    for (const char* p = text; p < end;) {
        const char* line_end = p;
        while (line_end < end && *line_end != '\r' && *line_end != '\n') {
            line_end++;
        }
        // The line as UTF-8, in parts of at most VTT_LINE_MOST input bytes.
        while (p < line_end) {
            size_t n = 0;
            const char* part_end =
                line_end - p > (long)VTT_LINE_MOST ? p + VTT_LINE_MOST : line_end;
            while (p < part_end) {
                size_t sequence = utf8_sequence((const unsigned char*)p, (size_t)(line_end - p));
                if (sequence == 0) {
                    memcpy(clean + n, "\xEF\xBF\xBD", 3);
                    n += 3;
                    p++;
                } else {
                    if (*p != '\0') {
                        memcpy(clean + n, p, sequence);
                        n += sequence;
                    }
                    p += sequence;
                }
            }
            if (!blank_line(clean, n)) {
                cue_text(clean, n, out, &at);
            }
        }
        p = line_end < end ? line_end + 1 : end;
    }
    return at;
}

namespace {

enum StreamPlace { STREAM_HEADER, STREAM_BETWEEN, STREAM_CUE, STREAM_SKIP };

// One whole line of a converter's WebVTT.
void stream_line(VttStream* stream, const char* line, size_t length, char* out, size_t* at) {
    bool blank = blank_line(line, length);
    switch (stream->place) {
    case STREAM_HEADER:
        if (blank) {
            put(out, at, "WEBVTT\n\n", 8);
            stream->place = STREAM_BETWEEN;
        }
        return;
    case STREAM_BETWEEN:
        if (has_arrow(line, length)) {
            stream->place = timing(line, length, out, (size_t)-1, at) ? STREAM_CUE : STREAM_SKIP;
        }
        return; // a blank line, or a cue's identifier
    case STREAM_CUE:
        if (blank) {
            put(out, at, "\n", 1);
            stream->place = STREAM_BETWEEN;
        } else {
            cue_text(line, length, out, at);
        }
        return;
    default:
        stream->place = blank ? STREAM_BETWEEN : STREAM_SKIP;
    }
}

} // namespace

size_t vtt_stream(VttStream* stream, const char* in, size_t n, bool end, char* out) {
    size_t at = 0;
    for (size_t i = 0; i < n; i++) {
        char c = in[i];
        if (c == '\n') {
            size_t length = stream->carry_length;
            if (length > 0 && stream->carry[length - 1] == '\r') {
                length--;
            }
            stream_line(stream, stream->carry, length, out, &at);
            stream->carry_length = 0;
        } else if (c != '\0' && stream->carry_length < VTT_LINE_MOST) {
            stream->carry[stream->carry_length++] = c;
        }
    }
    if (end) {
        if (stream->carry_length > 0) {
            stream_line(stream, stream->carry, stream->carry_length, out, &at);
            stream->carry_length = 0;
        }
        if (stream->place == STREAM_HEADER) {
            put(out, &at, "WEBVTT\n\n", 8);
        } else if (stream->place == STREAM_CUE) {
            put(out, &at, "\n", 1);
        }
        stream->place = STREAM_BETWEEN;
    }
    return at;
}
