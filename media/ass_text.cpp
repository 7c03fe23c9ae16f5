#include "media/ass_text.h"

#include "media/utf8_text.h"

#include <string.h>

namespace {

// What is written so far, and the styles open in it, innermost last.
struct Writer {
    char* out;
    size_t at;
    size_t line_start;
    char open[2]; // 'i', 'b'
    int depth;
};

void put(Writer* w, const char* text, size_t length) {
    memcpy(w->out + w->at, text, length);
    w->at += length;
}

bool is_open(const Writer* w, char style) {
    return (w->depth > 0 && w->open[0] == style) || (w->depth > 1 && w->open[1] == style);
}

void tag(Writer* w, char style, bool closing) {
    char text[4] = {'<', '/', style, '>'};
    if (closing) {
        put(w, text, 4);
    } else {
        text[1] = style;
        text[2] = '>';
        put(w, text, 3);
    }
}

// Turns a style on or off; where it is not the innermost, the inner one is
// closed first and opened again after, so that the tags nest.
void set_style(Writer* w, char style, bool on) {
    if (on == is_open(w, style)) {
        return;
    }
    if (on) {
        tag(w, style, false);
        w->open[w->depth++] = style;
        return;
    }
    char inner = w->open[w->depth - 1];
    if (inner != style) {
        tag(w, inner, true);
    }
    tag(w, style, true);
    if (inner != style) {
        tag(w, inner, false);
        w->open[0] = inner;
    }
    w->depth--;
}

// Ends the line where it has text (a blank line would end the cue).
void end_line(Writer* w) {
    if (w->at > w->line_start) {
        put(w, "\n", 1);
        w->line_start = w->at;
    }
}

void put_char(Writer* w, char c) {
    if (c == '&') {
        put(w, "&amp;", 5);
    } else if (c == '<') {
        put(w, "&lt;", 4);
    } else if (c == '>' && w->at - w->line_start >= 2 && w->out[w->at - 1] == '-' &&
               w->out[w->at - 2] == '-') {
        put(w, "&gt;", 4); // "-->" would make the line a timing line
    } else if (c == '\r' || c == '\n') {
        end_line(w);
    } else if (c != '\0') {
        put(w, &c, 1);
    }
}

// The number after a tag's letter at p (before end), or -1 where none follows.
long number_at(const char* p, const char* end) {
    long value = -1;
    for (; p < end && *p >= '0' && *p <= '9'; p++) {
        value = (value < 0 ? 0 : value) * 10 + (*p - '0');
        if (value > 100000) {
            value = 100000;
        }
    }
    return value;
}

// The tags of one override block, between its braces.
void override_block(Writer* w, const char* p, const char* end, bool* drawing) {
    for (; p < end; p++) {
        if (*p != '\\' || end - p < 2) {
            continue;
        }
        const char name = p[1];
        const char* after = p + 2;
        bool ends = after == end || *after == '\\' || *after == '}';
        long n = number_at(after, end);
        if (name == 'i' && (n >= 0 || ends)) {
            set_style(w, 'i', n > 0);
        } else if (name == 'b' && (n >= 0 || ends)) {
            // \b1, or a weight: 700 is bold, 400 is not.
            set_style(w, 'b', n == 1 || n >= 600);
        } else if (name == 'p' && n >= 0) {
            *drawing = n > 0;
        } else if (name == 'r' && (ends || (after < end && *after != 'i'))) {
            // \r, or \rSTYLE: back to the style's own, which this text does not know
            set_style(w, 'b', false);
            set_style(w, 'i', false);
        }
    }
}

} // namespace

size_t ass_event_text(const char* text, size_t length, char* out) {
    Writer w = {out, 0, 0, {0, 0}, 0};
    bool drawing = false;
    const char* end = text + length;
    for (const char* p = text; p < end; p++) {
        if (*p == '{') {
            const char* close = (const char*)memchr(p, '}', (size_t)(end - p));
            const char* block_end = close ? close : end;
            override_block(&w, p + 1, block_end, &drawing);
            p = close ? close : end - 1;
            continue;
        }
        if (drawing) {
            continue;
        }
        if (*p == '\\' && end - p >= 2 && (p[1] == 'N' || p[1] == 'n' || p[1] == 'h')) {
            if (p[1] == 'h') {
                put(&w, " ", 1);
            } else {
                end_line(&w);
            }
            p++;
            continue;
        }
        size_t sequence = utf8_sequence((const unsigned char*)p, (size_t)(end - p));
        if (sequence > 1) {
            put(&w, p, sequence);
            p += sequence - 1;
        } else if (sequence == 0) {
            put(&w, "\xEF\xBF\xBD", 3); // a byte that is no UTF-8
        } else {
            put_char(&w, *p);
        }
    }
    // A line of tags alone is no text.
    bool only_tags = w.at == w.line_start;
    while (w.depth > 0) {
        set_style(&w, w.open[w.depth - 1], false);
    }
    if (only_tags) {
        w.at = w.line_start;
    }
    end_line(&w);
    // Tags alone, with no letter between them, are no text either.
    for (size_t i = 0; i < w.at; i++) {
        if (out[i] == '<') {
            const char* close = (const char*)memchr(out + i, '>', w.at - i);
            i = (size_t)(close - out);
        } else if (out[i] != '\n') {
            return w.at;
        }
    }
    return 0;
}

size_t ass_cue_text(const char* block, size_t length, char* out) {
    const char* p = block;
    const char* end = block + length;
    for (int commas = 0; commas < 8; commas++) {
        const char* comma = (const char*)memchr(p, ',', (size_t)(end - p));
        if (!comma) {
            return 0;
        }
        p = comma + 1;
    }
    return ass_event_text(p, (size_t)(end - p), out);
}
