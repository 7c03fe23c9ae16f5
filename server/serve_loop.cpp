// Connections are served side by side from one thread: every socket is
// non-blocking and one poll waits for all of them, so a peer that connects and
// sends nothing, or stops reading, delays nobody else. Each connection is a small
// state machine in a fixed table; when the table is full, new connections wait
// in the listen queue. Nothing is allocated: the table, its staging buffers and
// the receive buffer are static.
#include "server/serve_loop.h"

#include "resources/skin_keys.h"
#include "server/answer_sending.h"
#include "server/request.h"
#include "server/response.h"
#include "server/skin_images.h"

#include <limits.h>
#include <stdlib.h>

enum ConnectionState {
    SLOT_FREE, // no connection in this slot
    RECEIVING, // waiting for the request's first bytes
    SENDING,   // sending the header, then the body
    DRAINING   // answer sent and our side shut; discarding what the peer still sends
};

struct Connection {
    net_socket socket;
    ConnectionState state;
    Outgoing out;     // the answer, once the request is read
    bool lingers;     // the peer may still send: drain before closing
    int64_t deadline; // clock_ms() after which the peer is given up on
};

// How long a peer may take to send its request, to take the next bytes of the
// answer, and to close after the answer. Closing with unread request bytes
// (a POST body, a long request) would reset the connection and could destroy
// the answer before the peer has read it, hence the drain.
const int64_t REQUEST_WAIT_MS = 5000;
const int64_t SEND_STALL_MS = 10000;
const int64_t DRAIN_MS = 2000;

// How long the listener rests after the system refused to accept (out of
// descriptors or memory), unless a connection closes first: the refused
// connection still waits, so the listener stays readable, and polling it at
// once again would spin.
const int64_t ACCEPT_REST_MS = 100;

// The request is judged on one receive: at most 2047 bytes, then a zero byte.
const size_t RECEIVE_SIZE = 2048;

static_assert(CONNECTION_SLOTS + 1 <= NET_POLL_MOST, "poll set too small for the table");

static Connection connections[CONNECTION_SLOTS];
// Apart from the table, so that where files are sent from their pages these
// buffers are never touched and take no memory.
static char staging[CONNECTION_SLOTS][STAGING_SIZE];
static char receive_buffer[RECEIVE_SIZE];
static const char* skins_folder; // where skin images come from, or nullptr
// The page copied once into a file the system sends from without a copy in
// the program (NO_FILE where it cannot). Measured on loopback, sendfile from
// such a file is ahead of copying for the page and behind it for the much
// larger capture, which is therefore copied from its block.
static opened_file page_file = NO_FILE;
// clock_ms() before which the listener is not watched; 0 when it is.
static int64_t listener_rests_until = 0;

static void close_connection(Connection* c) {
    release_body(&c->out);
    net_close(c->socket);
    c->state = SLOT_FREE;
    listener_rests_until = 0; // a descriptor is free again
}

// Sends until the whole answer is sent or the socket is full. Returns true
// when it is all sent; closes the connection when the peer has gone.
static bool send_answer(Connection* c, int64_t now) {
    while (!outgoing_done(&c->out)) {
        long n = send_outgoing(&c->out, c->socket);
        if (n == NET_WOULD_BLOCK) {
            return false;
        }
        if (n <= 0) {
            close_connection(c);
            return false;
        }
        c->deadline = now + SEND_STALL_MS;
    }
    return true;
}

// The answer for a listed skin: its image, or the missing-image answer when
// the file cannot be served.
static void answer_skin(Outgoing* out, int skin) {
    uint64_t size = 0;
    opened_file image = open_skin_image(skins_folder, skin, &size);
    if (image == NO_FILE) {
        out->header_length = format_missing_image(SKIN_KEYS[skin], out->header, sizeof out->header);
        return;
    }
    out->header_length = format_image_header(size, out->header, sizeof out->header);
    out->body = BODY_OWN_FILE;
    out->file = image;
    out->body_length = size;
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
    // A receive that filled the buffer may have left more behind.
    c->lingers =
        (size_t)n == RECEIVE_SIZE - 1 || !request_ends_without_body(receive_buffer, (size_t)n);
    receive_buffer[n] = '\0';
    int skin = skins_folder ? requested_skin(receive_buffer) : NO_SKIN;
    Outgoing* out = &c->out;
    if (skin != NO_SKIN) {
        answer_skin(out, skin);
    } else {
        const Response* response = choose_response(receive_buffer);
        out->header_length = format_header(response, out->header, sizeof out->header);
        out->block = response->body->bytes;
        out->body_length = response->body->size;
        bool from_file = response == &PAGE_RESPONSE && page_file != NO_FILE;
        out->body = from_file ? BODY_BLOCK_FILE : BODY_BLOCK;
        out->file = from_file ? page_file : NO_FILE;
    }
    c->state = SENDING;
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
    if (c->state == SENDING && send_answer(c, now)) {
        release_body(&c->out);
        // A whole request without a body, and nothing more arrived: closing
        // now can reset nothing. Any other peer may still be sending.
        long pending = c->lingers ? 1 : net_pending(c->socket);
        if (pending == NET_WOULD_BLOCK || pending == NET_CLOSED) {
            close_connection(c);
            return;
        }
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
        net_socket s;
        AcceptResult result = net_accept(listener, &s);
        if (result == ACCEPT_REFUSED) {
            listener_rests_until = now + ACCEPT_REST_MS;
        }
        if (result != ACCEPTED) {
            return;
        }
        slot->socket = s;
        slot->state = RECEIVING;
        clear_outgoing(&slot->out);
        slot->deadline = now + REQUEST_WAIT_MS;
        advance(slot, now); // the request has often arrived already
    }
}

// Milliseconds until the earliest deadline (a connection's, or the end of the
// listener's rest), or -1 when there is none.
static int poll_timeout(int64_t now) {
    int64_t earliest = listener_rests_until > now ? listener_rests_until : -1;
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

void serve_forever(net_socket listener, const char* skins) {
    skins_folder = skins;
    page_file = file_from_bytes(INDEX_HTML.bytes, INDEX_HTML.size);
    for (size_t i = 0; i < CONNECTION_SLOTS; i++) {
        connections[i].out.staged_bytes = staging[i];
    }
    net_poll_entry entries[CONNECTION_SLOTS + 1];
    Connection* entry_connection[CONNECTION_SLOTS + 1];
    for (;;) {
        // The listener is watched only while a slot is free for what it
        // accepts, and not while it rests.
        size_t count = 0;
        bool watching_listener = free_slot() != nullptr && clock_ms() >= listener_rests_until;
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
        if (ready == NET_POLL_FAILED) {
            // Nothing the next round could do differently: end rather than spin.
            net_report_error("poll");
            exit(1);
        }
        if (ready == NET_POLL_BUSY) {
            pause_ms((int)ACCEPT_REST_MS);
        }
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
