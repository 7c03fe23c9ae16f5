/*
 * Reads and writes whole files as exact bytes, and builds on that the line lists, character checks
 * and literals the generators need. Functions that touch a file report the failure themselves, so
 * callers only pass on false.
 */
#include "text_files.h"

#include <stdio.h>
#include <string.h>

#include <sstream>

bool read_file(const std::string& path, std::string* bytes) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        perror(path.c_str());
        return false;
    }
    bytes->clear();
    char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) {
        bytes->append(chunk, n);
    }
    bool ok = !ferror(f);
    fclose(f);
    if (!ok) {
        perror(path.c_str());
    }
    return ok;
}

bool write_file(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        perror(path.c_str());
        return false;
    }
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The close comes first so it happens even after a short write; buffered bytes may fail only
    // here.
    ok = fclose(f) == 0 && ok;
    if (!ok) {
        perror(path.c_str());
        // Removes the partial output so a later build step cannot take it for a finished one.
        remove(path.c_str());
    }
    return ok;
}

bool read_list(const std::string& path, std::vector<ListLine>* lines) {
    std::string text;
    if (!read_file(path, &text)) {
        return false;
    }
    lines->clear();
    std::istringstream input(text);
    std::string line;
    for (int number = 1; std::getline(input, line); number++) {
        // Only a "#" in the first column marks a comment; a line of blanks counts as data.
        if (!line.empty() && line[0] != '#') {
            lines->push_back({number, line});
        }
    }
    return true;
}

bool made_of(const std::string& text, const char* allowed) {
    // strspn stops at a NUL, so text with one inside falls short of its size and is refused.
    return !text.empty() && strspn(text.c_str(), allowed) == text.size();
}

std::string chunked_literal(const std::string& bytes) {
    // Octal escapes always take three digits, so a digit that follows one is
    // never read as part of it; "?" is escaped so no trigraph can form.
    const size_t piece = 96;
    std::string out;
    out.reserve(bytes.size() * 4 + bytes.size() / piece * 4 + 4);
    out += '"';
    size_t width = 0;
    for (unsigned char c : bytes) {
        // Checked only between bytes, so no escape is split; a piece can reach 99 characters.
        if (width >= piece) {
            out += "\"\n\"";
            width = 0;
        }
        if (c == '\\' || c == '"' || c == '?') {
            out += '\\';
            out += (char)c;
            width += 2;
        } else if (c >= 0x20 && c < 0x7f) {
            out += (char)c;
            width += 1;
        } else {
            const char digits[] = "01234567";
            out += '\\';
            // Byte 233 gives the digits 3, 5 and 1, written \351.
            out += digits[c >> 6];
            out += digits[(c >> 3) & 7];
            out += digits[c & 7];
            width += 4;
        }
    }
    out += '"';
    return out;
}
