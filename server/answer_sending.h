// One answer on its way out: the header, then the body from a resource block,
// from a file the system sends from itself, from a file read into the slot's
// staging buffer and sent from there, or made piece by piece in that buffer.
#pragma once

#include "media/matroska_text.h"
#include "platform/platform.h"
#include "server/response.h"

#include <stddef.h>
#include <stdint.h>

// Where the body comes from.
enum BodySource {
    BODY_NONE,       // no body: the header is the whole answer
    BODY_BLOCK,      // a resource block, sent from the program's memory
    BODY_BLOCK_FILE, // a resource block, sent from its copy in a file (not ours to close)
    BODY_OWN_FILE,   // a file opened for this answer, closed with it
    BODY_MADE        // made piece by piece into the staging buffer; its length is not
                     // known ahead, so the answer ends with the connection
};

struct Outgoing;

// Makes the next piece of a BODY_MADE body into buf: at most room bytes, and
// at least one while any are left; 0 once the body is done. out->made (0 at
// first) is the maker's own, to know where it stands; a maker that reads a
// file has it in out->file, with its size and time at the start in
// out->body_length and out->file_modified.
typedef size_t (*BodyMaker)(Outgoing* out, char* buf, size_t room);

// Where a file is read into before it is sent, where the system does not send
// from the file itself, and where a made body is made.
const size_t STAGING_SIZE = 32768;

// The most one send from a file's pages is asked for: a piece. On loopback
// the socket takes megabytes at once, so without a bound one large answer
// would go out whole while every other connection waits. Each send costs the
// socket's lock and a pass over its pages, so a piece is large: a browser's
// 1 MiB range goes in one send, the capture in two, and a round of eight
// connections' pieces takes about a millisecond on loopback.
const size_t FILE_SEND_MOST = (size_t)2 << 20;

struct Outgoing {
    char header[HEADER_SIZE]; // the header, or the whole answer when it has no body
    size_t header_length;
    BodySource body;
    const char* block;    // the block's bytes (BODY_BLOCK, BODY_BLOCK_FILE)
    opened_file file;     // the file (BODY_BLOCK_FILE, BODY_OWN_FILE), else NO_FILE
    uint64_t file_offset; // where in the file the body begins (a range of it)
    uint64_t body_length; // 0 without a body
    uint64_t sent;        // bytes of header and body sent so far
    bool staging;         // the file goes through staged_bytes: read, then sent
    size_t staged;        // bytes of the file in staged_bytes
    size_t staged_sent;   // of those, how many are sent
    char* staged_bytes;   // the slot's staging buffer, STAGING_SIZE bytes
    BodyMaker make;       // BODY_MADE: the maker, its cursor, and whether it is done
    uint64_t made;
    bool made_all;
    int64_t file_modified;        // BODY_MADE from a file: the file's time when it was opened
    bool stream_alive;            // the answer opens a page's alive stream: the connection stays
    int live;                     // the conversion whose output the answer passes on, or -1:
                                  // its header is made once the converter's first fragment is there
    Track track;                  // BODY_MADE from a track inside the file: the track, and where
    TrackTextCursor track_cursor; // its reader stands
};

// Starts a BODY_MADE body: its first piece is made into the staging buffer
// at once (so the buffer must be free of the request by then).
void start_made_body(Outgoing* out, BodyMaker make);

// Starts a body of length bytes that is in the staging buffer already, whole.
void start_staged_body(Outgoing* out, size_t length);

// Makes the answer empty (no header, no body), keeping its staging buffer.
void clear_outgoing(Outgoing* out);

// Closes the answer's file if it is its own (a made body's file too).
void release_body(Outgoing* out);

// True when every byte of header and body is sent.
bool outgoing_done(const Outgoing* out);

// One send of what is left: a count of bytes sent, NET_WOULD_BLOCK, or
// NET_FAILED when the answer cannot go on (the peer has gone, a file ended
// early). A file the system refuses to send from at its first byte goes
// through the staging buffer instead; a refusal later fails the answer,
// since part of it has left by the other way.
long send_outgoing(Outgoing* out, net_socket s);

// What one turn of sending came to.
enum TurnEnd {
    TURN_ALL_SENT, // every byte is sent
    TURN_LATER,    // the socket is full, or the turn is over: the rest goes next turn
    TURN_FAILED    // the answer cannot go on (the peer has gone, a file ended early)
};

// One connection's turn: sends until the answer is all sent, the socket is
// full, a whole piece has gone from a file, or a made body has made its next
// piece. The rest waits for the connection's next turn, so that connections
// with large answers take turns and no answer holds the loop for longer than
// one piece. *moved says whether any byte left.
TurnEnd send_turn(Outgoing* out, net_socket s, bool* moved);
