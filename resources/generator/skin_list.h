// Reads the skin list file: a skin key and its material a line, with its
// label in double quotes behind them where the label differs from the rule.
#pragma once

#include <string>
#include <vector>

struct Skin {
    std::string key;      // lower-case letters, digits, underscores; the image's base name
    std::string material; // lower-case letters: what the texture tool draws
    std::string label;    // the text the picker shows
};

// The label rule: underscores become blanks, each word gets an upper-case initial.
std::string skin_label(const std::string& key);

// Reads and checks the file; false with a message naming the line on stderr.
bool read_skins(const std::string& path, std::vector<Skin>* skins);
