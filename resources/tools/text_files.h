// File and text helpers shared by the build's generators.
#pragma once

#include <string>

// Reads a whole file; false (with a message on stderr) if it cannot be read.
bool read_file(const std::string& path, std::string* bytes);

// Writes a whole file; false (with a message on stderr) on any failure.
bool write_file(const std::string& path, const std::string& bytes);

// The bytes as a C++ string literal split into short pieces, one per line.
// The compiler joins the pieces; every byte survives exactly, NUL included.
std::string chunked_literal(const std::string& bytes);
