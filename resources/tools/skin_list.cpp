/*
 * Turns the skin list into key and label pairs, in file order. read_skins splits each line at its
 * first blank, gives the key a label made by skin_label, then replaces that with the quoted one if
 * the line has it. The first bad line ends the read with a message.
 */
#include "skin_list.h"

#include "text_files.h"

#include <stdio.h>

std::string skin_label(const std::string& key) {
    std::string label;
    bool word_start = true;
    for (char c : key) {
        if (c == '_') {
            label += ' ';
            word_start = true;
            continue;
        }
        // Only a letter that opens a word is raised: "red_2nd_cat" gives "Red 2nd Cat".
        label += word_start && c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
        word_start = false;
    }
    return label;
}

bool read_skins(const std::string& path, std::vector<Skin>* skins) {
    std::vector<ListLine> lines;
    if (!read_list(path, &lines)) {
        return false;
    }
    skins->clear();
    for (const ListLine& line : lines) {
        const std::string& text = line.text;
        Skin skin;
        size_t end = text.find_first_of(" \t");
        skin.key = text.substr(0, end);
        skin.label = skin_label(skin.key);
        bool ok = made_of(skin.key, "abcdefghijklmnopqrstuvwxyz0123456789_");
        size_t open = end == std::string::npos ? end : text.find_first_not_of(" \t", end);
        if (ok && open != std::string::npos) {
            // A label of its own: everything between the quotes, blanks included.
            size_t close = text.rfind('"');
            // With a lone quote, rfind finds the opening one again, so close > open fails; text
            // after the last quote fails too.
            ok = text[open] == '"' && close > open && close == text.size() - 1;
            if (ok) {
                skin.label = text.substr(open + 1, close - open - 1);
            }
        }
        for (const Skin& earlier : *skins) {
            ok = ok && earlier.key != skin.key;
        }
        if (!ok) {
            fprintf(stderr, "%s:%d: want a new skin key, optionally followed by a \"label\"\n",
                    path.c_str(), line.number);
            return false;
        }
        skins->push_back(skin);
    }
    return true;
}
