// The loopback listening socket.
#pragma once

#include "platform/platform.h"

// The ports tried after the default one, in order, when it is in use; then
// the system's choice.
const int FALLBACK_FIRST = 9230;
const int FALLBACK_LAST = 9249;

// Starts the socket library and listens on 127.0.0.1 at the port (backlog 4096).
// With fallback, a port in use is followed by FALLBACK_FIRST … FALLBACK_LAST
// and then the system's choice. On failure writes the report to standard
// error and returns NO_SOCKET: the run ends with status 1.
net_socket open_listener(int port, bool fallback);
