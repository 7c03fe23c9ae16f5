// The build's page generator: the equalizer rules, the skin labels, the theme
// list shared with the launcher, and the template's directives.
#include "equalizer.h"
#include "page_builder.h"
#include "resources/theme_list.h"
#include "skin_list.h"
#include "text_files.h"
#include "theme_table.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

// The rows fit three formulas. The frequency climbs ten octaves over 84 steps and is rounded down,
// so band 42 is 31 * 2^5 = 992. The gain is (7k + 5) mod 13 - 6, so band 8 gives 9 - 6 = 3. Lit is
// 4 plus a third of the gain, rounded to the nearest, so a gain of -5 gives 2.
TEST(Equalizer, RulesGiveTheDocumentedRows) {
    const struct {
        int k, frequency, gain, lit;
    } rows[] = {
        {0, 31, -1, 4},   {1, 33, 6, 6},    {3, 39, -6, 2},    {8, 59, 3, 5},     {41, 913, 0, 4},
        {42, 992, -6, 2}, {43, 1077, 1, 4}, {44, 1169, -5, 2}, {84, 31744, 2, 5},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(band_frequency(r.k), r.frequency) << "band " << r.k;
        EXPECT_EQ(band_gain(r.k), r.gain) << "band " << r.k;
        EXPECT_EQ(band_lit(r.k), r.lit) << "band " << r.k;
    }
}

TEST(Equalizer, EveryGainOccursSixOrSevenTimesAndNoColumnIsFullOrEmpty) {
    int seen[13] = {};
    for (int k = 0; k < EQUALIZER_BANDS; k++) {
        // The thirteen slots stand for the gains -6 to 6: -6 counts in seen[0] and 6 in seen[12].
        seen[band_gain(k) + 6]++;
        EXPECT_GE(band_lit(k), 2);
        EXPECT_LE(band_lit(k), 6);
    }
    for (int count : seen) {
        EXPECT_TRUE(count == 6 || count == 7);
    }
}

TEST(Skins, LabelRule) {
    const struct {
        const char* key;
        const char* label;
    } cases[] = {
        {"beige_wall_001", "Beige Wall 001"},
        {"brick_4", "Brick 4"},
        {"gravel", "Gravel"},
        {"clay_roof_tiles", "Clay Roof Tiles"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(skin_label(c.key), c.label);
    }
}

// A label given in the list wins over the rule: for brushed_concrete the rule alone would give no
// blank at the end. The positions are fixed too, so a key put in or moved shifts the indexes
// checked here.
TEST(Skins, ListHoldsOneHundredKeysWithTheTwoOwnLabels) {
    std::vector<Skin> skins;
    ASSERT_TRUE(read_skins(PAGE_DIR "/skins.txt", &skins));
    ASSERT_EQ(skins.size(), 100u);
    EXPECT_EQ(skins[6].key, "brushed_concrete");
    EXPECT_EQ(skins[6].label, "Brushed Concrete ");
    EXPECT_EQ(skins[96].label, "Brown Floor Tilles");
    EXPECT_EQ(skins[98].key, "clay_roof_tiles");
}

// A theme added to the file changes what theme_names gives, so THEME_LIST and both numbers here
// have to change with it.
TEST(Themes, LauncherListIsTheThemeFilesNames) {
    std::vector<Theme> themes;
    ASSERT_TRUE(read_themes(THEMES_FILE, &themes));
    EXPECT_EQ(themes.size(), 20u);
    EXPECT_EQ(theme_names(themes), THEME_LIST);
    EXPECT_EQ(std::string(THEME_LIST).size(), 212u);
}

// Reads the real themes and page folder anew for each test, so a test may change the folder or the
// reader in sources without touching the next. A failed ASSERT in SetUp keeps the test's body from
// running.
class Template : public ::testing::Test {
  protected:
    void SetUp() override {
        std::vector<Theme> themes;
        ASSERT_TRUE(read_themes(THEMES_FILE, &themes));
        ASSERT_TRUE(read_page_sources(PAGE_DIR, themes, &sources));
    }
    PageSources sources;
};

TEST_F(Template, Directives) {
    std::string out;
    // The palette's last declaration has no semicolon: the b after #88c0d0 is the template's own
    // text.
    ASSERT_TRUE(expand_template(sources, "a{%palette nord%}b", &out));
    EXPECT_EQ(out, "a--bg:#2e3440;--panel:#3b4252;--txt:#eceff4;--acc:#88c0d0b");
    ASSERT_TRUE(expand_template(sources, "({%SECOND_CLIP_HOST%})", &out));
    EXPECT_EQ(out, "(test-videos.co.uk)");
    // An unknown directive, an unknown theme and a directive that is never closed each fail the
    // whole expansion.
    EXPECT_FALSE(expand_template(sources, "{%no-such-thing%}", &out));
    EXPECT_FALSE(expand_template(sources, "{%palette sepia%}", &out));
    EXPECT_FALSE(expand_template(sources, "{%themes", &out));
}

TEST_F(Template, PageEndsWithTheFrameScriptsClosingTags) {
    std::string html;
    ASSERT_TRUE(build_page(sources, &html));
    const std::string end = "</script></body></html>";
    // Without this check, a page shorter than the ending would make the subtraction below wrap
    // around.
    ASSERT_GE(html.size(), end.size());
    EXPECT_EQ(html.substr(html.size() - end.size()), end);
    EXPECT_EQ(html.find("{%"), std::string::npos);
}

// Joining drops line breaks and indentation, which is only right where they carry no meaning. A
// script's return ends at the line break, but joined it would read returnvalue; and a // comment
// would swallow all the code after it.
TEST_F(Template, LineJoinRefusesWhatJoiningWouldChange) {
    const struct {
        const char* script;
        bool joins;
        const char* joined;
    } cases[] = {
        {"const a = 1;\n  if (a) {\n    f(a);\n  }\n", true, "const a = 1;if (a) {f(a);}"},
        {"return\nvalue;\n", false, ""},
        {"f();\n// a comment\ng();\n", false, ""},
        {"f(); // trailing\n", false, ""},
    };
    sources.folder = ::testing::TempDir();
    for (const auto& c : cases) {
        ASSERT_TRUE(write_file(sources.folder + "/case.js", c.script));
        std::string out;
        EXPECT_EQ(expand_template(sources, "{%line case.js%}", &out), c.joins) << c.script;
        if (c.joins) {
            EXPECT_EQ(out, c.joined);
        }
    }
}

// The quotes, the backslash and the inner line break are escaped, and the file's last line break
// is dropped. The < of </script and <!-- becomes \x3C, so the HTML parser sees neither inside the
// literal. The palette is expanded too: its own two dashes follow the two of <!--.
TEST_F(Template, StringIsAScriptLiteralThatCannotEndTheScript) {
    sources.folder = ::testing::TempDir();
    ASSERT_TRUE(
        write_file(sources.folder + "/case.css", "a{x:\"b\\c\"}\n</script><!--{%palette nord%}\n"));
    std::string out;
    ASSERT_TRUE(expand_template(sources, "s={%string case.css%};", &out));
    EXPECT_EQ(out, "s=\"a{x:\\\"b\\\\c\\\"}\\n\\x3C/"
                   "script>\\x3C!----bg:#2e3440;--panel:#3b4252;--txt:#eceff4;--acc:#88c0d0\";");
}

// The template's own files, kept in memory: a path's last part names the file.
static std::map<std::string, std::string> memory_files;
static bool read_memory_file(const std::string& path, std::string* bytes) {
    // With no slash in the path, rfind gives npos, and adding 1 wraps to 0: the whole path is the
    // name.
    auto found = memory_files.find(path.substr(path.rfind('/') + 1));
    if (found == memory_files.end()) {
        return false;
    }
    *bytes = found->second;
    return true;
}

TEST_F(Template, IncludesStayInTheFolderAndEnd) {
    std::string twice = "{%include leaf%}{%include leaf%}";
    memory_files = {
        {"leaf", "x"}, {"a", "A{%include b%}"}, {"b", "B{%include a%}"}, {"self", "{%line self%}"},
        {"wide", ""},
    };
    // Each level includes the next twice: 2^40 leaves if nothing stopped it.
    for (int level = 0; level < 40; level++) {
        // Stored before twice is rebuilt, so l0 holds two leaves, l1 two of l0 and so four, and
        // each level doubles the one below. No name repeats along a chain, so the cycle check
        // cannot end this; a limit on the total must.
        memory_files["l" + std::to_string(level)] = twice;
        twice =
            "{%include l" + std::to_string(level) + "%}{%include l" + std::to_string(level) + "%}";
    }
    memory_files["wide"] = twice;
    // This reader looks at the last part of a path alone, so ../leaf and sub/leaf would both be
    // found as leaf. Only a check of the name itself can make those cases fail.
    sources.read = read_memory_file;
    const char* outside = "must name a file of the page folder";
    const struct {
        const char* text;
        bool expands;
        const char* expanded; // or, when it does not expand, what the message says
    } cases[] = {
        {"({%include leaf%})", true, "(x)"},
        {"{%include a%}", false, "include cycle a -> b -> a\n"},
        {"{%include self%}", false, "include cycle self -> self\n"},
        {"{%include ../leaf%}", false, outside},
        {"{%include /leaf%}", false, outside},
        {"{%include sub/leaf%}", false, outside},
        {"{%include .leaf%}", false, outside},
        {"{%include %}", false, outside},
        {"{%include wide%}", false, "files included over and over"},
    };
    FILE* const saved = page_messages;
    for (const auto& c : cases) {
        // A new file for each case, so that the message read back is that case's alone.
        page_messages = tmpfile();
        ASSERT_NE(page_messages, nullptr);
        std::string out;
        EXPECT_EQ(expand_template(sources, c.text, &out), c.expands) << c.text;
        char message[512] = "";
        // A stream that was written must be repositioned before it is read; this also goes back to
        // the message's start.
        rewind(page_messages);
        size_t length = fread(message, 1, sizeof message - 1, page_messages);
        message[length] = '\0';
        fclose(page_messages);
        if (c.expands) {
            EXPECT_EQ(out, c.expanded);
            EXPECT_STREQ(message, "");
        } else {
            EXPECT_NE(strstr(message, c.expanded), nullptr) << c.text << ": " << message;
        }
    }
    page_messages = saved;
}
