// The launch sequence's steps between the listener and the serve loop.
#pragma once

#include <stddef.h>

#include "launcher/settings.h"

// The Player URL never needs more (a checked theme and a five-digit port).
const size_t PLAYER_URL_SIZE = 256;

// Writes the Player URL into url (cut silently at size).
void compose_player_url(const Settings& settings, char* url, size_t size);

// Tells on standard error, quiet or not, that the wanted port was in use and
// which one serves instead.
void report_moved_port(int wanted, int bound);

// Writes the banner unless quiet (with the count of skin images found when
// there is a skins folder), then flushes standard output in every case.
void announce(const Settings& settings, const char* url);

// Hands the URL to the desktop's browser opener; failures go unnoticed.
void open_in_browser(const char* url);
