#include "server/media_file.h"

#include "platform/platform.h"
#include "server/text_case.h"

#include <stdint.h>
#include <string.h>

// Browsers play a QuickTime file with H.264 inside as video/mp4, and one
// browser refuses video/quicktime outright, hence .mov as MP4.
// Some kinds no browser plays are listed in folders only where a converter
// plays them.
static const struct {
    const char* extension;
    const char* type;
    bool converted; // no browser plays it: it needs the converter
} MEDIA_TYPES[] = {
    {"mp4", "video/mp4", false},        {"m4v", "video/mp4", false},
    {"mov", "video/mp4", false},        {"webm", "video/webm", false},
    {"mkv", "video/x-matroska", false}, {"ogv", "video/ogg", false},
    {"ogg", "audio/ogg", false},        {"oga", "audio/ogg", false},
    {"opus", "audio/ogg", false},       {"mp3", "audio/mpeg", false},
    {"m4a", "audio/mp4", false},        {"aac", "audio/aac", false},
    {"flac", "audio/flac", false},      {"wav", "audio/wav", false},
    {"avi", "video/x-msvideo", true},   {"ts", "video/mp2t", true},
    {"m2ts", "video/mp2t", true},       {"mts", "video/mp2t", true},
};

// The table's row for the path's extension, or nullptr.
static int media_row(const char* path) {
    const char* dot = strrchr(path, '.');
    const char* slash = strrchr(path, '/');
    const char* backslash = strrchr(path, '\\');
    if (dot && (!slash || dot > slash) && (!backslash || dot > backslash)) {
        for (size_t i = 0; i < sizeof MEDIA_TYPES / sizeof MEDIA_TYPES[0]; i++) {
            if (same_in_any_case(dot + 1, strlen(dot + 1), MEDIA_TYPES[i].extension)) {
                return (int)i;
            }
        }
    }
    return -1;
}

bool media_needs_converter(const char* path) {
    int row = media_row(path);
    return row >= 0 && MEDIA_TYPES[row].converted;
}

const char* media_type(const char* path) {
    int row = media_row(path);
    return row >= 0 ? MEDIA_TYPES[row].type : UNKNOWN_MEDIA_TYPE;
}

bool media_file_usable(const char* path) {
    uint64_t size;
    opened_file file = file_open_regular(path, &size);
    if (file == NO_FILE) {
        return false;
    }
    file_close(file);
    return true;
}
