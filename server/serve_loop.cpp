// Connections are served side by side from one thread: every socket is
// non-blocking and one poll waits for all of them, so a peer that connects and
// sends nothing, or stops reading, delays nobody else. Each connection is a small
// state machine in a fixed table; when the table is full, new connections wait
// in the listen queue.
#include "server/serve_loop.h"

#include "server/response.h"

#include <limits.h>

enum ConnectionState {
    SLOT_FREE,      // no connection in this slot
    RECEIVING,      // waiting for the request's first bytes
    SENDING_HEADER, // sending the generated header
    SENDING_BODY,   // sending the resource block
    DRAINING        // answer sent and our side shut; discarding what the peer still sends
};

struct Connection {
    net_socket socket;
    ConnectionState state;
    const Response* response; // the answer chosen from the request
    char header[HEADER_SIZE];
    size_t header_length;
    size_t sent;      // bytes of the current part (header or body) sent so far
    int64_t deadline; // clock_ms() after which the peer is given up on
};

// How long a peer may take to send its request, to take the next bytes of the
// answer, and to close after the answer. Closing with unread request bytes
// (a POST body, a long request) would reset the connection and could destroy
// the answer before the peer has read it, hence the drain.
const int64_t REQUEST_WAIT_MS = 5000;
const int64_t SEND_STALL_MS = 10000;
const int64_t DRAIN_MS = 2000;

// The request is judged on one receive: at most 2047 bytes, then a zero byte.
const size_t RECEIVE_SIZE = 2048;

const size_t CONNECTION_SLOTS = 64;
static_assert(CONNECTION_SLOTS + 1 <= NET_POLL_MOST, "poll set too small for the table");

static Connection connections[CONNECTION_SLOTS];
static char receive_buffer[RECEIVE_SIZE];

static void close_connection(Connection* c) {
    net_close(c->socket);
    c->state = SLOT_FREE;
}

// Sends from the part until it is all sent or the socket is full. Returns true
// when the part is done; closes the connection when the peer has gone.
static bool send_part(Connection* c, const char* bytes, size_t length, int64_t now) {
    while (c->sent < length) {
        long n = net_send(c->socket, bytes + c->sent, length - c->sent);
        if (n == NET_WOULD_BLOCK) {
            return false;
        }
        if (n <= 0) {
            close_connection(c);
            return false;
        }
        c->sent += (size_t)n;
        c->deadline = now + SEND_STALL_MS;
    }
    c->sent = 0;
    return true;
}

static void receive_request(Connection* c, int64_t now) {
    long n = net_recv(c->socket, receive_buffer, RECEIVE_SIZE - 1);
    if (n == NET_WOULD_BLOCK) {
        return;
    }
    if (n <= 0) {
        close_connection(c); // closed or failed before a request: no answer
        return;
    }
    receive_buffer[n] = '\0';
    c->response = choose_response(receive_buffer);
    c->header_length = format_header(c->response, c->header, sizeof c->header);
    c->sent = 0;
    c->state = SENDING_HEADER;
    c->deadline = now + SEND_STALL_MS;
}

static void drain(Connection* c) {
    for (;;) {
        long n = net_recv(c->socket, receive_buffer, RECEIVE_SIZE);
        if (n == NET_WOULD_BLOCK) {
            return;
        }
        if (n <= 0) {
            close_connection(c); // the peer has read everything and closed
            return;
        }
    }
}

// Moves the connection on as far as its socket allows.
static void advance(Connection* c, int64_t now) {
    if (c->state == RECEIVING) {
        receive_request(c, now);
    }
    if (c->state == SENDING_HEADER && send_part(c, c->header, c->header_length, now)) {
        c->state = SENDING_BODY;
    }
    if (c->state == SENDING_BODY &&
        send_part(c, c->response->body->bytes, c->response->body->size, now)) {
        net_shutdown_send(c->socket);
        c->state = DRAINING;
        c->deadline = now + DRAIN_MS;
    }
    if (c->state == DRAINING) {
        drain(c);
    }
}

static Connection* free_slot() {
    for (Connection& c : connections) {
        if (c.state == SLOT_FREE) {
            return &c;
        }
    }
    return nullptr;
}

static void accept_pending(net_socket listener, int64_t now) {
    Connection* slot;
    while ((slot = free_slot()) != nullptr) {
        net_socket s = net_accept(listener);
        if (s == NET_NO_SOCKET) {
            return; // none pending, or accept failed: poll tells us when to try again
        }
        if (!net_set_nonblocking(s)) {
            net_close(s);
            continue;
        }
        slot->socket = s;
        slot->state = RECEIVING;
        slot->deadline = now + REQUEST_WAIT_MS;
        advance(slot, now); // the request has often arrived already
    }
}

// Milliseconds until the earliest deadline, or -1 when no connection is open.
static int poll_timeout(int64_t now) {
    int64_t earliest = -1;
    for (const Connection& c : connections) {
        if (c.state != SLOT_FREE && (earliest < 0 || c.deadline < earliest)) {
            earliest = c.deadline;
        }
    }
    if (earliest < 0) {
        return -1;
    }
    int64_t wait = earliest - now;
    return wait <= 0 ? 0 : wait > INT_MAX ? INT_MAX : (int)wait;
}

void serve_forever(net_socket listener) {
    net_poll_entry entries[CONNECTION_SLOTS + 1];
    Connection* entry_connection[CONNECTION_SLOTS + 1];
    for (;;) {
        // The listener is watched only while a slot is free for what it accepts.
        size_t count = 0;
        bool watching_listener = free_slot() != nullptr;
        if (watching_listener) {
            entries[count] = {listener, true, false, false, false};
            entry_connection[count++] = nullptr;
        }
        for (Connection& c : connections) {
            if (c.state == SLOT_FREE) {
                continue;
            }
            bool reading = c.state == RECEIVING || c.state == DRAINING;
            entries[count] = {c.socket, reading, !reading, false, false};
            entry_connection[count++] = &c;
        }

        int ready = net_poll(entries, count, poll_timeout(clock_ms()));
        int64_t now = clock_ms();
        for (size_t i = 0; ready > 0 && i < count; i++) {
            Connection* c = entry_connection[i];
            if (c && (entries[i].readable || entries[i].writable)) {
                advance(c, now);
            }
        }
        if (watching_listener && ready > 0 && entries[0].readable) {
            accept_pending(listener, now);
        }
        // A peer that missed its deadline is closed without an answer or a message.
        for (Connection& c : connections) {
            if (c.state != SLOT_FREE && now >= c.deadline) {
                close_connection(&c);
            }
        }
    }
}
