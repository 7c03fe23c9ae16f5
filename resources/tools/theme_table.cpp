/*
 * Parses the theme list into checked records and joins their names. read_themes takes the text
 * whole, splits it into lines and each line into blank-separated fields, and keeps a record only
 * when is_name and is_colour accept its fields and its name is new. theme_names relies on that
 * check: names without blanks stay distinct once joined.
 */
#include "theme_table.h"

#include "text_files.h"

#include <stdio.h>

#include <sstream>

static bool is_name(const std::string& s) {
    if (s.empty()) {
        return false;
    }
    for (char c : s) {
        if (!((c >= 'a' && c <= 'z') || c == '-')) {
            return false;
        }
    }
    return true;
}

static bool is_colour(const std::string& s) {
    if (s.size() != 7 || s[0] != '#') {
        return false;
    }
    // Capitals are refused: "#1a2b3c" passes, "#1A2B3C" does not.
    for (size_t i = 1; i < s.size(); i++) {
        if (!((s[i] >= '0' && s[i] <= '9') || (s[i] >= 'a' && s[i] <= 'f'))) {
            return false;
        }
    }
    return true;
}

bool read_themes(const std::string& path, std::vector<Theme>* themes) {
    std::string text;
    if (!read_file(path, &text)) {
        return false;
    }
    themes->clear();
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        number++;
        // Skipped lines are counted already, so a message gives the line's true place in the file.
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        Theme theme;
        std::string extra;
        fields >> theme.name;
        for (std::string& colour : theme.colours) {
            fields >> colour;
        }
        // A sixth field fails the line here; a missing colour stays empty and fails is_colour
        // below.
        bool ok = is_name(theme.name) && !(fields >> extra);
        for (const std::string& colour : theme.colours) {
            ok = ok && is_colour(colour);
        }
        for (const Theme& earlier : *themes) {
            ok = ok && earlier.name != theme.name;
        }
        if (!ok) {
            fprintf(stderr, "%s:%d: want a new lower-case name and four #rrggbb colours\n",
                    path.c_str(), number);
            return false;
        }
        themes->push_back(theme);
    }
    if (themes->empty()) {
        fprintf(stderr, "%s: no themes\n", path.c_str());
        return false;
    }
    return true;
}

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
