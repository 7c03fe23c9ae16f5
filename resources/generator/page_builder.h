// Expands the page template into the one self-contained player document.
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

#include "skin_list.h"
#include "text_files.h"
#include "theme_table.h"

// Reads a file of the page folder by its path; false with a message on stderr.
typedef bool (*FileReader)(const std::string& path, std::string* bytes);

struct PageSources {
    std::string folder;                 // holds the template and the files it includes
    FileReader read = read_file;        // how the folder's files are read
    std::vector<Theme> themes;          // from the theme list
    std::vector<Skin> skins;            // from the skin list
    std::vector<std::string> addresses; // "NAME value" pairs from the address list
};

// Where the template's messages go (standard error unless changed).
extern FILE* page_messages;

// Reads skins.txt and addresses.txt from the folder (themes are given).
bool read_page_sources(const std::string& folder, const std::vector<Theme>& themes,
                       PageSources* sources);

// Expands a template text. Directives stand between "{%" and "%}":
//   include FILE   the file from the folder, itself expanded
//   line FILE      the same, with its lines trimmed and joined onto one line
//   string FILE    the same, as a script's string literal (a style sheet a
//                  script adds)
//   palette NAME   the theme's four custom property declarations
//   themes         the THEMES table as a script object literal
//   skin-options   the option elements of the skin select
//   equalizer-bands the band labels of the equalizer board
//   NAME           an address from the address list (and SECOND_CLIP_HOST)
// An included name is a plain file name of the folder: no folder part, no
// leading dot. False with a message on stderr for an unknown directive, a bad
// or missing file, an include cycle, or a document past PAGE_LIMIT bytes or
// DIRECTIVE_LIMIT directives (files that include each other over and over).
const size_t PAGE_LIMIT = 8 << 20;
const size_t DIRECTIVE_LIMIT = 100000;
bool expand_template(const PageSources& sources, const std::string& text, std::string* out);

// Builds the document from the folder's index.html.in.
bool build_page(const PageSources& sources, std::string* html);
