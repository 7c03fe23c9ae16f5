/*
 * Parses the theme list strictly, stopping at the first bad line, and joins the names for the
 * launcher's list.
 */
#include "theme_table.h"

#include "text_files.h"

#include <stdio.h>

#include <sstream>

bool read_themes(const std::string& path, std::vector<Theme>* themes) {
    std::vector<ListLine> lines;
    if (!read_list(path, &lines)) {
        return false;
    }
    themes->clear();
    for (const ListLine& line : lines) {
        // Fields may be separated by any run of white space, which also absorbs a carriage return
        // at the line's end.
        std::istringstream fields(line.text);
        Theme theme;
        std::string extra;
        fields >> theme.name;
        for (std::string& colour : theme.colours) {
            fields >> colour;
        }
        // A missing colour stays empty and fails the length test below; a fifth one lands in extra
        // and is refused here.
        bool ok = made_of(theme.name, "abcdefghijklmnopqrstuvwxyz-") && !(fields >> extra);
        for (const std::string& colour : theme.colours) {
            ok = ok && colour.size() == 7 && colour[0] == '#' &&
                 made_of(colour.substr(1), "0123456789abcdef");
        }
        for (const Theme& earlier : *themes) {
            ok = ok && earlier.name != theme.name;
        }
        if (!ok) {
            fprintf(stderr, "%s:%d: want a new lower-case name and four #rrggbb colours\n",
                    path.c_str(), line.number);
            return false;
        }
        themes->push_back(theme);
    }
    // A list of nothing but comments is an error, so success means at least one theme.
    if (themes->empty()) {
        fprintf(stderr, "%s: no themes\n", path.c_str());
        return false;
    }
    return true;
}

// Names hold no blanks, so splitting at blanks gives back the table's order and count.
std::string theme_names(const std::vector<Theme>& themes) {
    std::string names;
    for (const Theme& theme : themes) {
        if (!names.empty()) {
            names += ' ';
        }
        names += theme.name;
    }
    return names;
}
