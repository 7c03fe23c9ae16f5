#include "launcher/command_line.h"

#include "version.h"

#include "media/name_text.h"
#include "platform/platform.h"
#include "resources/capture_export.h"
#include "resources/theme_list.h"
#include "server/skin_images.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>

static const char USAGE[] =
    "Usage: lumafox-tambourloft [--theme NAME] [--geometry WxH] [--fullscreen]\n"
    "       [--screenshot FILE.png] [--port N] [--no-open] [--verbose|--quiet] [--version]\n"
    "Themes (%zu): %s\n"
    "List themes: lumafox-tambourloft --theme\n"
    "Self-contained: embeds the player, inherits browser codecs/drivers, no install needed.\n"
    "Skins: --skins DIR serves the page's photo skins from DIR/KEY.jpg.\n"
    "Media: --media FILE plays FILE in the page instead of the demo clip.\n"
    "Subtitles: --subtitles FILE adds FILE (.srt or .vtt) to the video's subtitles.\n"
    "Files: lumafox-tambourloft [OPTIONS] -- FILE... plays the files, or a folder's videos, in "
    "order.\n"
    "Desktop: --exit-with-page ends the program once its page is closed.\n"
    "Convert: --ffmpeg PATH converts what the browser cannot play (default: ffmpeg on the PATH; "
    "--no-convert: never).\n"
    "Resume: each file goes on where it stopped, with its tracks (--no-resume: never).\n";

// The number comes from the project's one version (the build writes version.h).
static const char VERSION_LINE[] = "tambourloft " TAMBOUR_VERSION " (LUMAFOX player-499, 499/500)";

bool theme_listed(const char* value) {
    // " name " must stand as one piece in " list ": whole names only, in order.
    // A value longer than the list cannot pass; one no longer fits its frame.
    if (strlen(value) > THEME_LIST_LENGTH) {
        return false;
    }
    // Three more than the list: a blank on each side and the terminator. The length check above
    // makes the same size enough for the value.
    char framed_list[THEME_LIST_LENGTH + 3];
    char framed_value[THEME_LIST_LENGTH + 3];
    snprintf(framed_list, sizeof framed_list, " %s ", THEME_LIST);
    snprintf(framed_value, sizeof framed_value, " %s ", value);
    // The blanks stop part of a name from matching. An empty value becomes two blanks, found only
    // where the framed list has two in a row.
    return strstr(framed_list, framed_value) != nullptr;
}

int read_number(const char* text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) {
        text++;
    }
    bool negative = *text == '-';
    // One sign at most is skipped: "+-5" reads as 0, because the digit loop stops at the "-".
    if (*text == '+' || *text == '-') {
        text++;
    }
    long long value = 0;
    for (; *text >= '0' && *text <= '9'; text++) {
        // Once past INT_MAX the value stops growing while the remaining digits are still skipped.
        // With a 32-bit int it peaks at 2147483647 * 10 + 9, well within long long.
        if (value <= INT_MAX) {
            value = value * 10 + (*text - '0');
        }
    }
    if (negative) {
        // The magnitude 2147483648 is already above INT_MAX and gives INT_MIN, which is its exact
        // negative; smaller ones can be negated without overflow.
        return value > INT_MAX ? INT_MIN : (int)-value;
    }
    return value > INT_MAX ? INT_MAX : (int)value;
}

// The value of an option written as "--name=value", or nullptr if arg is not that option.
static const char* prefixed_value(const char* arg, const char* prefix) {
    size_t length = strlen(prefix);
    // The result points into arg. "--theme=" gives an empty string, not nullptr, so it still
    // counts as that option and goes on to the theme check.
    return strncmp(arg, prefix, length) == 0 ? arg + length : nullptr;
}

// An option that takes a value, as "--name VALUE" or "--name=VALUE": given
// when argv[*i] is that option; value nullptr when "--name" stands last. The
// separate form steps *i past its value.
struct OptionValue {
    bool given;
    const char* value;
};

// Moves *i only when the option matches and its value is the next argument, so walk_arguments can
// try one name after another on the same argument.
static OptionValue option_value(int argc, char** argv, int* i, const char* name) {
    const char* arg = argv[*i];
    size_t length = strlen(name);
    if (strncmp(arg, name, length) != 0) {
        return {false, nullptr};
    }
    if (arg[length] == '=') {
        return {true, arg + length + 1};
    }
    // The name is only the start of a longer word: "--portable" is not "--port", and is left for
    // the later branches.
    if (arg[length] != '\0') {
        return {false, nullptr};
    }
    if (*i + 1 >= argc) {
        return {true, nullptr};
    }
    *i += 1;
    // The next argument is the value whatever it looks like: "--port --quiet" hands "--quiet" to
    // the port check.
    return {true, argv[*i]};
}

static bool set_port(Settings* settings, const char* text) {
    int port = read_number(text);
    // Numbers too long for an int arrive here saturated, so 99999999999 fails the range instead of
    // wrapping into it.
    if (port < 0 || port > 65535) {
        return false;
    }
    settings->port = port;
    // Tells a port that was asked for from the default, even when the two are equal; run_program
    // passes the opposite to open_listener.
    settings->port_given = true;
    return true;
}

// Takes a subtitle file where "--subtitles" stands: an empty value is ignored,
// any other must open as a regular file (past the most kept, it is checked and
// passed over).
static bool add_subtitles(Settings* settings, const char* file, PathCheck usable) {
    if (file[0] == '\0') {
        return true;
    }
    if (!usable(file)) {
        return false;
    }
    if (settings->subtitle_count <
        (int)(sizeof settings->subtitles / sizeof settings->subtitles[0])) {
        // Stores the pointer, not a copy of the name.
        settings->subtitles[settings->subtitle_count++] = file;
    }
    return true;
}

// Takes the media file where "--media" stands: an empty value means none.
static bool set_media(Settings* settings, const char* file, PathCheck media_usable) {
    if (file[0] != '\0' && !media_usable(file)) {
        return false;
    }
    // The last "--media" wins, so an empty one also clears a file set earlier.
    settings->media = file[0] != '\0' ? file : nullptr;
    return true;
}

WalkResult walk_arguments(int argc, char** argv, Settings* settings, PathCheck folder_usable,
                          PathCheck media_usable, PathCheck subtitles_usable,
                          PathCheck program_usable) {
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        const char* value = nullptr;
        OptionValue option;
        if (strcmp(arg, "--") == 0) {
            settings->operands = argv + i + 1;
            settings->operand_count = argc - i - 1;
            break;
        } else if (strcmp(arg, "--help") == 0) {
            return {WALK_HELP, nullptr};
        } else if (strcmp(arg, "--version") == 0) {
            return {WALK_VERSION, nullptr};
        } else if (strcmp(arg, "--theme") == 0) {
            if (!next || next[0] == '-') {
                return {WALK_THEME_LIST, nullptr};
            }
            if (!theme_listed(next)) {
                return {WALK_INVALID_THEME, next};
            }
            settings->theme = next;
            i++;
        } else if ((value = prefixed_value(arg, "--theme="))) {
            if (!theme_listed(value)) {
                return {WALK_INVALID_THEME, value};
            }
            settings->theme = value;
        } else if ((option = option_value(argc, argv, &i, "--geometry")).given) {
            if (!option.value) {
                return {WALK_GEOMETRY_MISSING, nullptr};
            }
            settings->geometry = option.value;
        } else if (strcmp(arg, "--fullscreen") == 0) {
            settings->fullscreen = true;
        } else if ((option = option_value(argc, argv, &i, "--port")).given) {
            if (!option.value) {
                return {WALK_PORT_MISSING, nullptr};
            }
            if (!set_port(settings, option.value)) {
                return {WALK_INVALID_PORT, option.value};
            }
        } else if (strcmp(arg, "--exit-with-page") == 0) {
            settings->exit_with_page = true;
        } else if (strcmp(arg, "--no-open") == 0) {
            settings->open_browser = false;
        } else if (strcmp(arg, "--verbose") == 0) {
            settings->quiet = false;
        } else if (strcmp(arg, "--quiet") == 0) {
            settings->quiet = true;
        } else if ((option = option_value(argc, argv, &i, "--screenshot")).given) {
            if (!option.value) {
                return {WALK_SCREENSHOT_MISSING, nullptr};
            }
            return {WALK_EXPORT, option.value};
        } else if ((option = option_value(argc, argv, &i, "--skins")).given) {
            if (!option.value) {
                return {WALK_SKINS_MISSING, nullptr};
            }
            if (!folder_usable(option.value)) {
                return {WALK_INVALID_SKINS, option.value};
            }
            settings->skins = option.value;
        } else if ((option = option_value(argc, argv, &i, "--media")).given) {
            if (!option.value) {
                return {WALK_MEDIA_MISSING, nullptr};
            }
            if (!set_media(settings, option.value, media_usable)) {
                return {WALK_INVALID_MEDIA, option.value};
            }
        } else if ((option = option_value(argc, argv, &i, "--subtitles")).given) {
            if (!option.value) {
                return {WALK_SUBTITLES_MISSING, nullptr};
            }
            if (!add_subtitles(settings, option.value, subtitles_usable)) {
                return {WALK_INVALID_SUBTITLES, option.value};
            }
        } else if ((option = option_value(argc, argv, &i, "--ffmpeg")).given) {
            if (!option.value) {
                return {WALK_FFMPEG_MISSING, nullptr};
            }
            if (!program_usable(option.value)) {
                return {WALK_INVALID_FFMPEG, option.value};
            }
            settings->ffmpeg = option.value;
        } else if (strcmp(arg, "--no-convert") == 0) {
            settings->convert = false;
        } else if (strcmp(arg, "--no-resume") == 0) {
            settings->resume = false;
        } else {
            return {WALK_UNKNOWN_OPTION, arg};
        }
    }
    return {WALK_LAUNCH, nullptr};
}

WalkResult gather_media(const Settings& settings, MediaList* list, PathCheck media_usable,
                        PathCheck folder_usable) {
    media_list_clear(list);
    if (settings.media) {
        media_list_add_file(list, settings.media);
    }
    const char* first_folder = nullptr;
    for (int i = 0; i < settings.operand_count; i++) {
        const char* operand = settings.operands[i];
        if (folder_usable(operand) &&
            media_list_add_folder(list, operand, settings.converter != nullptr)) {
            first_folder = first_folder ? first_folder : operand;
        } else if (!media_usable(operand) && !settings.exit_with_page) {
            return {WALK_INVALID_MEDIA, operand};
        } else if (!folder_usable(operand)) {
            media_list_add_file(list, operand); // with exit_with_page, one that does not open too
        }
    }
    if (first_folder && list->count == 0 && !settings.exit_with_page) {
        return {WALK_NO_MEDIA_FILES, first_folder};
    }
    for (int i = 0; i < settings.subtitle_count; i++) {
        list->subtitles[list->subtitle_count++] = settings.subtitles[i];
    }
    return {WALK_LAUNCH, nullptr};
}

// A PathCheck that accepts every path, for the trial walk and for "--media" in a run that ends
// with its page.
static bool any_file(const char*) {
    return true;
}

bool exit_with_page_given(int argc, char** argv) {
    // The walk as it would go were every file usable: where it reaches the option.
    Settings seen;
    walk_arguments(argc, argv, &seen, any_file, any_file, any_file, any_file);
    return seen.exit_with_page;
}

// True when the text is one word to the shell as it stands: letters, digits
// and . / _ - + : = only (and \ for PowerShell).
static bool plain_word(const char* text, Quoting quoting) {
    const char* marks = quoting == QUOTE_POWERSHELL ? "./_-+:=\\" : "./_-+:=";
    for (const char* c = text; *c; c++) {
        if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
              strchr(marks, *c))) {
            return false;
        }
    }
    return true;
}

// Tells how to play an argument taken for an option: the command, with the
// path quoted where it needs it.
static void suggest_playing(const char* path) {
    static char word[SHOWN_PATH_ROOM];
    Quoting quoting = COMMANDS_FOR_POWERSHELL ? QUOTE_POWERSHELL : QUOTE_POSIX;
    size_t at = 0;
    word[0] = '\0';
    bool plain = plain_word(path, quoting);
    if (plain) {
        snprintf(word, sizeof word, "%s", path);
    } else {
        append_quoted(word, sizeof word, &at, path, strlen(path), "", quoting);
    }
    fprintf(stderr, "to play it: %slumafox-tambourloft -- %s\n",
            plain ? "" : command_lead(path, quoting), word);
}

const char* find_converter(const Settings& settings) {
    static char found[4096];
    bool media_run = settings.media || settings.operand_count > 0;
    if (!settings.convert || !media_run || !CHILDREN_CONVERT) {
        return nullptr;
    }
    bool ok = settings.ffmpeg ? absolute_path(settings.ffmpeg, found, sizeof found)
                              : find_program(CONVERTER_NAME, found, sizeof found);
    return ok ? found : nullptr;
}

int parse_command_line(int argc, char** argv, Settings* settings, MediaList* list) {
    bool keep_every_file = exit_with_page_given(argc, argv);
    WalkResult result = walk_arguments(argc, argv, settings, skins_folder_usable,
                                       keep_every_file ? any_file : media_file_usable);
    if (result.end == WALK_LAUNCH) {
        settings->converter = find_converter(*settings);
        result = gather_media(*settings, list);
    }
    // What the user gave, as it may be written to a terminal.
    static char text[SHOWN_PATH_ROOM];
    shown_name(result.text ? result.text : "", text, sizeof text);
    switch (result.end) {
    case WALK_LAUNCH:
        return CONTINUE_LAUNCH;
    case WALK_HELP:
        printf(USAGE, THEME_COUNT, THEME_LIST);
        return 0;
    case WALK_VERSION:
        printf("%s\n", VERSION_LINE);
        return 0;
    case WALK_THEME_LIST:
        printf("%s\n", THEME_LIST);
        return 0;
    case WALK_EXPORT:
        return export_capture(result.text, settings->theme);
    case WALK_UNKNOWN_OPTION:
        fprintf(stderr, "unknown option %s\n", text);
        if (result.text[0] != '\0' && path_exists(result.text)) {
            suggest_playing(result.text);
        }
        return 2;
    case WALK_INVALID_THEME:
        fprintf(stderr, "invalid theme %s\nThemes (%zu): %s\n", text, THEME_COUNT, THEME_LIST);
        return 2;
    case WALK_INVALID_PORT:
        fprintf(stderr, "invalid port %s\n", text);
        return 2;
    case WALK_GEOMETRY_MISSING:
        fputs("--geometry needs WxH\n", stderr);
        return 2;
    case WALK_PORT_MISSING:
        fputs("--port needs N\n", stderr);
        return 2;
    case WALK_SCREENSHOT_MISSING:
        fputs("--screenshot needs FILE.png\n", stderr);
        return 2;
    case WALK_SKINS_MISSING:
        fputs("--skins needs DIR\n", stderr);
        return 2;
    case WALK_INVALID_SKINS:
        fprintf(stderr, "invalid skins folder %s\n", text);
        return 2;
    case WALK_MEDIA_MISSING:
        fputs("--media needs FILE\n", stderr);
        return 2;
    case WALK_INVALID_MEDIA:
        fprintf(stderr, "invalid media file %s\n", text);
        return 2;
    case WALK_NO_MEDIA_FILES:
        fprintf(stderr, "no media files in %s\n", text);
        return 2;
    case WALK_SUBTITLES_MISSING:
        fputs("--subtitles needs FILE\n", stderr);
        return 2;
    case WALK_INVALID_SUBTITLES:
        fprintf(stderr, "invalid subtitles file %s\n", text);
        return 2;
    case WALK_FFMPEG_MISSING:
        fputs("--ffmpeg needs PATH\n", stderr);
        return 2;
    case WALK_INVALID_FFMPEG:
        fprintf(stderr, "invalid ffmpeg %s\n", text);
        return 2;
    }
    return 2;
}
