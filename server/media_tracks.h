// What each file of the list holds, probed when first asked for and kept in
// a fixed cache: probed again when the file's size or time has changed, and
// the least recently used entry making room when the cache is full.
#pragma once

#include "media/probe.h"
#include "platform/platform.h"
#include "server/media_list.h"

#include <stddef.h>

// Entries whose tracks are kept at once.
const size_t TRACKS_CACHE_MOST = 64;

// The tracks of the list's entry, with its size now: from the cache, or
// probed now; nullptr where the file does not open (problem says why).
const Probe* tracks_of(const MediaList& list, size_t entry, uint64_t* size, FileProblem* problem);
