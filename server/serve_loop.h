// The serving loop: one thread, many connections, each answered once.
#pragma once

#include "platform/platform.h"

// Answers every connection on the listener with the page or the capture, and,
// when skins names a folder, the skin images asked for from it; never returns.
[[noreturn]] void serve_forever(net_socket listener, const char* skins);
