// File and text helpers shared by the build's generators.
#pragma once

#include <string>
#include <vector>

// Reads a whole file; false (with a message on stderr) if it cannot be read.
bool read_file(const std::string& path, std::string* bytes);

// Writes a whole file; false (with a message on stderr) on any failure.
bool write_file(const std::string& path, const std::string& bytes);

// A line of a list file that carries data, with its line number for messages.
struct ListLine {
    int number;
    std::string text;
};

// Reads a list file: every line but empty ones and "#" comments.
bool read_list(const std::string& path, std::vector<ListLine>* lines);

// True when text is not empty and made only of the allowed characters.
bool made_of(const std::string& text, const char* allowed);

// The bytes as a C++ string literal split into short pieces, one per line.
// The compiler joins the pieces; every byte survives exactly, NUL included.
std::string chunked_literal(const std::string& bytes);
