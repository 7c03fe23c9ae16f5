// The join route of a player that later runs join: POST /join/TOKEN, with
// its own token (not the media token), from a Host that names this server,
// with a body of NUL-ended absolute paths; the files are added to the list
// as the command line's are. Any other request under /join/ gets 404.
#pragma once

#include "server/answer_sending.h"
#include "server/media_list.h"

#include <stddef.h>

// The longest body a join takes.
const size_t JOIN_BODY_MOST = (size_t)64 << 10;

// True when the request's target (as far as its first line goes) is under
// "/join/": the route answers it, whatever else it says.
bool requested_join(const char* request);

// What the answer to a join did.
struct JoinDone {
    bool joined;  // the paths were taken
    size_t added; // entries added to the list
};

// Writes the answer for a join whose head (head_length bytes) and body have
// arrived whole: 200 with "added N" where every rule holds and the paths
// were added to list, else 404.
JoinDone answer_join(Outgoing* out, const char* head, size_t head_length, const char* body,
                     size_t body_length, int port, const char* token, MediaList* list,
                     bool converts);

// True when the two texts of length bytes are the same, in a time that does
// not depend on where they differ.
bool same_secret(const char* a, const char* b, size_t length);
