/*
 * Recognises requests under /join/ and adds the paths in an accepted body to the media list.
 * requested_join looks only at the target's prefix; answer_join then checks method, token, host
 * and body together, and a failure in one of them gives the same 404 with the list untouched. Only
 * then are the paths added one by one and the count staged as the answer's body.
 */
#include "server/join_route.h"

#include "platform/platform.h"
#include "server/request.h"
#include "server/request_head.h"

#include <stdio.h>
#include <string.h>

static const char PREFIX[] = "/join/";

bool requested_join(const char* request) {
    RequestTarget target;
    return read_target(request, strlen(request), &target) &&
           target.path_length >= sizeof PREFIX - 1 &&
           memcmp(target.path, PREFIX, sizeof PREFIX - 1) == 0;
}

bool same_secret(const char* a, const char* b, size_t length) {
    unsigned char differs = 0;
    for (size_t i = 0; i < length; i++) {
        // Differences gather by OR with no early exit, so the loop runs length times wherever a
        // mismatch lies.
        differs |= (unsigned char)(a[i] ^ b[i]);
    }
    return differs == 0;
}

// True when the body is one or more paths, each absolute and ended by a NUL.
static bool paths_body(const char* body, size_t length) {
    // The final NUL keeps strlen inside the body, here and in answer_join's loop.
    if (length == 0 || body[length - 1] != '\0') {
        return false;
    }
    for (const char* path = body; path < body + length; path += strlen(path) + 1) {
        if (!path_is_absolute(path)) {
            return false;
        }
    }
    return true;
}

#define JOINED_HEADER                                                                              \
    "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: %zu\r\n"        \
    "Cache-Control: no-store\r\nConnection: close\r\n\r\n"

JoinDone answer_join(Outgoing* out, const char* head, size_t head_length, const char* body,
                     size_t body_length, int port, const char* token, MediaList* list,
                     bool converts) {
    JoinDone done = {false, 0};
    RequestTarget target;
    size_t token_length = strlen(token);
    // The order matters: read_target fills target before it is used, and the exact path length is
    // checked before same_secret reads token_length bytes. A 32-character token needs a path of 6
    // + 32 = 38.
    bool ok = head_length > 5 && memcmp(head, "POST ", 5) == 0 &&
              read_target(head, head_length, &target) && target.form == TARGET_ORIGIN &&
              target.path_length == sizeof PREFIX - 1 + token_length &&
              same_secret(target.path + sizeof PREFIX - 1, token, token_length) &&
              target.query_length == 0 && host_header_named(head, head_length, port) &&
              !read_media_head(head, head_length, port).bad && paths_body(body, body_length);
    if (!ok) {
        out->header_length =
            format_media_refusal(NO_SUCH_ROUTE, false, out->header, sizeof out->header);
        return done;
    }
    size_t before = list->count;
    for (const char* path = body; path < body + body_length; path += strlen(path) + 1) {
        media_list_add_copy(list, path, converts);
    }
    done.joined = true;
    // Entries, not paths sent: a folder may add several, a path without room none.
    done.added = list->count - before;
    size_t length = (size_t)snprintf(out->staged_bytes, STAGING_SIZE, "added %zu\n", done.added);
    out->header_length = (size_t)snprintf(out->header, sizeof out->header, JOINED_HEADER, length);
    start_staged_body(out, length);
    return done;
}
