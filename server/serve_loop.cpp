// Connections are served side by side from one thread: every socket is
// non-blocking and one poll waits for all of them, so a peer that connects and
// sends nothing, or stops reading, delays nobody else. Each connection is a small
// state machine in a fixed table; when the table is full, new connections wait
// in the listen queue. Nothing is allocated: the table, its staging buffers and
// the receive buffer are static.
#include "server/serve_loop.h"

#include "resources/skin_keys.h"
#include "server/request.h"
#include "server/response.h"
#include "server/skin_images.h"

#include <limits.h>

enum ConnectionState {
    SLOT_FREE, // no connection in this slot
    RECEIVING, // waiting for the request's first bytes
    SENDING,   // sending the header, then the body
    DRAINING   // answer sent and our side shut; discarding what the peer still sends
};

// Where a file is read into before it is sent, where the system cannot send
// from the file itself.
const size_t STAGING_SIZE = 16384;

struct Connection {
    net_socket socket;
    ConnectionState state;
    char header[HEADER_SIZE]; // the header, or the whole answer when it has no body
    size_t header_length;
    const char* block;    // the body's bytes when it is a resource block
    net_file file;        // the file the body is sent from, or NO_FILE
    bool own_file;        // the file is an image of this connection's (else a block's copy)
    bool lingers;         // the peer may still send: drain before closing
    uint64_t body_length; // 0 when the header is the whole answer
    uint64_t sent;        // bytes of header and body sent so far
    bool staging;         // the file goes through staged, read and then sent
    size_t staged;        // bytes of the file in staged
    size_t staged_sent;   // of those, how many are sent
    int64_t deadline;     // clock_ms() after which the peer is given up on
    char* staged_bytes;   // this slot's staging buffer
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
static net_file page_file = NO_FILE;

static void close_file(Connection* c) {
    if (c->own_file && c->file != NO_FILE) {
        file_close(c->file);
    }
    c->file = NO_FILE;
    c->own_file = false;
}

static void close_connection(Connection* c) {
    close_file(c);
    net_close(c->socket);
    c->state = SLOT_FREE;
}

// One send of the file from offset.
static long send_file_bytes(Connection* c, uint64_t offset) {
    uint64_t rest = c->body_length - offset;
    if (!c->staging) {
        long n = net_send_file(c->socket, c->file, offset, rest > 1u << 30 ? 1u << 30 : rest);
        if (n != NET_UNSUPPORTED) {
            return n;
        }
        c->staging = true;
    }
    if (c->staged_sent == c->staged) {
        // A file that ends early (it shrank while sent) ends the connection:
        // the header has promised its first length.
        size_t want = rest < STAGING_SIZE ? (size_t)rest : STAGING_SIZE;
        long n = file_read_at(c->file, offset, c->staged_bytes, want);
        if (n <= 0) {
            return NET_FAILED;
        }
        c->staged = (size_t)n;
        c->staged_sent = 0;
    }
    long n = net_send(c->socket, c->staged_bytes + c->staged_sent, c->staged - c->staged_sent);
    if (n > 0) {
        c->staged_sent += (size_t)n;
    }
    return n;
}

// One send of what is left of the answer. Header and body leave in one call
// where they can: a gather send from a block, or the header held back
// (MSG_MORE) to go out with the file's first bytes.
static long send_answer_bytes(Connection* c) {
    if (c->sent < c->header_length) {
        const char* rest = c->header + c->sent;
        size_t length = c->header_length - (size_t)c->sent;
        if (c->body_length == 0) {
            return net_send(c->socket, rest, length);
        }
        if (c->file != NO_FILE) {
            return net_send_more(c->socket, rest, length);
        }
        return net_send_pair(c->socket, rest, length, c->block, (size_t)c->body_length);
    }
    uint64_t offset = c->sent - c->header_length;
    if (c->file != NO_FILE) {
        return send_file_bytes(c, offset);
    }
    return net_send(c->socket, c->block + offset, (size_t)(c->body_length - offset));
}

// Sends until the whole answer is sent or the socket is full. Returns true
// when it is all sent; closes the connection when the peer has gone.
static bool send_answer(Connection* c, int64_t now) {
    uint64_t total = c->header_length + c->body_length;
    while (c->sent < total) {
        long n = send_answer_bytes(c);
        if (n == NET_WOULD_BLOCK) {
            return false;
        }
        if (n <= 0) {
            close_connection(c);
            return false;
        }
        c->sent += (uint64_t)n;
        c->deadline = now + SEND_STALL_MS;
    }
    return true;
}

// The answer for a listed skin: its image, or the missing-image answer when
// the file cannot be served.
static void answer_skin(Connection* c, int skin) {
    char path[IMAGE_PATH_SIZE];
    uint64_t size = 0;
    if (skin_image_path(skins_folder, skin, path, sizeof path)) {
        c->file = file_open_regular(path, &size);
        c->own_file = true;
    }
    if (c->file != NO_FILE && size <= IMAGE_LIMIT) {
        c->header_length = format_image_header(size, c->header, sizeof c->header);
        c->body_length = size;
        return;
    }
    close_file(c);
    c->header_length = format_missing_image(SKIN_KEYS[skin], c->header, sizeof c->header);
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
    if (skin != NO_SKIN) {
        answer_skin(c, skin);
    } else {
        const Response* response = choose_response(receive_buffer);
        c->header_length = format_header(response, c->header, sizeof c->header);
        c->block = response->body->bytes;
        c->body_length = response->body->size;
        c->file = response == &PAGE_RESPONSE ? page_file : NO_FILE;
    }
    c->sent = 0;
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
        close_file(c);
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
        net_socket s = net_accept(listener);
        if (s == NET_NO_SOCKET) {
            return; // none pending, or accept failed: poll tells us when to try again
        }
        slot->socket = s;
        slot->state = RECEIVING;
        slot->block = nullptr;
        slot->file = NO_FILE;
        slot->own_file = false;
        slot->body_length = 0;
        slot->staging = false;
        slot->staged = slot->staged_sent = 0;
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

void serve_forever(net_socket listener, const char* skins) {
    skins_folder = skins;
    page_file = file_from_bytes(INDEX_HTML.bytes, INDEX_HTML.size);
    for (size_t i = 0; i < CONNECTION_SLOTS; i++) {
        connections[i].staged_bytes = staging[i];
    }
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
