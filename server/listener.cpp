#include "server/listener.h"

#include <stdio.h>
#include <stdlib.h>

// Room in the listen queue for a burst of connections while the table is
// busy: a connection request dropped from a full queue is retried by the
// client only after a whole second.
const int LISTEN_BACKLOG = 511;

net_socket open_listener(int port) {
    if (!net_startup()) {
        fputs("WSAStartup failed\n", stderr);
        exit(1);
    }
    // A failed socket call makes bind fail too, and bind reports it.
    net_socket listener = net_stream_socket();
    net_hold_address(listener);
    if (!net_bind_loopback(listener, (uint16_t)port) || !net_listen(listener, LISTEN_BACKLOG) ||
        !net_set_nonblocking(listener)) {
        net_report_error("bind/listen");
        exit(1);
    }
    return listener;
}

int listening_port(net_socket listener) {
    return net_local_port(listener);
}
