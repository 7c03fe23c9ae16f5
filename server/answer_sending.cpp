#include "server/answer_sending.h"

void clear_outgoing(Outgoing* out) {
    out->header_length = 0;
    out->body = BODY_NONE;
    out->block = nullptr;
    out->file = NO_FILE;
    out->file_offset = 0;
    out->body_length = 0;
    out->sent = 0;
    out->staging = false;
    out->staged = out->staged_sent = 0;
    out->make = nullptr;
    out->made = 0;
    out->made_all = false;
    out->file_modified = 0;
    out->stream_alive = false;
    out->live = -1;
}

// Makes the next piece of a made body, once the last one is all sent.
static void make_piece(Outgoing* out) {
    out->staged = out->make(out, out->staged_bytes, STAGING_SIZE);
    out->staged_sent = 0;
    out->made_all = out->staged == 0;
}

void start_made_body(Outgoing* out, BodyMaker make) {
    out->body = BODY_MADE;
    out->make = make;
    out->made = 0;
    make_piece(out);
}

void release_body(Outgoing* out) {
    if ((out->body == BODY_OWN_FILE || out->body == BODY_MADE) && out->file != NO_FILE) {
        file_close(out->file);
    }
    out->file = NO_FILE;
    out->body = BODY_NONE;
}

// A body made whole ahead: nothing more to make.
static size_t nothing_more(Outgoing*, char*, size_t) {
    return 0;
}

void start_staged_body(Outgoing* out, size_t length) {
    out->body = BODY_MADE;
    out->make = nothing_more;
    out->staged = length;
    out->staged_sent = 0;
    out->made_all = length == 0;
}

bool outgoing_done(const Outgoing* out) {
    if (out->body == BODY_MADE) {
        return out->sent >= out->header_length && out->made_all;
    }
    return out->sent >= out->header_length + out->body_length;
}

// One send of the file through the staging buffer, reading the next piece
// when the last one is all sent.
static long send_staged(Outgoing* out, net_socket s, uint64_t offset) {
    if (out->staged_sent == out->staged) {
        // A file that ends early (it shrank while sent) fails the answer: the
        // header has promised its first length.
        uint64_t rest = out->body_length - offset;
        size_t want = rest < STAGING_SIZE ? (size_t)rest : STAGING_SIZE;
        long n = file_read_at(out->file, out->file_offset + offset, out->staged_bytes, want);
        if (n <= 0) {
            return NET_FAILED;
        }
        out->staged = (size_t)n;
        out->staged_sent = 0;
    }
    long n = net_send(s, out->staged_bytes + out->staged_sent, out->staged - out->staged_sent);
    if (n > 0) {
        out->staged_sent += (size_t)n;
    }
    return n;
}

static long send_file_bytes(Outgoing* out, net_socket s, uint64_t offset) {
    if (!out->staging) {
        uint64_t rest = out->body_length - offset;
        long n = net_send_file(s, out->file, out->file_offset + offset,
                               rest > FILE_SEND_MOST ? FILE_SEND_MOST : rest);
        if (n != NET_UNSUPPORTED) {
            return n;
        }
        if (offset > 0) {
            return NET_FAILED;
        }
        out->staging = true;
    }
    return send_staged(out, s, offset);
}

// Header and body leave in one call where they can: a gather send from a
// block, or the header held back (MSG_MORE) to go out with the file's first
// bytes.
static long send_header_bytes(Outgoing* out, net_socket s) {
    const char* rest = out->header + out->sent;
    size_t length = out->header_length - (size_t)out->sent;
    switch (out->body) {
    case BODY_NONE:
        return net_send(s, rest, length);
    case BODY_BLOCK:
        return net_send_pair(s, rest, length, out->block, (size_t)out->body_length);
    case BODY_BLOCK_FILE:
    case BODY_OWN_FILE:
    case BODY_MADE:
        return net_send_more(s, rest, length);
    }
    return NET_FAILED;
}

long send_outgoing(Outgoing* out, net_socket s) {
    long n;
    if (out->sent < out->header_length) {
        n = send_header_bytes(out, s);
    } else if (out->body == BODY_MADE) {
        n = net_send(s, out->staged_bytes + out->staged_sent, out->staged - out->staged_sent);
        if (n > 0 && (out->staged_sent += (size_t)n) == out->staged) {
            make_piece(out);
        }
    } else {
        uint64_t offset = out->sent - out->header_length;
        n = out->body == BODY_BLOCK
                ? net_send(s, out->block + offset, (size_t)(out->body_length - offset))
                : send_file_bytes(out, s, offset);
    }
    if (n > 0) {
        out->sent += (uint64_t)n;
    }
    return n;
}

TurnEnd send_turn(Outgoing* out, net_socket s, bool* moved) {
    *moved = false;
    while (!outgoing_done(out)) {
        bool of_body = out->sent >= out->header_length;
        long n = send_outgoing(out, s);
        if (n == NET_WOULD_BLOCK) {
            return TURN_LATER;
        }
        if (n <= 0) {
            return TURN_FAILED;
        }
        *moved = true;
        // A made body's piece all sent has made the next one at once.
        bool piece_made = of_body && out->body == BODY_MADE && out->staged_sent == 0;
        if ((size_t)n == FILE_SEND_MOST || piece_made) {
            return outgoing_done(out) ? TURN_ALL_SENT : TURN_LATER;
        }
    }
    return TURN_ALL_SENT;
}
