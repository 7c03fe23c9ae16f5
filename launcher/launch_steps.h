// The launch sequence's steps between the listener and the serve loop.
#pragma once

#include <stddef.h>

#include "launcher/settings.h"
#include "resources/theme_list.h"
#include "server/media_list.h"
#include "server/serve_loop.h"

#include <stdint.h>

// The media token: 32 lower-case hex digits, and room for them as text.
const size_t MEDIA_TOKEN_DIGITS = 32;
const size_t MEDIA_TOKEN_SIZE = MEDIA_TOKEN_DIGITS + 1;

// Room for the longest Player URL: the longest theme value that passes the
// check, a five-digit port, "&fullscreen", and "&media=" and "&alive=" with the token.
const size_t PLAYER_URL_SIZE = 384;
static_assert(sizeof "http://127.0.0.1:65535/?theme=" + THEME_LIST_LENGTH + sizeof "&fullscreen" +
                      sizeof "&media=" + MEDIA_TOKEN_DIGITS +
                      sizeof "&alive=" + MEDIA_TOKEN_DIGITS <=
                  PLAYER_URL_SIZE,
              "PLAYER_URL_SIZE holds the longest Player URL");

// Writes the Player URL into url (cut silently at size).
void compose_player_url(const Settings& settings, char* url, size_t size);

// Writes a fresh media token from the system's random source into token
// (MEDIA_TOKEN_SIZE bytes); false when the source fails.
bool make_media_token(char* token);

// Tells on standard error, quiet or not, that the wanted port was in use and
// which one serves instead.
void report_moved_port(int wanted, int bound);

// The most entries the banner names one by one; a line counts the rest.
const size_t BANNER_ENTRIES_MOST = 20;

// Tells on standard error, quiet or not, that the list of files to play was
// full and how many files found no room in it.
void report_full_list(uint64_t left_out);

// Writes the banner unless quiet (with the count of skin images found when
// there is a skins folder, and each media file's type and size, the first
// BANNER_ENTRIES_MOST of them), then flushes standard output in every case. Quiet with a media
// token, it writes "open: URL" on standard error instead: the URL holds the
// only copy of the token, and the browser may never have opened it.
void announce(const Settings& settings, const MediaList& list, const char* url);

// The waits of a run that ends with its page: 10 s without a page, 60 s
// before the first one, a comment on the alive stream every 15 s. A test hook,
// set by the tests alone, shortens them: TAMBOUR_TEST_ALIVE_MS=N makes them
// N, 6N and 1.5N milliseconds.
void set_page_waits(Routes* routes);

// Hands the URL to the desktop's browser opener; failures go unnoticed.
void open_in_browser(const char* url);
