// Reading the command line into Settings, and the answers that end the run there.
#pragma once

#include "launcher/settings.h"
#include "platform/platform.h"
#include "server/media_file.h"
#include "server/media_list.h"
#include "server/skin_images.h"

// What ended the walk over the arguments.
enum WalkEnd {
    WALK_LAUNCH,             // every argument used; the launch goes on
    WALK_HELP,               // "--help"
    WALK_VERSION,            // "--version"
    WALK_THEME_LIST,         // "--theme" last, or followed by an argument starting with "-"
    WALK_EXPORT,             // "--screenshot": text is the path
    WALK_UNKNOWN_OPTION,     // text is the argument
    WALK_INVALID_THEME,      // text is the value that failed the theme check
    WALK_INVALID_PORT,       // text is the value that reads outside 0 … 65535
    WALK_GEOMETRY_MISSING,   // "--geometry" last
    WALK_PORT_MISSING,       // "--port" last
    WALK_SCREENSHOT_MISSING, // "--screenshot" last
    WALK_SKINS_MISSING,      // "--skins" last
    WALK_INVALID_SKINS,      // text is the folder that cannot be opened
    WALK_MEDIA_MISSING,      // "--media" last
    WALK_INVALID_MEDIA,      // text is the file that cannot be played
    WALK_NO_MEDIA_FILES,     // the files and folders to play hold none: text is the folder
    WALK_SUBTITLES_MISSING,  // "--subtitles" last
    WALK_INVALID_SUBTITLES,  // text is the subtitle file that cannot be read
    WALK_FFMPEG_MISSING,     // "--ffmpeg" last
    WALK_INVALID_FFMPEG      // text is the converter that does not exist or cannot be run
};

struct WalkResult {
    WalkEnd end;
    const char* text; // the argument or value the end names, or nullptr
};

// Whether a skins folder or a media file can be used: checked where the
// option stands in the walk.
typedef bool (*PathCheck)(const char* path);

// Walks argv[1..] once, left to right, filling settings, and stops at the first
// argument that ends the run; later arguments are never examined. "--" ends
// the options: every argument after it is a file or folder to play, even one
// that starts with "-" (settings->operands).
WalkResult walk_arguments(int argc, char** argv, Settings* settings,
                          PathCheck folder_usable = skins_folder_usable,
                          PathCheck media_usable = media_file_usable,
                          PathCheck subtitles_usable = media_file_usable,
                          PathCheck program_usable = program_runs);

// Fills the list of files to play: the --media file first, then the
// operands in order, a folder standing for its media files (media_list.h).
// Ends with WALK_INVALID_MEDIA at an operand that is neither a folder nor a
// usable file, and with WALK_NO_MEDIA_FILES when folders were given and the
// list is left empty (with exit_with_page, neither: a file is kept as it is).
// With settings.converter, folders take in the kinds only a converter plays.
WalkResult gather_media(const Settings& settings, MediaList* list,
                        PathCheck media_usable = media_file_usable,
                        PathCheck folder_usable = folder_opens);

// The converter of a media run (a file given, of --media or after "--"), as
// an absolute path: the one --ffmpeg names, else the first on the PATH;
// nullptr with --no-convert, without media, or where none is found (or this
// system's build starts none).
const char* find_converter(const Settings& settings);

// With --exit-with-page anywhere among the options, files that do not open
// (of --media or after "--") and folders without media files end nothing:
// they stay in the list with their problem. True when the arguments hold it.
bool exit_with_page_given(int argc, char** argv);

// True when the value is one listed theme name or a run of neighbouring names
// joined by single blanks, in list order.
bool theme_listed(const char* value);

// Leading white space, an optional sign, then decimal digits up to the first
// other character; no digits read as 0. Saturates instead of overflowing.
int read_number(const char* text);

// Returned by parse_command_line when the launch goes on.
const int CONTINUE_LAUNCH = -1;

// Walks the arguments and gathers the files to play into list, and answers
// what ended the walk: writes the usage, version, theme list, error message or
// capture, and gives the exit status.
int parse_command_line(int argc, char** argv, Settings* settings, MediaList* list);
