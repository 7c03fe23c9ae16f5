#include "server/media_subtitles.h"

#include "media/matroska_text.h"
#include "media/name_text.h"
#include "media/natural_order.h"
#include "platform/platform.h"

#include <stdio.h>
#include <string.h>

const char* subtitle_left_out(const char* path) {
    uint64_t size = 0;
    opened_file file = file_open_regular(path, &size);
    if (file == NO_FILE) {
        return "";
    }
    const char* why = nullptr;
    if (size > SUBTITLE_FILE_MOST) {
        why = "larger than 16 MiB";
    } else {
        static char piece[65536];
        bool utf16 = false;
        // A read that fails or ends early stops the scan with no reason set, so the file is judged
        // on the bytes read so far.
        for (uint64_t at = 0; at < size && !why;) {
            long n = file_read_at(file, at, piece, sizeof piece);
            if (n <= 0) {
                break;
            }
            // Only the first piece can hold the byte order mark. UTF-16 has zero bytes in ordinary
            // characters, so the mark turns the zero test off for the whole file.
            if (at == 0 && n >= 2) {
                unsigned char a = (unsigned char)piece[0], b = (unsigned char)piece[1];
                utf16 = (a == 0xFF && b == 0xFE) || (a == 0xFE && b == 0xFF);
            }
            if (!utf16 && memchr(piece, '\0', (size_t)n)) {
                why = "a zero byte in its text";
            }
            at += (uint64_t)n;
        }
    }
    file_close(file);
    return why;
}

namespace {

// The files already noted as left out, by a hash of their paths: each is
// noted once a run, however often the page asks. The oldest makes room.
const size_t NOTED_MOST = 256;
uint64_t noted[NOTED_MOST];
size_t noted_count;

// True the first time the path is asked of in a run (FNV-1a of its bytes).
bool first_note(const char* path) {
    uint64_t hash = 0xCBF29CE484222325ull;
    for (const char* c = path; *c; c++) {
        hash = (hash ^ (unsigned char)*c) * 0x100000001B3ull;
    }
    size_t known = noted_count < NOTED_MOST ? noted_count : NOTED_MOST;
    for (size_t i = 0; i < known; i++) {
        if (noted[i] == hash) {
            return false;
        }
    }
    noted[noted_count++ % NOTED_MOST] = hash;
    return true;
}

// Says on standard error, once a run, that the file is left out and why.
void note_left_out(const char* path, const char* why) {
    if (first_note(path)) {
        static char shown[SHOWN_PATH_ROOM];
        shown_name(path, shown, sizeof shown);
        fprintf(stderr, "note: subtitles %s left out: %s\n", shown, why);
    }
}

const char MORE_THAN_MOST[] = "more than 32 subtitle files";
static_assert(SUBTITLES_MOST == 32, "the note says the most");

// The names found beside the video, gathered for sorting.
struct Found {
    const char* folder; // as the paths have it: "" or ending in a separator
    bool noting;
    // Points into the list's path, so the base ends at video_base_length, not at a zero byte.
    const char* video_base;
    size_t video_base_length;
    char names[SUBTITLES_MOST][1024];
    char tags[SUBTITLES_MOST][TAG_SIZE];
    size_t count;
};
Found found;

void consider(const char* name, void* context) {
    Found* f = (Found*)context;
    char base[1024];
    if (f->video_base_length >= sizeof base || strlen(name) >= sizeof f->names[0]) {
        return;
    }
    memcpy(base, f->video_base, f->video_base_length);
    base[f->video_base_length] = '\0';
    char tag[TAG_SIZE];
    if (!subtitle_name_matches(base, name, tag)) {
        return;
    }
    // Kept in natural order; past the most, the last in that order goes:
    // whatever comes later, it stays past the most.
    size_t at;
    if (f->count == SUBTITLES_MOST) {
        bool after_all = natural_compare(name, f->names[SUBTITLES_MOST - 1]) >= 0;
        if (f->noting) {
            char path[SUBTITLE_PATH_SIZE];
            snprintf(path, sizeof path, "%s%s", f->folder,
                     after_all ? name : f->names[SUBTITLES_MOST - 1]);
            note_left_out(path, MORE_THAN_MOST);
        }
        if (after_all) {
            return;
        }
        at = SUBTITLES_MOST - 1;
    } else {
        at = f->count++;
    }
    for (; at > 0 && natural_compare(name, f->names[at - 1]) < 0; at--) {
        memcpy(f->names[at], f->names[at - 1], sizeof f->names[0]);
        memcpy(f->tags[at], f->tags[at - 1], TAG_SIZE);
    }
    strcpy(f->names[at], name);
    strcpy(f->tags[at], tag);
}

// Adds the path unless it is left out.
void add(SubtitleSet* set, const char* path, const char* tag, bool noting) {
    if (strlen(path) >= SUBTITLE_PATH_SIZE) {
        return;
    }
    if (set->count == SUBTITLES_MOST) {
        if (noting) {
            note_left_out(path, MORE_THAN_MOST);
        }
        return;
    }
    const char* why = subtitle_left_out(path);
    if (why) {
        if (noting && why[0]) {
            note_left_out(path, why);
        }
        return;
    }
    strcpy(set->paths[set->count], path);
    strcpy(set->tags[set->count], tag);
    set->count++;
}

} // namespace

void find_subtitles(const MediaList& list, size_t entry, bool noting, SubtitleSet* set) {
    set->count = 0;
    if (entry == 0) {
        for (size_t i = 0; i < list.subtitle_count; i++) {
            char tag[TAG_SIZE];
            subtitle_name_tag(media_base_name(list.subtitles[i]), tag);
            add(set, list.subtitles[i], tag, noting);
        }
    }
    const char* path = list.paths[entry];
    const char* name = media_base_name(path);
    const char* dot = strrchr(name, '.');
    found.video_base = name;
    found.video_base_length = dot && dot != name ? (size_t)(dot - name) : strlen(name);
    found.count = 0;
    // The video's folder: its path up to the name, or the working folder.
    char folder[SUBTITLE_PATH_SIZE];
    size_t folder_length = (size_t)(name - path);
    if (folder_length >= sizeof folder) {
        return;
    }
    memcpy(folder, path, folder_length);
    folder[folder_length] = '\0';
    found.folder = folder;
    found.noting = noting;
    if (!folder_files(folder_length ? folder : ".", consider, &found)) {
        return;
    }
    for (size_t i = 0; i < found.count; i++) {
        char joined[SUBTITLE_PATH_SIZE];
        if ((size_t)snprintf(joined, sizeof joined, "%s%s", folder, found.names[i]) <
            sizeof joined) {
            add(set, joined, found.tags[i], noting);
        }
    }
}

void find_in_file_subtitles(const Probe& probe, bool converts, InFileSubtitles* found) {
    found->count = 0;
    uint8_t stream = 0;
    for (size_t i = 0; i < probe.count; i++) {
        const Track& t = probe.tracks[i];
        if (t.kind != TRACK_SUBTITLES) {
            continue;
        }
        bool ours = track_text_readable(probe.container, t);
        if (ours || (converts && codec_is_text(t.codec))) {
            found->track[found->count] = (uint8_t)i;
            found->stream[found->count] = stream;
            found->ours[found->count] = ours;
            found->count++;
        }
        stream++;
    }
}
