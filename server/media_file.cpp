/*
 * Picks a content type from the path's extension alone, and tells by a trial open whether the file
 * can be read. The media list's folder scan leaves out names of unknown type, so a new table row
 * also makes folders offer such files.
 */
#include "server/media_file.h"

#include "platform/platform.h"
#include "server/text_case.h"

#include <stdint.h>
#include <string.h>

// Browsers play a QuickTime file with H.264 inside as video/mp4, and one
// browser refuses video/quicktime outright, hence .mov as MP4.
static const struct {
    const char* extension;
    // At most 24 characters, the length of UNKNOWN_MEDIA_TYPE, which MEDIA_TYPE_LONGEST gives as
    // the bound.
    const char* type;
} MEDIA_TYPES[] = {
    {"mp4", "video/mp4"},   {"m4v", "video/mp4"},        {"mov", "video/mp4"},
    {"webm", "video/webm"}, {"mkv", "video/x-matroska"}, {"ogv", "video/ogg"},
    {"ogg", "audio/ogg"},   {"oga", "audio/ogg"},        {"opus", "audio/ogg"},
    {"mp3", "audio/mpeg"},  {"m4a", "audio/mp4"},        {"aac", "audio/aac"},
    {"flac", "audio/flac"}, {"wav", "audio/wav"},
};

const char* media_type(const char* path) {
    const char* dot = strrchr(path, '.');
    const char* slash = strrchr(path, '/');
    const char* backslash = strrchr(path, '\\');
    // The dot must follow the last separator of either kind: "clips.mp4/readme" has no extension.
    if (dot && (!slash || dot > slash) && (!backslash || dot > backslash)) {
        for (const auto& known : MEDIA_TYPES) {
            if (same_in_any_case(dot + 1, strlen(dot + 1), known.extension)) {
                return known.type;
            }
        }
    }
    return UNKNOWN_MEDIA_TYPE;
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
