// The loopback listening socket.
#pragma once

#include "platform/platform.h"

// Starts the socket library and listens on 127.0.0.1 at the port (backlog 511).
// On failure writes the report to standard error and ends the process with status 1.
net_socket open_listener(int port);

// The port the listener holds.
int listening_port(net_socket listener);
