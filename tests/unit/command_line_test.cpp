// The argument walk, the theme check and the number reading.
#include "launcher/command_line.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

namespace {

// Feeds hand-written argument lists to the launcher's argument walk and compares where it ended,
// the text it named and the settings it filled. The plain option tests go through walk(), which
// returns result and settings together; the skins and operand tests call walk_arguments directly
// because they pass their own check callbacks. Settings start at their defaults, so a test can
// tell what an argument changed from what it left alone. The last two tests call the theme check
// and the number reading without a walk.
struct Walk {
    WalkResult result;
    Settings settings;
};

// Takes args by value, so putting in the program name leaves the caller's list alone. The vector
// dies on return, but the strings in it are literals, so pointers to them kept in the result or
// the settings stay valid.
Walk walk(std::vector<const char*> args) {
    // The walk expects argv as main gets it, with the program name at index 0: {"--help"} goes in
    // as two arguments, and an empty list as one.
    args.insert(args.begin(), "lumafox-tambourloft");
    Walk w;
    w.result = walk_arguments((int)args.size(), const_cast<char**>(args.data()), &w.settings);
    return w;
}

// Keeps "no text" apart from "empty text": a bare --theme gives "(none)", while --theme= gives "".
// It also avoids building a std::string from a null pointer, which is undefined.
std::string text_of(const WalkResult& r) {
    return r.text ? r.text : "(none)";
}

// One row: the arguments without the program name, and the end they must lead to.
struct EndCase {
    std::vector<const char*> args;
    WalkEnd end;
    const char* text; // what the end names, "(none)" for nothing
};

// Whether an option takes the next argument depends on the option. --theme followed by something
// that starts with a dash asks for the list, but --screenshot takes "--help" as its file name. The
// first ending argument decides: "sepia" then "nord" still ends at "sepia". A refused value is
// reported as typed, spaces and trailing letters included.
TEST(Walk, EndsAtTheFirstEndingArgument) {
    const EndCase cases[] = {
        {{}, WALK_LAUNCH, "(none)"},
        {{"--help"}, WALK_HELP, "(none)"},
        {{"--version", "--bogus"}, WALK_VERSION, "(none)"},
        {{"--theme"}, WALK_THEME_LIST, "(none)"},
        {{"--theme", "--port", "1"}, WALK_THEME_LIST, "(none)"},
        {{"--theme", "-x"}, WALK_THEME_LIST, "(none)"},
        {{"--theme", ""}, WALK_INVALID_THEME, ""},
        {{"--theme="}, WALK_INVALID_THEME, ""},
        {{"--theme", "dark"}, WALK_INVALID_THEME, "dark"},
        {{"--theme=Nord"}, WALK_INVALID_THEME, "Nord"},
        {{"--theme", "nord "}, WALK_INVALID_THEME, "nord "},
        {{"--theme", "nord", "--theme", "sepia"}, WALK_INVALID_THEME, "sepia"},
        {{"--theme", "sepia", "--theme", "nord"}, WALK_INVALID_THEME, "sepia"},
        {{"--theme=sepia", "--help"}, WALK_INVALID_THEME, "sepia"},
        {{"--help", "--theme=sepia"}, WALK_HELP, "(none)"},
        {{"--geometry"}, WALK_GEOMETRY_MISSING, "(none)"},
        {{"--port"}, WALK_PORT_MISSING, "(none)"},
        {{"--port", "65536"}, WALK_INVALID_PORT, "65536"},
        {{"--port=-1"}, WALK_INVALID_PORT, "-1"},
        {{"--port= 99999999999x"}, WALK_INVALID_PORT, " 99999999999x"},
        {{"--screenshot"}, WALK_SCREENSHOT_MISSING, "(none)"},
        {{"--screenshot", "out.png", "--bogus"}, WALK_EXPORT, "out.png"},
        {{"--screenshot", "--help"}, WALK_EXPORT, "--help"},
        {{"--screenshot="}, WALK_EXPORT, ""},
        {{""}, WALK_UNKNOWN_OPTION, ""},
        {{"flower"}, WALK_UNKNOWN_OPTION, "flower"},
        {{"-h"}, WALK_UNKNOWN_OPTION, "-h"},
        {{"--HELP"}, WALK_UNKNOWN_OPTION, "--HELP"},
        {{"--help=1"}, WALK_UNKNOWN_OPTION, "--help=1"},
        {{"--port", "1", "--x"}, WALK_UNKNOWN_OPTION, "--x"},
    };
    for (const EndCase& c : cases) {
        Walk w = walk(c.args);
        // The first row has no arguments, so args[0] may be read only after the empty check.
        std::string where = c.args.empty() ? "(no arguments)" : c.args[0];
        EXPECT_EQ(w.result.end, c.end) << where;
        EXPECT_EQ(text_of(w.result), c.text) << where;
    }
}

// Pins the defaults that hold when argv has nothing but the program name. The port default comes
// with port_given false, and the two must be read together.
TEST(Walk, DefaultsWithoutArguments) {
    Walk w = walk({});
    EXPECT_STREQ(w.settings.theme, "github-dark");
    EXPECT_STREQ(w.settings.geometry, "1600x1100");
    EXPECT_FALSE(w.settings.fullscreen);
    EXPECT_TRUE(w.settings.open_browser);
    EXPECT_FALSE(w.settings.quiet);
    EXPECT_EQ(w.settings.port, 9229);
    EXPECT_FALSE(w.settings.port_given); // another port will do if this one is taken
    EXPECT_EQ(w.settings.skins, nullptr);
}

TEST(Walk, FillsSettings) {
    // "+80ab" reads as 80: the sign is accepted and reading stops at the "a". Giving --no-open
    // twice does no more than giving it once.
    Walk w = walk({"--theme", "nord solarized-dark", "--geometry", "--fullscreen", "--port=+80ab",
                   "--no-open", "--no-open", "--quiet", "--verbose"});
    // A walk that ended early would leave later settings at their defaults, so the checks below
    // mean something only after WALK_LAUNCH.
    ASSERT_EQ(w.result.end, WALK_LAUNCH);
    EXPECT_STREQ(w.settings.theme, "nord solarized-dark");
    EXPECT_STREQ(w.settings.geometry, "--fullscreen"); // a value, not an option
    EXPECT_FALSE(w.settings.fullscreen);
    EXPECT_EQ(w.settings.port, 80);
    EXPECT_TRUE(w.settings.port_given);
    EXPECT_FALSE(w.settings.open_browser);
    EXPECT_FALSE(w.settings.quiet); // the later of the two wins

    // This walk brings fresh settings, so nothing carries over from the first. --verbose and
    // --quiet are swapped to show that order decides, not rank.
    w = walk({"--verbose", "--quiet", "--theme=flower", "--geometry=", "--port", "0"});
    ASSERT_EQ(w.result.end, WALK_LAUNCH);
    EXPECT_TRUE(w.settings.quiet);
    EXPECT_STREQ(w.settings.theme, "flower");
    // An equals sign with nothing after it is an empty value, not a missing one as a bare
    // --geometry at the end would be.
    EXPECT_STREQ(w.settings.geometry, "");
    // Port 0 is accepted like any other in range, so only port_given tells whether a port was
    // named.
    EXPECT_EQ(w.settings.port, 0);
    EXPECT_TRUE(w.settings.port_given);

    // The default port named as such is given all the same.
    EXPECT_TRUE(walk({"--port", "9229"}).settings.port_given);
}

// The folders the walk checked, in order; each passes.
std::vector<std::string> checked_folders;
// Keeps its record in checked_folders, outside the function, since the walk passes it nothing but
// the folder. Returning true lets the walk carry on to the next argument.
bool record_folder(const char* folder) {
    checked_folders.push_back(folder);
    return true;
}

TEST(Walk, TheLaterSkinsFolderWins) {
    // The record outlives a test, so a repeated run in one process would otherwise find four
    // folders instead of two.
    checked_folders.clear();
    const char* args[] = {"lumafox-tambourloft", "--skins", "first", "--skins=second"};
    Settings settings;
    // The count of 4 includes the program name and must match the array.
    WalkResult r = walk_arguments(4, const_cast<char**>(args), &settings, record_folder);
    EXPECT_EQ(r.end, WALK_LAUNCH);
    EXPECT_STREQ(settings.skins, "second");
    EXPECT_EQ(checked_folders,
              (std::vector<std::string>{"first", "second"})); // each where it stands
}

// "--" ends the options: what follows is files to play, whatever it looks like.
TEST(Walk, OperandsAfterTheDoubleDash) {
    // Only the first "--" is dropped; a later one is an operand like the rest. When "--" is the
    // value of --geometry it ends nothing, so a.mp4 is then read as an option and refused.
    const struct {
        std::vector<const char*> args;
        WalkEnd end;
        std::vector<std::string> operands;
        const char* media; // settings.media, or nullptr
    } cases[] = {
        {{"--"}, WALK_LAUNCH, {}, nullptr},
        {{"--no-open", "--", "a.mp4", "b.mkv"}, WALK_LAUNCH, {"a.mp4", "b.mkv"}, nullptr},
        {{"--", "-x.mp4", "--help", "--", ""},
         WALK_LAUNCH,
         {"-x.mp4", "--help", "--", ""},
         nullptr},
        {{"--media=m.webm", "--", "a.mp4"}, WALK_LAUNCH, {"a.mp4"}, "m.webm"},
        {{"--", "--media", "m.webm"}, WALK_LAUNCH, {"--media", "m.webm"}, nullptr},
        {{"--geometry", "--", "a.mp4"}, WALK_UNKNOWN_OPTION, {}, nullptr}, // "--" a value
        {{"--bogus", "--", "a.mp4"}, WALK_UNKNOWN_OPTION, {}, nullptr},
        {{"a.mp4", "--"}, WALK_UNKNOWN_OPTION, {}, nullptr},
    };
    for (const auto& c : cases) {
        // args must live until the operands are read below, as settings.operands may point into
        // it.
        std::vector<const char*> args = c.args;
        args.insert(args.begin(), "lumafox-tambourloft");
        Settings settings;
        // The last callback accepts any text, so m.webm need not exist.
        WalkResult r = walk_arguments((int)args.size(), const_cast<char**>(args.data()), &settings,
                                      record_folder, [](const char*) { return true; });
        std::string where = c.args[0];
        EXPECT_EQ(r.end, c.end) << where;
        // Copying into strings makes the comparison go by content, not by pointer. With
        // operand_count 0 the range is empty.
        std::vector<std::string> operands(settings.operands,
                                          settings.operands + settings.operand_count);
        EXPECT_EQ(operands, c.operands) << where;
        // EXPECT_STREQ takes null pointers: an expected nullptr matches only null, not an empty
        // string.
        EXPECT_STREQ(settings.media, c.media) << where;
    }
}

// The walk stops at --screenshot, so a theme after it is never read and the default stays.
TEST(Walk, ExportSeesOnlyEarlierThemes) {
    Walk before = walk({"--theme", "flower", "--screenshot", "x.png"});
    EXPECT_EQ(before.result.end, WALK_EXPORT);
    EXPECT_STREQ(before.settings.theme, "flower");
    Walk after = walk({"--screenshot", "x.png", "--theme", "flower"});
    EXPECT_STREQ(after.settings.theme, "github-dark");
}

// A value passes when it is an unbroken run of whole names from the list, one space apart. "nord
// solarized-dark" are neighbours in that order and pass; reversed they fail, as does "github", a
// mere part of "github-dark". The last two rows try the whole list, then the list plus one name.
TEST(ThemeCheck, WholeNamesInListOrder) {
    const struct {
        const char* value;
        bool passes;
    } cases[] = {
        {"github-dark", true},
        {"vintage-radio", true},
        {"nord", true},
        {"nord solarized-dark", true},
        {"github-dark one-dark dracula", true},
        {"solarized-dark nord", false},
        {"dark", false},
        {"github", false},
        {"Nord", false},
        {"nord ", false},
        {" nord", false},
        {"nord  solarized-dark", false},
        {"", false},
        {"github-dark one-dark dracula monokai tokyo-night catppuccin-mocha nord solarized-dark "
         "gruvbox-dark github-light catppuccin-latte solarized-light flower toy hot-pink boy-blue "
         "muscle-car candy rainbow vintage-radio",
         true},
        {"github-dark one-dark dracula monokai tokyo-night catppuccin-mocha nord solarized-dark "
         "gruvbox-dark github-light catppuccin-latte solarized-light flower toy hot-pink boy-blue "
         "muscle-car candy rainbow vintage-radio vintage-radio",
         false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(theme_listed(c.value), c.passes) << '"' << c.value << '"';
    }
}

// Reading skips leading white space, takes one sign, then decimal digits up to the first other
// character. "0x10" is therefore 0, and text without digits is 0 too, so the result alone can't
// tell "abc" from "0". Too large a number stops at the limit of int; the lowest is written as a
// subtraction because 2147483648 does not fit an int.
TEST(NumberReading, LikeTheCLibraryButSaturating) {
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"9229", 9229},
        {"  \t42", 42},
        {"+7", 7},
        {"-7", -7},
        {"80abc", 80},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"+-1", 0},
        {"1 2", 1},
        {"0x10", 0},
        {"007", 7},
        {"99999999999999999999", 2147483647},
        {"-99999999999999999999", -2147483647 - 1},
        {"\n\v\f\r5", 5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_number(c.text), c.value) << '"' << c.text << '"';
    }
}

} // namespace
