// The build's resource generator:
//   resgen block NAME INPUT OUTPUT.cpp       a file's exact bytes as the block NAME
//   resgen theme-list THEMES OUTPUT.h        THEME_LIST and its counts from the theme list
//   resgen page FOLDER THEMES OUTPUT.html    the player document from its sources
//   resgen skin-keys SKINS OUTPUT.h          SKIN_KEYS and its counts from the skin list
// The two headers hold constants the compiler can check buffers against.
#include "page_builder.h"
#include "skin_list.h"
#include "text_files.h"
#include "theme_table.h"

#include <stdio.h>
#include <string.h>

static int make_block(const char* name, const char* input, const char* output) {
    std::string bytes;
    if (!read_file(input, &bytes)) {
        return 1;
    }
    std::string size = std::to_string(bytes.size());
    std::string n = name;
    // The literal's own terminating zero lies outside the block: size excludes it.
    std::string source = "// Generated from " + std::string(input) +
                         "; do not edit.\n"
                         "#include \"resources/blocks.h\"\n\n"
                         "static const char " +
                         n + "_BYTES[] =\n" + chunked_literal(bytes) +
                         ";\n\nstatic_assert(sizeof " + n + "_BYTES == " + size +
                         " + 1, \"block size\");\n\n"
                         "const ResourceBlock " +
                         n + " = {" + n + "_BYTES, " + size + "};\n";
    return write_file(output, source) ? 0 : 1;
}

static int make_theme_list(const char* themes_path, const char* output) {
    std::vector<Theme> themes;
    if (!read_themes(themes_path, &themes)) {
        return 1;
    }
    std::string source =
        "// Generated from " + std::string(themes_path) +
        "; do not edit.\n"
        "// The theme names the launcher lists and checks.\n"
        "#pragma once\n\n"
        "#include <stddef.h>\n\n"
        "// The names in table order, separated by single blanks, no blank at either end.\n"
        "inline constexpr char THEME_LIST[] = " +
        chunked_literal(theme_names(themes)) +
        ";\n"
        "// How many names it holds, and its length (without the terminating zero).\n"
        "inline constexpr size_t THEME_COUNT = " +
        std::to_string(themes.size()) +
        ";\n"
        "inline constexpr size_t THEME_LIST_LENGTH = sizeof THEME_LIST - 1;\n";
    return write_file(output, source) ? 0 : 1;
}

static int make_skin_keys(const char* skins_path, const char* output) {
    std::vector<Skin> skins;
    if (!read_skins(skins_path, &skins)) {
        return 1;
    }
    std::string source = "// Generated from " + std::string(skins_path) +
                         "; do not edit.\n"
                         "// The keys of the page's photo skins.\n"
                         "#pragma once\n\n"
                         "#include <stddef.h>\n\n"
                         "// Lower-case letters, digits and underscores: each the base name of "
                         "its image.\n"
                         "inline constexpr const char* SKIN_KEYS[] = {\n";
    size_t longest = 0;
    for (const Skin& skin : skins) {
        source += "    \"" + skin.key + "\",\n";
        longest = skin.key.size() > longest ? skin.key.size() : longest;
    }
    source += "};\n"
              "inline constexpr size_t SKIN_COUNT = " +
              std::to_string(skins.size()) +
              ";\n"
              "// The length of the longest key.\n"
              "inline constexpr size_t SKIN_KEY_LONGEST = " +
              std::to_string(longest) + ";\n";
    return write_file(output, source) ? 0 : 1;
}

static int make_page(const char* folder, const char* themes_path, const char* output) {
    std::vector<Theme> themes;
    PageSources sources;
    std::string html;
    if (!read_themes(themes_path, &themes) || !read_page_sources(folder, themes, &sources) ||
        !build_page(sources, &html)) {
        return 1;
    }
    return write_file(output, html) ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc == 5 && strcmp(argv[1], "block") == 0) {
        return make_block(argv[2], argv[3], argv[4]);
    }
    if (argc == 4 && strcmp(argv[1], "theme-list") == 0) {
        return make_theme_list(argv[2], argv[3]);
    }
    if (argc == 4 && strcmp(argv[1], "skin-keys") == 0) {
        return make_skin_keys(argv[2], argv[3]);
    }
    if (argc == 5 && strcmp(argv[1], "page") == 0) {
        return make_page(argv[2], argv[3], argv[4]);
    }
    fputs("usage: resgen block NAME INPUT OUTPUT.cpp\n"
          "       resgen theme-list THEMES OUTPUT.h\n"
          "       resgen page FOLDER THEMES OUTPUT.html\n"
          "       resgen skin-keys SKINS OUTPUT.h\n",
          stderr);
    return 2;
}
