// The serving loop: one thread, many connections, each answered once.
#pragma once

#include "platform/platform.h"
#include "server/media_list.h"

// Connections served at once; further ones wait in the listen queue. The
// black-box tests read this number from here.
const size_t CONNECTION_SLOTS = 64;

// What the server answers besides the page and the capture.
struct Routes {
    const char* skins = nullptr;       // the folder of the skin images, or none
    const MediaList* media = nullptr;  // the media files, or none
    const char* media_token = nullptr; // with media: its address is /media/TOKEN
    int port = 0;                      // the port bound: what a media request's Host must name
    bool exit_with_page = false;       // the run ends once no page has been alive for a while
    int64_t page_gone_ms = 10000;      // how long after the last page the run ends
    int64_t no_page_ms = 60000;        // how long from the start the first page may take
    int64_t beat_ms = 15000;           // how often the alive stream says it is there
    const char* converter = nullptr;   // the converter's absolute path, or none
    // A player that later runs join: its join token, the list they add to
    // (the media list), and the page's address, opened again for a join
    // that finds no page.
    const char* join_token = nullptr;
    MediaList* join_list = nullptr;
    const char* player_url = nullptr;
};

// Answers every connection on the listener with the page or the capture, and
// the skin images and the media routes; never returns, but with
// exit_with_page, where it ends the process with status 0 once no page has
// held the alive route for page_gone_ms (no_page_ms from the start while
// none has, saying "no page connected; ending" on standard error).
// Nothing is printed, but for a poll that fails in a way no retry can mend:
// that is reported on standard error ("poll: …") and ends the process with
// status 1, rather than spin.
[[noreturn]] void serve_forever(net_socket listener, const Routes& routes);
