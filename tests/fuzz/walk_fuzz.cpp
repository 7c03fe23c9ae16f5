// The command-line walk over argument vectors made from the fuzzer's bytes:
// every walk ends in one of its defined outcomes with complete settings, and
// never reads outside its arguments (each one is allocated to its exact size).
#include "launcher/command_line.h"
#include "resources/theme_list.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

const int ARGUMENTS_MOST = 16;

static void check(bool ok) {
    if (!ok) {
        abort();
    }
}

// Stand in for the file system: a folder opens when its name starts with
// "d", a media file when it starts with "m".
static bool fake_folder_usable(const char* folder) {
    return folder[0] == 'd';
}
static bool fake_media_usable(const char* file) {
    return file[0] == 'm';
}
// A program runs when its name starts with "p".
static bool fake_program_runs(const char* file) {
    return file[0] == 'p';
}

// True when text is one of the arguments, or lies inside one.
static bool within(const char* text, char** argv, int argc) {
    for (int i = 1; i < argc; i++) {
        if (text >= argv[i] && text <= argv[i] + strlen(argv[i])) {
            return true;
        }
    }
    return false;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The bytes, split at zero bytes, are the arguments after the program's name.
    char* argv[ARGUMENTS_MOST + 2];
    int argc = 0;
    argv[argc++] = strdup("lumafox-tambourloft");
    size_t start = 0;
    for (size_t i = 0; i <= size && argc <= ARGUMENTS_MOST; i++) {
        if (i == size || data[i] == 0) {
            char* arg = (char*)malloc(i - start + 1);
            memcpy(arg, data + start, i - start);
            arg[i - start] = '\0';
            argv[argc++] = arg;
            start = i + 1;
        }
    }
    argv[argc] = nullptr;

    // The integer reading on its own, over each argument.
    for (int i = 1; i < argc; i++) {
        int n = read_number(argv[i]);
        check(strpbrk(argv[i], "0123456789") || n == 0);
        theme_listed(argv[i]);
    }

    Settings settings;
    WalkResult result = walk_arguments(argc, argv, &settings, fake_folder_usable, fake_media_usable,
                                       fake_media_usable, fake_program_runs);
    switch (result.end) {
    case WALK_LAUNCH:
        check(result.text == nullptr);
        check(settings.theme && theme_listed(settings.theme));
        check(settings.geometry != nullptr);
        check(settings.port >= 0 && settings.port <= 65535);
        check(!settings.skins || fake_folder_usable(settings.skins));
        check(!settings.media || fake_media_usable(settings.media)); // never empty
        check(settings.media_token == nullptr);                      // made after the walk
        check(!settings.ffmpeg || fake_program_runs(settings.ffmpeg));
        check(settings.converter == nullptr); // found after the walk
        // The operands: what follows the first "--", to the end.
        check(settings.operand_count >= 0 && settings.operand_count < argc);
        check(settings.operand_count == 0 ||
              (settings.operands > argv &&
               settings.operands + settings.operand_count == argv + argc &&
               strcmp(settings.operands[-1], "--") == 0));
        break;
    case WALK_HELP:
    case WALK_VERSION:
    case WALK_THEME_LIST:
    case WALK_GEOMETRY_MISSING:
    case WALK_PORT_MISSING:
    case WALK_SCREENSHOT_MISSING:
    case WALK_SKINS_MISSING:
    case WALK_MEDIA_MISSING:
    case WALK_SUBTITLES_MISSING:
    case WALK_FFMPEG_MISSING:
        check(result.text == nullptr);
        break;
    case WALK_INVALID_FFMPEG:
        check(result.text && within(result.text, argv, argc) && !fake_program_runs(result.text));
        break;
    case WALK_INVALID_THEME:
        check(result.text && within(result.text, argv, argc) && !theme_listed(result.text));
        break;
    case WALK_INVALID_SKINS:
        check(result.text && within(result.text, argv, argc) && !fake_folder_usable(result.text));
        break;
    case WALK_INVALID_SUBTITLES:
        check(result.text && within(result.text, argv, argc) && result.text[0] != '\0' &&
              !fake_media_usable(result.text));
        break;
    case WALK_INVALID_MEDIA:
        check(result.text && within(result.text, argv, argc) && result.text[0] != '\0' &&
              !fake_media_usable(result.text));
        break;
    case WALK_EXPORT:
    case WALK_UNKNOWN_OPTION:
    case WALK_INVALID_PORT:
        check(result.text && within(result.text, argv, argc));
        break;
    default:
        check(false);
    }
    for (int i = 0; i < argc; i++) {
        free(argv[i]);
    }
    return 0;
}
