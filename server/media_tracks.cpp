/*
 * Opens the entry's file on every call and compares its size and modified time with the kept ones
 * to decide whether the old probe still serves. Probes are written in place in a static cache, so
 * a returned pointer holds good only until a later call fills that place again.
 */
#include "server/media_tracks.h"

#include "platform/platform.h"

namespace {

struct Cached {
    const MediaList* list; // nullptr: a free place
    size_t entry;
    uint64_t size;
    int64_t modified;
    uint64_t used; // when it was last asked for, by the count of asks
    Probe probe;
};

Cached cache[TRACKS_CACHE_MOST];
uint64_t asks;

long read_file(void* context, uint64_t offset, char* buf, size_t len) {
    return file_read_at(*(opened_file*)context, offset, buf, len);
}

} // namespace

const Probe* tracks_of(const MediaList& list, size_t entry, uint64_t* size_now,
                       FileProblem* problem) {
    uint64_t size = 0;
    opened_file file = file_open_regular(list.paths[entry], &size, problem);
    if (file == NO_FILE) {
        return nullptr;
    }
    int64_t modified = file_modified(file);
    asks++;
    Cached* place = &cache[0];
    // A match ends the search at once. Once place is a free one, only a match or another free
    // place can replace it.
    for (Cached& c : cache) {
        if (c.list == &list && c.entry == entry) {
            place = &c;
            break;
        }
        if (!c.list || (place->list && c.used < place->used)) {
            place = &c; // a free place, or the least recently used
        }
    }
    bool fresh = place->list == &list && place->entry == entry && place->size == size &&
                 place->modified == modified;
    // A changed file is probed again in its own place, so an entry never fills two.
    if (!fresh) {
        ProbeReader reader = {read_file, &file, size};
        probe_media(reader, &place->probe);
        place->list = &list;
        place->entry = entry;
        place->size = size;
        place->modified = modified;
    }
    place->used = asks;
    *size_now = size;
    file_close(file);
    return &place->probe;
}
