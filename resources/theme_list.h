// The theme names the launcher lists and checks, generated from themes.txt.
#pragma once

// The names in table order, separated by single blanks, no blank at either end.
extern const char THEME_LIST[];
