// The serving loop: one thread, many connections, each answered once.
#pragma once

#include "platform/platform.h"

// Connections served at once; further ones wait in the listen queue. The
// black-box tests read this number from here.
const size_t CONNECTION_SLOTS = 64;

// Answers every connection on the listener with the page or the capture, and,
// when skins names a folder, the skin images asked for from it; never returns.
[[noreturn]] void serve_forever(net_socket listener, const char* skins);
