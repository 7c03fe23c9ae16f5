// Expands the page template into the one self-contained player document.
#pragma once

#include <string>
#include <vector>

#include "skin_list.h"
#include "theme_table.h"

struct PageSources {
    std::string folder;                 // holds the template and the files it includes
    std::vector<Theme> themes;          // from the theme list
    std::vector<Skin> skins;            // from the skin list
    std::vector<std::string> addresses; // "NAME value" pairs from the address list
};

// Reads skins.txt and addresses.txt from the folder (themes are given).
bool read_page_sources(const std::string& folder, const std::vector<Theme>& themes,
                       PageSources* sources);

// Expands a template text. Directives stand between "{%" and "%}":
//   include FILE   the file from the folder, itself expanded
//   line FILE      the same, with its lines trimmed and joined onto one line
//   palette NAME   the theme's four custom property declarations
//   themes         the THEMES table as a script object literal
//   skin-options   the option elements of the skin select
//   equalizer-bands the band labels of the equalizer board
//   NAME           an address from the address list (and SECOND_CLIP_HOST)
// False with a message on stderr for an unknown directive or a bad file.
bool expand_template(const PageSources& sources, const std::string& text, std::string* out);

// Builds the document from the folder's index.html.in.
bool build_page(const PageSources& sources, std::string* html);
