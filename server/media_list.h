// The files a run plays, in order: the --media file first, then the files
// and folders after "--", a folder standing for its media files in natural
// order. A fixed table and a fixed pool for the names of folders' files:
// nothing is allocated.
#pragma once

#include "platform/platform.h"

#include <stddef.h>
#include <stdint.h>

const size_t MEDIA_ENTRIES_MOST = 1000;
const size_t MEDIA_NAMES_SIZE = (size_t)256 << 10;

struct MediaList {
    // Each entry's path, as given on the command line, or for a folder's file
    // the folder as given and the name joined by one "/" (none where the
    // folder ends in one); it opens the file and is shown as it is.
    const char* paths[MEDIA_ENTRIES_MOST];
    size_t count;
    char names[MEDIA_NAMES_SIZE]; // the joined paths of folders' files
    size_t names_used;
    uint64_t left_out; // files that found no room
    // The subtitle files given by --subtitles: the first entry's, before
    // those found beside it.
    const char* subtitles[32];
    size_t subtitle_count;
    // Without a converter: the folders whose files of the kinds only a
    // converter plays were left out, and how many each.
    const char* unconverted_folders[16];
    uint64_t unconverted_counts[16];
    size_t unconverted_count;
};

// Empties the list.
void media_list_clear(MediaList* list);

// Adds a file; one that finds no room is counted in left_out.
void media_list_add_file(MediaList* list, const char* path);

// Adds a file or a folder's files, as the command line's arguments after
// "--" are added, from a path that does not last (a joining run's): kept in
// the list's pool of names first. A file that does not open is added too
// (its entry says why). What finds no room is counted in left_out.
void media_list_add_copy(MediaList* list, const char* path, bool converts);

// Adds the folder's regular files whose extension is one of the media
// table's, in natural order of their names, not looking into subfolders;
// those that find no room (the first ones in that order are kept) are
// counted in left_out. False when the folder does not open.
// With converts, the kinds only a converter plays are taken too; without,
// they are counted for the folder in unconverted_*.
bool media_list_add_folder(MediaList* list, const char* folder, bool converts = false);

// The words for why a file cannot be opened now: "no such file", "not a
// regular file", "no access", "busy"; nullptr for a file that opened.
const char* media_problem_words(FileProblem problem);

// The base name of an entry's path.
const char* media_base_name(const char* path);

// True where another entry's name is the same before its extension (film.mp4
// and film.mkv): converted, both would be film.converted.mp4.
bool media_stem_shared(const MediaList& list, size_t entry);
