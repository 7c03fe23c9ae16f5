#include "skin_list.h"

#include "text_files.h"

#include <stdio.h>

#include <sstream>

std::string skin_label(const std::string& key) {
    std::string label;
    bool word_start = true;
    for (char c : key) {
        if (c == '_') {
            label += ' ';
            word_start = true;
            continue;
        }
        label += word_start && c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
        word_start = false;
    }
    return label;
}

static bool is_key(const std::string& s) {
    if (s.empty()) {
        return false;
    }
    for (char c : s) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) {
            return false;
        }
    }
    return true;
}

bool read_skins(const std::string& path, std::vector<Skin>* skins) {
    std::string text;
    if (!read_file(path, &text)) {
        return false;
    }
    skins->clear();
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        number++;
        if (line.empty() || line[0] == '#') {
            continue;
        }
        Skin skin;
        size_t end = line.find_first_of(" \t");
        skin.key = line.substr(0, end);
        skin.label = skin_label(skin.key);
        bool ok = is_key(skin.key);
        size_t open = end == std::string::npos ? end : line.find_first_not_of(" \t", end);
        if (ok && open != std::string::npos) {
            // A label of its own: everything between the quotes, blanks included.
            size_t close = line.rfind('"');
            ok = line[open] == '"' && close > open && close == line.size() - 1;
            if (ok) {
                skin.label = line.substr(open + 1, close - open - 1);
            }
        }
        for (const Skin& earlier : *skins) {
            ok = ok && earlier.key != skin.key;
        }
        if (!ok) {
            fprintf(stderr, "%s:%d: want a new skin key, optionally followed by a \"label\"\n",
                    path.c_str(), number);
            return false;
        }
        skins->push_back(skin);
    }
    return true;
}
