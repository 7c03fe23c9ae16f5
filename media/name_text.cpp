/*
 * Turns file names into text to show or to paste into a shell. plain_length decides at each
 * position whether a character goes through or its first byte needs an escape; name_needs_escapes,
 * shown_name and append_quoted all step through a name by it, so they agree. Output goes through
 * put, which keeps *at and the ending NUL in step.
 */
#include "media/name_text.h"

#include "media/utf8_text.h"

#include <stdio.h>
#include <string.h>

// How many bytes at p (n left) go as they are: the next character's length
// where it is shown as itself, 0 where its first byte is shown as \xHH.
static size_t plain_length(const unsigned char* p, size_t n) {
    if (p[0] < 0x20 || p[0] == 0x7F) {
        return 0;
    }
    size_t length = utf8_sequence(p, n);
    // These control characters take two bytes in UTF-8, C2 80 to C2 9F; C2 A0 is the first pair
    // shown as itself.
    if (length == 2 && p[0] == 0xC2 && p[1] < 0xA0) {
        return 0; // U+0080-U+009F
    }
    return length;
}

bool name_needs_escapes(const char* text, size_t length) {
    const unsigned char* p = (const unsigned char*)text;
    for (size_t i = 0; i < length;) {
        size_t n = plain_length(p + i, length - i);
        if (n == 0) {
            return true;
        }
        i += n;
    }
    return false;
}

// Appends length bytes at *at where they fit whole, with room for the NUL.
static bool put(char* out, size_t room, size_t* at, const char* bytes, size_t length) {
    // The >= keeps a byte for the NUL: room 5 takes 4 bytes. A piece that does not fit is refused
    // whole, so no character or escape is cut in half.
    if (*at + length >= room) {
        return false;
    }
    memcpy(out + *at, bytes, length);
    *at += length;
    out[*at] = '\0';
    return true;
}

static bool put_escape(char* out, size_t room, size_t* at, unsigned char byte) {
    char escape[5];
    snprintf(escape, sizeof escape, "\\x%02X", byte);
    return put(out, room, at, escape, 4);
}

size_t shown_name(const char* text, char* out, size_t room) {
    const unsigned char* p = (const unsigned char*)text;
    size_t length = strlen(text);
    size_t at = 0;
    if (room > 0) {
        out[0] = '\0';
    }
    for (size_t i = 0; i < length;) {
        size_t n = plain_length(p + i, length - i);
        if (!(n ? put(out, room, &at, text + i, n) : put_escape(out, room, &at, p[i]))) {
            break;
        }
        i += n ? n : 1;
    }
    return at;
}

// True where the character at p (n bytes long) ends a single-quoted string
// in PowerShell: ' and the quotation marks U+2018-U+201B.
static bool powershell_quote(const unsigned char* p, size_t n) {
    return (n == 1 && p[0] == '\'') ||
           (n == 3 && p[0] == 0xE2 && p[1] == 0x80 && p[2] >= 0x98 && p[2] <= 0x9B);
}

void append_quoted(char* out, size_t room, size_t* at, const char* text, size_t length,
                   const char* suffix, Quoting quoting) {
    const unsigned char* p = (const unsigned char*)text;
    // POSIX single quotes know no escapes, so a name with a byte to escape takes the $'...' form:
    // a, newline, b becomes $'a\x0Ab'.
    bool dollar = quoting == QUOTE_POSIX && name_needs_escapes(text, length);
    if (!put(out, room, at, dollar ? "$'" : "'", dollar ? 2 : 1)) {
        return;
    }
    for (size_t i = 0; i < length;) {
        size_t n = plain_length(p + i, length - i);
        bool fits;
        if (n == 0) {
            // PowerShell's single quotes know no escapes either, so the byte is left out;
            // command_lead asks for a rename first.
            fits = quoting == QUOTE_POWERSHELL || put_escape(out, room, at, p[i]);
            n = 1;
        } else if (dollar && (text[i] == '\\' || text[i] == '\'')) {
            char escaped[2] = {'\\', text[i]};
            fits = put(out, room, at, escaped, 2);
        } else if (!dollar && quoting == QUOTE_POSIX && text[i] == '\'') {
            // Closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
            fits = put(out, room, at, "'\\''", 4);
        } else if (quoting == QUOTE_POWERSHELL && powershell_quote(p + i, n)) {
            // Inside PowerShell's single quotes a doubled quote stands for one: it's becomes
            // 'it''s'.
            fits = put(out, room, at, text + i, n) && put(out, room, at, text + i, n);
        } else {
            fits = put(out, room, at, text + i, n);
        }
        if (!fits) {
            return;
        }
        i += n;
    }
    // The suffix goes inside the quotes as it is, so it must hold nothing that needs quoting or
    // escaping.
    put(out, room, at, suffix, strlen(suffix));
    put(out, room, at, "'", 1);
}

const char* command_lead(const char* text, Quoting quoting) {
    bool escapes = name_needs_escapes(text, strlen(text));
    if (quoting == QUOTE_POWERSHELL) {
        return escapes ? "rename the file without control characters, then run: in PowerShell: "
                       : "in PowerShell: ";
    }
    return escapes ? "in bash or zsh: " : "";
}
