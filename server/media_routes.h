// The routes under /media/TOKEN: one table of path patterns and their
// answers, read by one dispatcher. Every route has the same rules, checked
// before it is dispatched: the whole head read, the Host check, 400, 403, 431,
// and HEAD answered with the header alone.
#pragma once

#include "server/answer_sending.h"
#include "server/media_list.h"
#include "server/request_head.h"

#include <stddef.h>

// The pages that hold the alive route open (a run that ends with its page).
const int ALIVE_PAGES_MOST = 8;
struct AlivePages {
    bool enabled; // the route exists (--exit-with-page)
    int open;     // connections it holds, or has just answered
};
extern AlivePages alive_pages;

// What the alive stream says at once and then now and then: a comment line.
#define ALIVE_BEAT ": alive\n\n"

// Writes into out the answer for a media request whose head passed the
// checks: rest is its path after "/media/TOKEN" ("", "/3", "/list", …).
// Paths no route takes get 404 "no such media route". A body made piece by
// piece (the list) is started in out's staging buffer, so the head must be
// read by then.
// query is the target's query (after "?"); converter the run's converter, or
// nullptr where it has none.
void answer_media_route(Outgoing* out, const char* rest, size_t rest_length, const char* query,
                        size_t query_length, const MediaHead& head, const MediaList* list,
                        const char* converter);
