// An entry's subtitle files: for the first entry the files given by
// --subtitles, then the files beside the entry's video whose names belong to
// it, in natural order; files too large or not text left out with a note.
// Looked for anew on each request, so an edited or added file shows on reload.
#pragma once

#include "media/probe.h"
#include "media/subtitles.h"
#include "server/media_list.h"

#include <stddef.h>

// Room for a subtitle file's path (the video's folder and the file's name).
const size_t SUBTITLE_PATH_SIZE = 4096;

struct SubtitleSet {
    size_t count;
    char paths[SUBTITLES_MOST][SUBTITLE_PATH_SIZE];
    char tags[SUBTITLES_MOST][TAG_SIZE]; // each file's language tag, or ""
};

// Fills set with the entry's subtitle files. With noting, each file left out
// is said on standard error, once a run: "note: subtitles FILE left out: WHY".
void find_subtitles(const MediaList& list, size_t entry, bool noting, SubtitleSet* set);

// Why a subtitle file is left out (larger than 16 MiB, a zero byte in text
// that is not UTF-16), or nullptr when it is kept; a file that does not open
// is left out silently (why is "").
const char* subtitle_left_out(const char* path);

// The subtitle tracks inside a file that are shown: the text tracks of a
// Matroska file, read by the server, and with a converter any other text
// track, which it writes. In the file's order; pictures are never shown.
struct InFileSubtitles {
    size_t count;
    uint8_t track[PROBE_TRACKS_MOST];  // the track's place in the probe's table
    uint8_t stream[PROBE_TRACKS_MOST]; // its place among the file's subtitle tracks
    bool ours[PROBE_TRACKS_MOST];      // read by the server, not the converter
};

void find_in_file_subtitles(const Probe& probe, bool converts, InFileSubtitles* found);
