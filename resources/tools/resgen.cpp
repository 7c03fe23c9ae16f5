// The build's resource generator:
//   resgen block NAME INPUT OUTPUT.cpp       a file's exact bytes as the block NAME
//   resgen theme-list THEMES OUTPUT.cpp      THEME_LIST from the theme list
//   resgen page FOLDER THEMES OUTPUT.html    the player document from its sources
//   resgen skin-keys SKINS OUTPUT.cpp        SKIN_KEYS from the skin list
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
    std::string source = "// Generated from " + std::string(themes_path) +
                         "; do not edit.\n"
                         "#include \"resources/theme_list.h\"\n\n"
                         "const char THEME_LIST[] = " +
                         chunked_literal(theme_names(themes)) + ";\n";
    return write_file(output, source) ? 0 : 1;
}

static int make_skin_keys(const char* skins_path, const char* output) {
    std::vector<Skin> skins;
    if (!read_skins(skins_path, &skins)) {
        return 1;
    }
    std::string source = "// Generated from " + std::string(skins_path) +
                         "; do not edit.\n"
                         "#include \"resources/skin_keys.h\"\n\n"
                         "const char* const SKIN_KEYS[] = {\n";
    for (const Skin& skin : skins) {
        source += "    \"" + skin.key + "\",\n";
    }
    source += "};\nconst size_t SKIN_COUNT = " + std::to_string(skins.size()) + ";\n";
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
          "       resgen theme-list THEMES OUTPUT.cpp\n"
          "       resgen page FOLDER THEMES OUTPUT.html\n"
          "       resgen skin-keys SKINS OUTPUT.cpp\n",
          stderr);
    return 2;
}
