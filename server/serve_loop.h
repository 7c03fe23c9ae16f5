// The serving loop: one thread, many connections, each answered once.
#pragma once

#include "platform/platform.h"

// Connections served at once; further ones wait in the listen queue. The
// black-box tests read this number from here.
const size_t CONNECTION_SLOTS = 64;

// Answers every connection on the listener with the page or the capture, and,
// when skins names a folder, the skin images asked for from it; never returns.
// Nothing is printed, but for a poll that fails in a way no retry can mend:
// that is reported on standard error ("poll: …") and ends the process with
// status 1, rather than spin.
[[noreturn]] void serve_forever(net_socket listener, const char* skins);
