// Reads the theme list file (name and four colours a line).
#pragma once

#include <string>
#include <vector>

struct Theme {
    std::string name;
    std::string colours[4]; // --bg, --panel, --txt, --acc, each "#" and six hex digits
};

// Reads and checks the file; false with a message naming the line on stderr.
bool read_themes(const std::string& path, std::vector<Theme>* themes);

// The names in order, joined by single blanks.
std::string theme_names(const std::vector<Theme>& themes);
