#include "server/media_list.h"

#include "media/natural_order.h"
#include "platform/platform.h"
#include "server/media_file.h"

#include <string.h>

void media_list_clear(MediaList* list) {
    list->count = 0;
    list->names_used = 0;
    list->left_out = 0;
    list->subtitle_count = 0;
    list->unconverted_count = 0;
}

void media_list_add_file(MediaList* list, const char* path) {
    if (list->count == MEDIA_ENTRIES_MOST) {
        list->left_out++;
        return;
    }
    list->paths[list->count++] = path;
}

const char* media_base_name(const char* path) {
    const char* base = path;
    for (const char* c = path; *c; c++) {
        if (strchr(PATH_SEPARATORS, *c)) {
            base = c + 1;
        }
    }
    return base;
}

// The length of a base name before its extension (the whole name where it
// has none, or only a leading dot).
static size_t stem_length(const char* name) {
    const char* dot = strrchr(name, '.');
    return dot && dot != name ? (size_t)(dot - name) : strlen(name);
}

bool media_stem_shared(const MediaList& list, size_t entry) {
    const char* name = media_base_name(list.paths[entry]);
    size_t length = stem_length(name);
    for (size_t i = 0; i < list.count; i++) {
        const char* other = media_base_name(list.paths[i]);
        if (i != entry && stem_length(other) == length && memcmp(other, name, length) == 0) {
            return true;
        }
    }
    return false;
}

// A folder is read in passes: each keeps, in natural order, the first BATCH
// media names that come after the last name of the pass before, so that its
// files are taken in order whatever their number, in fixed room.
const size_t BATCH = 64;
const size_t NAME_MOST = 1024; // longer than any name a system allows in UTF-8

struct FolderPass {
    const char* after; // names must come after this one; nullptr in the first pass
    char batch[BATCH][NAME_MOST];
    size_t count;
    uint64_t total; // the first pass: every media file of the folder
    bool first;
    bool converts;        // the kinds only a converter plays are taken too
    uint64_t unconverted; // the first pass: those left out for want of one
};

static FolderPass pass;

// Keeps the name in the pass's batch, in order, where it belongs there.
static void consider(const char* name, void* context) {
    FolderPass* p = (FolderPass*)context;
    size_t length = strlen(name);
    if (length >= NAME_MOST || strcmp(media_type(name), UNKNOWN_MEDIA_TYPE) == 0) {
        return;
    }
    if (!p->converts && media_needs_converter(name)) {
        p->unconverted += p->first ? 1 : 0;
        return;
    }
    if (p->first) {
        p->total++;
    }
    if (p->after && natural_compare(name, p->after) <= 0) {
        return;
    }
    if (p->count == BATCH && natural_compare(name, p->batch[BATCH - 1]) >= 0) {
        return;
    }
    size_t at = p->count < BATCH ? p->count++ : BATCH - 1;
    for (; at > 0 && natural_compare(name, p->batch[at - 1]) < 0; at--) {
        memcpy(p->batch[at], p->batch[at - 1], NAME_MOST);
    }
    memcpy(p->batch[at], name, length + 1);
}

// Adds folder joined with name to the list; false when there is no room.
static bool add_joined(MediaList* list, const char* folder, const char* name) {
    size_t folder_length = strlen(folder);
    bool separated = folder_length > 0 && strchr(PATH_SEPARATORS, folder[folder_length - 1]);
    size_t length = folder_length + (separated ? 0 : 1) + strlen(name) + 1;
    if (list->count == MEDIA_ENTRIES_MOST || length > MEDIA_NAMES_SIZE - list->names_used) {
        return false;
    }
    char* path = list->names + list->names_used;
    memcpy(path, folder, folder_length);
    size_t at = folder_length;
    if (!separated) {
        path[at++] = '/';
    }
    strcpy(path + at, name);
    list->names_used += length;
    list->paths[list->count++] = path;
    return true;
}

bool media_list_add_folder(MediaList* list, const char* folder, bool converts) {
    static char last[NAME_MOST];
    uint64_t added = 0;
    pass.after = nullptr;
    pass.first = true;
    pass.total = 0;
    pass.converts = converts;
    pass.unconverted = 0;
    for (;;) {
        pass.count = 0;
        if (!folder_files(folder, consider, &pass)) {
            return !pass.first; // gone between passes: what was added stays
        }
        pass.first = false;
        size_t i = 0;
        while (i < pass.count && add_joined(list, folder, pass.batch[i])) {
            i++;
        }
        added += i;
        if (i < pass.count || pass.count < BATCH) {
            break; // no room left, or the folder's last names
        }
        memcpy(last, pass.batch[BATCH - 1], NAME_MOST);
        pass.after = last;
    }
    list->left_out += pass.total > added ? pass.total - added : 0;
    size_t& noted = list->unconverted_count;
    if (pass.unconverted > 0 && noted < sizeof list->unconverted_folders / sizeof(const char*)) {
        list->unconverted_folders[noted] = folder;
        list->unconverted_counts[noted++] = pass.unconverted;
    }
    return true;
}

void media_list_add_copy(MediaList* list, const char* path, bool converts) {
    size_t length = strlen(path) + 1;
    if (length > MEDIA_NAMES_SIZE - list->names_used) {
        list->left_out++;
        return;
    }
    char* kept = list->names + list->names_used;
    memcpy(kept, path, length);
    list->names_used += length;
    if (!folder_opens(kept) || !media_list_add_folder(list, kept, converts)) {
        media_list_add_file(list, kept);
    }
}

// The words for why an entry cannot be opened now.
const char* media_problem_words(FileProblem problem) {
    switch (problem) {
    case FILE_OPENED:
        break;
    case FILE_MISSING:
        return "no such file";
    case FILE_IRREGULAR:
        return "not a regular file";
    case FILE_NO_ACCESS:
        return "no access";
    case FILE_BUSY:
        return "busy";
    }
    return nullptr;
}
