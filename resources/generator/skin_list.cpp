/*
 * Turns each data line of the skin list into a Skin, with a label made from the key unless the
 * line brings its own. The first bad line ends the reading, with the skins before it left in the
 * vector.
 */
#include "skin_list.h"

#include "text_files.h"

#include <stdio.h>

// "red_oak_2" gives "Red Oak 2"; a digit uses up the word's start, so "2nd" stays as it is.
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

bool read_skins(const std::string& path, std::vector<Skin>* skins) {
    std::vector<ListLine> lines;
    if (!read_list(path, &lines)) {
        return false;
    }
    skins->clear();
    for (const ListLine& line : lines) {
        const std::string& text = line.text;
        Skin skin;
        size_t key_end = text.find(' ');
        // Without a first blank the second search is skipped, as npos + 1 would wrap round to 0.
        size_t material_end = key_end == std::string::npos ? key_end : text.find(' ', key_end + 1);
        skin.key = text.substr(0, key_end);
        skin.label = skin_label(skin.key);
        bool ok = made_of(skin.key, "abcdefghijklmnopqrstuvwxyz0123456789_") &&
                  key_end != std::string::npos;
        if (ok) {
            // With no label, material_end is npos and substr runs to the end of the line.
            skin.material = text.substr(key_end + 1, material_end - key_end - 1);
            ok = made_of(skin.material, "abcdefghijklmnopqrstuvwxyz");
        }
        if (ok && material_end != std::string::npos) {
            // A label of its own: everything between the quotes, blanks included.
            size_t open = material_end + 1;
            // The last quote must end the line, so quotes inside a label are kept and a lone one
            // is refused.
            size_t close = text.rfind('"');
            ok =
                open < text.size() && text[open] == '"' && close > open && close == text.size() - 1;
            if (ok) {
                skin.label = text.substr(open + 1, close - open - 1);
            }
        }
        for (const Skin& earlier : *skins) {
            ok = ok && earlier.key != skin.key;
        }
        if (!ok) {
            fprintf(stderr,
                    "%s:%d: want a new skin key, a blank, its material, and optionally a "
                    "blank and a \"label\"\n",
                    path.c_str(), line.number);
            return false;
        }
        skins->push_back(skin);
    }
    return true;
}
