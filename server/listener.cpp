#include "server/listener.h"

#include <stdio.h>

// Room in the listen queue for a burst of connections while the table is
// busy: a connection request dropped from a full queue is retried by the
// client only after a whole second, and under a thousand clients a queue of
// 511 left some waiting over 1.6 s where a longer one has them wait their
// turn. The system caps it at its own limit (net.core.somaxconn on Linux).
const int LISTEN_BACKLOG = 4096;

// A socket listening at the port, or NO_SOCKET: when the port is in use and
// may_move allows another, or after any other failure, reported (*failed).
static net_socket listen_at(int port, bool may_move, bool* failed) {
    // A failed socket call makes bind fail too, and bind reports it.
    net_socket s = net_stream_socket();
    net_hold_address(s);
    if (net_bind_loopback(s, (uint16_t)port) && net_listen(s, LISTEN_BACKLOG) &&
        net_set_nonblocking(s)) {
        return s;
    }
    if (!may_move || !net_address_in_use()) {
        net_report_error("bind/listen");
        *failed = true;
    }
    net_close(s);
    return NO_SOCKET;
}

net_socket open_listener(int port, bool fallback) {
    if (!net_startup()) {
        fputs("WSAStartup failed\n", stderr);
        return NO_SOCKET;
    }
    bool failed = false;
    net_socket listener = listen_at(port, fallback, &failed);
    for (int next = FALLBACK_FIRST; listener == NO_SOCKET && !failed && next <= FALLBACK_LAST;
         next++) {
        listener = listen_at(next, true, &failed);
    }
    return listener != NO_SOCKET || failed ? listener : listen_at(0, false, &failed);
}
