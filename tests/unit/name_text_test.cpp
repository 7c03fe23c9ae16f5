// File names where people read them or paste them: shown without the bytes a
// terminal acts on, quoted for a POSIX shell or for PowerShell.
#include "media/name_text.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

namespace {

std::string shown(const std::string& text, size_t room = 4096) {
    std::string out(room, '\0');
    size_t length = shown_name(text.c_str(), &out[0], room);
    EXPECT_EQ(length, strlen(out.c_str()));
    return out.substr(0, length);
}

std::string quoted(const std::string& text, Quoting quoting, const char* suffix = "") {
    char out[4096];
    size_t at = 0;
    append_quoted(out, sizeof out, &at, text.data(), text.size(), suffix, quoting);
    EXPECT_EQ(at, strlen(out));
    return std::string(out, at);
}

TEST(NameText, ShownNamesHoldNoByteATerminalActsOn) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"clip.mp4", "clip.mp4"},
        {"caf\xc3\xa9 \xe2\x80\x99 \xf0\x9f\x8e\xac.mkv",
         "caf\xc3\xa9 \xe2\x80\x99 \xf0\x9f\x8e\xac.mkv"},
        {"\x1b[3Dx; touch PWNED.avi", "\\x1B[3Dx; touch PWNED.avi"},
        {"a\tb\nc\rd", "a\\x09b\\x0Ac\\x0Dd"},
        {"del\x7f", "del\\x7F"},
        {"c1 \xc2\x80 \xc2\x9b \xc2\x9f", "c1 \\xC2\\x80 \\xC2\\x9B \\xC2\\x9F"},
        {"\xc2\xa0nbsp", "\xc2\xa0nbsp"}, // U+00A0 is no control
        {"bad\xff", "bad\\xFF"},
        {"\x9b", "\\x9B"},                   // a lone C1 byte, no UTF-8
        {"cut\xe2\x80", "cut\\xE2\\x80"},    // a sequence cut at the end
        {"\xc0\xaf", "\\xC0\\xAF"},          // an overlong "/"
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"}, // a surrogate
        {"back\\slash $(x) 'q'", "back\\slash $(x) 'q'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown(c.text), c.shown) << c.text;
        EXPECT_EQ(name_needs_escapes(c.text.data(), c.text.size()), c.shown != c.text) << c.text;
    }
    // Every byte alone (a name holds no zero byte): each control, and each
    // byte that is no UTF-8 alone, as \xHH.
    for (int b = 1; b < 256; b++) {
        std::string one(1, (char)b);
        bool control = b < 0x20 || b == 0x7f || b >= 0x80;
        char escape[8];
        snprintf(escape, sizeof escape, "\\x%02X", b);
        EXPECT_EQ(shown(one), control ? std::string(escape) : one) << b;
        EXPECT_EQ(name_needs_escapes(one.data(), 1), control) << b;
    }
    // Cut where room runs out: at a whole escape or character, NUL-terminated.
    EXPECT_EQ(shown("ab\x1b", 6), "ab");
    EXPECT_EQ(shown("ab\x1b", 7), "ab\\x1B");
    EXPECT_EQ(shown("a\xc3\xa9", 3), "a");
}

TEST(NameText, QuotedForEachShell) {
    const struct {
        std::string text;
        std::string posix;
        std::string powershell;
    } cases[] = {
        {"./clip.mp4", "'./clip.mp4'", "'./clip.mp4'"},
        {"./it's.avi", "'./it'\\''s.avi'", "'./it''s.avi'"},
        {"./$(calc).avi", "'./$(calc).avi'", "'./$(calc).avi'"},
        {"./`x` $y \"z\".avi", "'./`x` $y \"z\".avi'", "'./`x` $y \"z\".avi'"},
        // Each quote that ends a single-quoted string in PowerShell, doubled.
        {"./l\xe2\x80\x98r\xe2\x80\x99lo\xe2\x80\x9ahi\xe2\x80\x9b.mp4",
         "'./l\xe2\x80\x98r\xe2\x80\x99lo\xe2\x80\x9ahi\xe2\x80\x9b.mp4'",
         "'./"
         "l\xe2\x80\x98\xe2\x80\x98r\xe2\x80\x99\xe2\x80\x99lo\xe2\x80\x9a\xe2\x80\x9ahi\xe2\x80"
         "\x9b"
         "\xe2\x80\x9b.mp4'"},
        {"./\xe2\x80\x9c\xe2\x80\x9d.mp4", "'./\xe2\x80\x9c\xe2\x80\x9d.mp4'",
         "'./\xe2\x80\x9c\xe2\x80\x9d.mp4'"}, // double quotation marks end nothing there
        // Bytes a terminal acts on: $'…' for bash and zsh; left out for PowerShell.
        {"./\x1b[3Dx; touch PWNED; echo .avi", "$'./\\x1B[3Dx; touch PWNED; echo .avi'",
         "'./[3Dx; touch PWNED; echo .avi'"},
        {"./it's\x01\\.avi", "$'./it\\'s\\x01\\\\.avi'", "'./it''s\\.avi'"},
        {"./bad\xff\xc2\x9b.avi", "$'./bad\\xFF\\xC2\\x9B.avi'", "'./bad.avi'"},
        {"./new\nline.avi", "$'./new\\x0Aline.avi'", "'./newline.avi'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quoted(c.text, QUOTE_POSIX), c.posix) << c.text;
        EXPECT_EQ(quoted(c.text, QUOTE_POWERSHELL), c.powershell) << c.text;
    }
    EXPECT_EQ(quoted("./it's", QUOTE_POSIX, ".converted.mp4"), "'./it'\\''s.converted.mp4'");
    EXPECT_EQ(quoted("./a\x1b", QUOTE_POSIX, ".eng.srt"), "$'./a\\x1B.eng.srt'");
}

TEST(NameText, WhatIsSaidBeforeTheCommand) {
    const struct {
        const char* name;
        const char* posix;
        const char* powershell;
    } cases[] = {
        {"it's.avi", "", "in PowerShell: "},
        {"x\x1b.avi", "in bash or zsh: ",
         "rename the file without control characters, then run: in PowerShell: "},
        {"bad\xff.avi", "in bash or zsh: ",
         "rename the file without control characters, then run: in PowerShell: "},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(command_lead(c.name, QUOTE_POSIX), c.posix) << c.name;
        EXPECT_STREQ(command_lead(c.name, QUOTE_POWERSHELL), c.powershell) << c.name;
    }
}

} // namespace
