// Connections are served side by side from one thread: every socket is
// non-blocking and one poll waits for all of them, so a peer that connects and
// sends nothing, or stops reading, delays nobody else. Each connection is a small
// state machine in a fixed table; when the table is full, new connections wait
// in the listen queue. Nothing is allocated: the table, its staging buffers and
// the receive buffer are static.
#include "server/serve_loop.h"

#include "media/mp4_fragments.h"
#include "media/name_text.h"
#include "resources/skin_keys.h"
#include "server/answer_sending.h"
#include "server/conversions.h"
#include "server/join_route.h"
#include "server/media_file.h"
#include "server/media_routes.h"
#include "server/request.h"
#include "server/request_head.h"
#include "server/response.h"
#include "server/resume_store.h"
#include "server/skin_images.h"

#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum ConnectionState {
    SLOT_FREE,     // no connection in this slot
    RECEIVING,     // waiting for the request's first bytes
    READING_HEAD,  // a media request: gathering its head in the staging buffer
    SENDING,       // sending the header, then the body
    DRAINING,      // answer sent and our side shut; discarding what the peer still sends
    ALIVE,         // a page's alive stream: held while the page lives, a comment now and then
    LIVE_STARTING, // the live route: waiting for the converter's first fragment
    LIVE           // passing the converter's output on as the peer takes it
};

struct Connection {
    net_socket socket;
    ConnectionState state;
    Outgoing out;       // the answer, once the request is read
    size_t head_filled; // READING_HEAD: bytes of the head (and body) in out.staged_bytes
    size_t head_ended;  // READING_HEAD: the head's length once its blank line is there, else 0
    size_t body_wanted; // READING_HEAD: the length of the body that follows the head
    size_t body_filled; // READING_HEAD: bytes of the body read
    char* body;         // where the body goes: after the head, or the join buffer
    bool joining;       // the request is under /join/
    bool lingers;       // the peer may still send: drain before closing
    bool page;          // it holds (or is opening) a page's alive stream, counted in alive_pages
    int64_t deadline;   // clock_ms() after which the peer is given up on
    int64_t next_beat;  // ALIVE: when the stream next says it is there
    int live;           // LIVE_STARTING, LIVE: its conversion
    bool waiting_pipe;  // LIVE: all read is sent; the converter is to write more
    bool copying;       // LIVE: the output goes through the staging buffer, not by splice
};

// No deadline: an alive stream is held as long as its page.
const int64_t NEVER = INT64_MAX;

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

// The poll set: the listener, each connection, and each conversion's two pipes.
const size_t POLL_ENTRIES = CONNECTION_SLOTS + 1 + 2 * CONVERSIONS_MOST;
static_assert(POLL_ENTRIES <= NET_POLL_MOST, "poll set too small for the table");
// A media request's head is gathered in its slot's staging buffer.
static_assert(HEAD_MOST <= STAGING_SIZE, "the staging buffer holds the longest head");

static Connection connections[CONNECTION_SLOTS];
// Apart from the table, so that where files are sent from their pages these
// buffers are never touched and take no memory.
static char staging[CONNECTION_SLOTS][STAGING_SIZE];
static char receive_buffer[RECEIVE_SIZE];
static Routes routes; // what is served besides the page and the capture
// Each block's bytes in a file the system sends from without a copy in the
// program (the executable itself where it can, else a sealed in-memory
// copy; NO_FILE where there is neither, and the block is copied from memory).
// Measured with a client that keeps the server busy, sendfile from the
// executable's pages in the page cache is ahead of copying for both blocks,
// and of a memory file for the capture.
struct BlockFile {
    const Response* response;
    opened_file file;
    uint64_t offset; // where the block's bytes begin in the file
};
static BlockFile block_files[] = {{&PAGE_RESPONSE, NO_FILE, 0}, {&CAPTURE_RESPONSE, NO_FILE, 0}};
// clock_ms() before which the listener is not watched; 0 when it is.
static int64_t listener_rests_until = 0;
// With exit_with_page: when the run started, and when the last page went
// (-1 while none has come).
static int64_t started_at = 0;
static int64_t last_page_gone = -1;

// The one join's body (a join is rare, and its body larger than a slot's
// buffer), and the connection reading it.
static char join_body[JOIN_BODY_MOST];
static const Connection* join_reader;

static void close_connection(Connection* c) {
    if (join_reader == c) {
        join_reader = nullptr; // its body is left unread
    }
    if (c->live != NO_CONVERSION) {
        conversion_end(c->live, clock_ms()); // the pipe broken first, then asked to end
        c->live = NO_CONVERSION;
    }
    if (c->page) {
        alive_pages.open--;
        last_page_gone = clock_ms();
        c->page = false;
    }
    release_body(&c->out);
    net_close(c->socket);
    c->state = SLOT_FREE;
    listener_rests_until = 0; // a descriptor is free again
}

// Gives the connection its turn of sending (send_turn). Returns true when the
// answer is all sent; closes the connection when the peer has gone.
static bool send_answer(Connection* c, int64_t now) {
    bool moved;
    TurnEnd end = send_turn(&c->out, c->socket, &moved);
    if (moved) {
        c->deadline = now + SEND_STALL_MS;
    }
    if (end == TURN_FAILED) {
        close_connection(c);
        return false;
    }
    return end == TURN_ALL_SENT;
}

// The answer for a listed skin: its image, or the refusal that says why the
// file cannot be served. Its Host header must name this server by a loopback
// name, and a target in absolute form must name it in its authority and in
// its Host header, as a media request must.
static void answer_skin(Outgoing* out, int skin, const char* request, size_t length) {
    RequestTarget target;
    Refusal refusal = NO_FILE_FOUND;
    uint64_t size = 0;
    opened_file image = NO_FILE;
    bool has_target = read_target(request, length, &target); // as requested_skin read it
    if (has_target && target.form == TARGET_REFUSED) {
        refusal = BAD_HEAD;
    } else if (!host_header_loopback(request, length, routes.port) ||
               (has_target && target.form == TARGET_ABSOLUTE &&
                !(names_server(target.authority, target.authority_length, routes.port) &&
                  host_header_named(request, length, routes.port)))) {
        refusal = WRONG_HOST;
    } else {
        FileProblem problem;
        image = open_skin_image(routes.skins, skin, &size, &problem);
        refusal = refusal_for(problem);
    }
    if (image == NO_FILE) {
        out->header_length =
            format_skin_refusal(refusal, SKIN_KEYS[skin], out->header, sizeof out->header);
        return;
    }
    out->header_length = format_image_header(size, out->header, sizeof out->header);
    out->body = BODY_OWN_FILE;
    out->file = image;
    out->body_length = size;
}

// The answer for a media request whose head has arrived whole (length bytes
// at the start of the staging buffer), with its body where it has one.
static void answer_media(Connection* c, size_t length) {
    Outgoing* out = &c->out;
    const char* head = out->staged_bytes;
    MediaHead request = read_media_head(head, length, routes.port);
    request.body = c->body;
    request.body_length = c->body_filled;
    // A body announced and not taken may still be on its way.
    c->lingers = c->lingers || (c->body_wanted == 0 && !request_ends_without_body(head, length));
    if (request.bad || !request.host_named) {
        out->header_length =
            format_media_refusal(request.bad ? BAD_HEAD : WRONG_HOST, request.head_only,
                                 out->header, sizeof out->header);
        return;
    }
    // The first receive named the route (requested_media), so the target reads.
    RequestTarget target;
    read_target(head, length, &target);
    size_t prefix = sizeof "/media/" - 1 + strlen(routes.media_token);
    answer_media_route(out, target.path + prefix, target.path_length - prefix, target.query,
                       target.query_length, request, routes.media, routes.converter);
    c->page = out->stream_alive; // counted in alive_pages by the route
}

// Tells the pages the list has grown (an event with a data line, since a
// page's EventSource fires none without one); with no page open, opens the
// browser again, so that a page shows, and gives it the first page's time.
static void list_grew(int64_t now) {
    char event[64];
    int n = snprintf(event, sizeof event, "event: list\ndata: %zu\n\n", routes.join_list->count);
    for (Connection& c : connections) {
        if (c.state == ALIVE) {
            long sent = net_send(c.socket, event, (size_t)n);
            if (sent != NET_WOULD_BLOCK && sent <= 0) {
                close_connection(&c);
            }
        }
    }
    if (alive_pages.open == 0 && routes.player_url) {
        open_url_in_browser(routes.player_url);
        last_page_gone = -1;
        started_at = now;
    }
}

// Whether the body a head of length bytes announces (-1: it cannot be told)
// is read; where not, why. A join that does not hold the rules gets 404, as
// every other request under /join/.
static bool body_taken(const Connection* c, size_t length, int64_t body, Refusal* refusal) {
    size_t most = c->joining ? JOIN_BODY_MOST : BODY_MOST;
    if (length == 0) {
        *refusal = HEAD_TOO_LONG;
    } else if (body < 0 || body > (int64_t)most) {
        *refusal = c->joining ? NO_SUCH_ROUTE : body < 0 ? BAD_HEAD : BODY_TOO_LONG;
    } else if (c->joining && body > 0 && join_reader) {
        *refusal = BUSY; // another join's body is being read
    } else {
        return true;
    }
    return false;
}

// Gathers a media or join request's head in the slot's staging buffer (free
// until a body is sent from it) until its blank line, and a PUT's or a
// join's body as long as it says (after the head, or in the join buffer),
// then answers it.
static void read_head(Connection* c, int64_t now, const char* bytes, size_t count) {
    static_assert(HEAD_MOST + BODY_MOST <= STAGING_SIZE, "a head and its body fit the buffer");
    char* head = c->out.staged_bytes;
    Refusal refusal = BAD_HEAD;
    bool refused = false;
    if (!c->head_ended) {
        size_t taken = count < HEAD_MOST - c->head_filled ? count : HEAD_MOST - c->head_filled;
        memcpy(head + c->head_filled, bytes, taken);
        c->head_filled += taken;
        bytes += taken;
        count -= taken;
        size_t length = head_length(head, c->head_filled);
        if (length == 0 && c->head_filled < HEAD_MOST) {
            c->state = READING_HEAD;
            return;
        }
        int64_t body =
            length ? announced_body_length(head, length, c->joining ? "POST" : "PUT") : 0;
        refused = !body_taken(c, length, body, &refusal);
        c->head_ended = length;
        c->body_wanted = body > 0 && !refused ? (size_t)body : 0;
        c->body = c->joining ? join_body : head + length;
        if (c->joining && c->body_wanted > 0) {
            join_reader = c;
        }
        // What came after the head in the same bytes is the body's start.
        size_t past = c->head_filled - length;
        size_t kept = past < c->body_wanted ? past : c->body_wanted;
        if (!refused) {
            memmove(c->body, head + length, kept);
        }
        c->body_filled = kept;
        c->lingers = c->lingers || past > kept;
    }
    if (!refused) {
        size_t room = c->body_wanted - c->body_filled;
        size_t taken = count < room ? count : room;
        memcpy(c->body + c->body_filled, bytes, taken);
        c->body_filled += taken;
        c->lingers = c->lingers || count > taken;
        if (c->body_filled < c->body_wanted) {
            c->state = READING_HEAD; // the body is on its way
            return;
        }
    }
    if (refused) {
        c->lingers = true; // the rest of the head, or the body, is still on its way
        c->out.header_length = format_media_refusal(refusal, asks_head_only(head, c->head_filled),
                                                    c->out.header, sizeof c->out.header);
    } else if (c->joining) {
        JoinDone done = {false, 0};
        if (routes.join_token) {
            done = answer_join(&c->out, head, c->head_ended, join_body, c->body_filled, routes.port,
                               routes.join_token, routes.join_list, routes.converter != nullptr);
        } else {
            c->out.header_length =
                format_media_refusal(NO_SUCH_ROUTE, false, c->out.header, sizeof c->out.header);
        }
        if (join_reader == c) {
            join_reader = nullptr;
        }
        if (done.added > 0) {
            list_grew(now);
        }
    } else {
        answer_media(c, c->head_ended);
    }
    c->state = SENDING;
    c->deadline = now + SEND_STALL_MS;
    if (c->out.live != NO_CONVERSION) {
        // Held while the page holds it: a paused video stops reading for long.
        c->live = c->out.live;
        c->state = LIVE_STARTING;
        c->deadline = NEVER;
        c->out.staged = c->out.staged_sent = 0;
    }
}

#define LIVE_HEADER                                                                                \
    "HTTP/1.1 200 OK\r\nContent-Type: %s\r\nCache-Control: no-store\r\n"                           \
    "Connection: close\r\n\r\n"
#define LIVE_FAILED_HEADER                                                                         \
    "HTTP/1.1 502 Bad Gateway\r\nContent-Type: text/plain; charset=utf-8\r\n"                      \
    "Content-Length: %zu\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n"
static_assert(sizeof LIVE_HEADER + 160 <= HEADER_SIZE, "HEADER_SIZE holds the live header");
static_assert(sizeof LIVE_FAILED_HEADER + 20 <= HEADER_SIZE, "HEADER_SIZE holds the 502 header");
static_assert(4 * CONVERTER_LINE_MOST + 2 <= STAGING_SIZE, "the staging buffer holds the 502");

// The converter ended before its first fragment: 502, with its last line of
// error output (where the file's name may stand: shown as every name is).
static void live_failed(Connection* c, int64_t now) {
    Conversion& conversion = conversions[c->live];
    conversion_read_errors(c->live);
    const char* line = conversion.line[0] ? conversion.line : "the converter ended";
    size_t length = shown_name(line, c->out.staged_bytes, STAGING_SIZE - 1);
    c->out.staged_bytes[length++] = '\n';
    conversion_end(c->live, now);
    c->live = NO_CONVERSION;
    c->out.live = NO_CONVERSION;
    c->out.header_length =
        (size_t)snprintf(c->out.header, sizeof c->out.header, LIVE_FAILED_HEADER, length);
    start_staged_body(&c->out, length);
    c->state = SENDING;
    c->deadline = now + SEND_STALL_MS;
}

// Gathers the converter's first bytes in the staging buffer until its first
// fragment begins (a converter writes its header before it finds it cannot go
// on); then the header, with the codecs the page needs, and on. A subtitle
// track's WebVTT goes on from its first bytes.
// The most of a subtitle track's WebVTT read at once: what it makes fits the staging buffer.
const size_t TEXT_READ_MOST = (STAGING_SIZE - 64) / 6 - VTT_LINE_MOST;
static_assert(vtt_stream_room(TEXT_READ_MOST) <= STAGING_SIZE, "a read's WebVTT fits");

// Reads a text conversion's output into the staging buffer, made safe: its
// length, NET_WOULD_BLOCK, or 0 (or NET_FAILED) once its end is written.
static long read_text(Connection* c) {
    Conversion& conversion = conversions[c->live];
    static char raw[TEXT_READ_MOST];
    for (;;) {
        long n = child_read(conversion.child.out, raw, sizeof raw);
        if (n == NET_WOULD_BLOCK) {
            return n;
        }
        bool end = n <= 0;
        if (end && conversion.stream_ended) {
            return n;
        }
        conversion.stream_ended = end;
        size_t made =
            vtt_stream(&conversion.stream, raw, end ? 0 : (size_t)n, end, c->out.staged_bytes);
        if (made > 0 || end) {
            return made > 0 ? (long)made : n;
        }
    }
}

static void live_start(Connection* c, int64_t now) {
    Outgoing* out = &c->out;
    net_socket pipe = conversions[c->live].child.out;
    if (conversions[c->live].text) {
        long n = read_text(c);
        if (n == NET_WOULD_BLOCK) {
            return;
        }
        if (n <= 0) {
            live_failed(c, now);
            return;
        }
        out->header_length = (size_t)snprintf(out->header, sizeof out->header, LIVE_HEADER,
                                              "text/vtt; charset=utf-8");
        out->staged = (size_t)n;
        out->sent = 0;
        out->staged_sent = 0;
        c->state = LIVE;
        c->waiting_pipe = false;
        c->copying = true; // through the staging buffer, made safe
        return;
    }
    for (;;) {
        long n = child_read(pipe, out->staged_bytes + out->staged, STAGING_SIZE - out->staged);
        if (n == NET_WOULD_BLOCK) {
            return;
        }
        if (n <= 0) {
            live_failed(c, now);
            return;
        }
        out->staged += (size_t)n;
        size_t at = 0;
        FragmentStart start =
            find_first_fragment((const uint8_t*)out->staged_bytes, out->staged, &at);
        if (start == FRAGMENT_NOT_YET && out->staged < STAGING_SIZE) {
            continue;
        }
        char type[160];
        if (start != FRAGMENT_FOUND ||
            fragment_content_type(out->staged_bytes, at, type, sizeof type) == 0) {
            snprintf(type, sizeof type, "video/mp4");
        }
        out->header_length = (size_t)snprintf(out->header, sizeof out->header, LIVE_HEADER, type);
        out->sent = 0;
        out->staged_sent = 0;
        c->state = LIVE;
        c->waiting_pipe = false;
        c->copying = false;
        return;
    }
}

// Passes the converter's output on while the socket takes it, for at most a
// piece a turn; the pipe is read only once what was read is sent, so that a
// page that stops reading stops the converter (its pipe fills). The answer
// ends, with the connection, where the converter's output does.
static void live_send(Connection* c, int64_t now) {
    Outgoing* out = &c->out;
    size_t moved = 0;
    while (moved < FILE_SEND_MOST) {
        long n;
        if (out->sent < out->header_length) {
            n = net_send_more(c->socket, out->header + out->sent, out->header_length - out->sent);
            if (n > 0) {
                out->sent += (uint64_t)n;
            }
        } else if (out->staged_sent < out->staged) {
            n = net_send(c->socket, out->staged_bytes + out->staged_sent,
                         out->staged - out->staged_sent);
            if (n > 0) {
                out->staged_sent += (size_t)n;
            }
        } else {
            net_socket pipe = conversions[c->live].child.out;
            n = c->copying ? NET_UNSUPPORTED
                           : child_splice(pipe, c->socket, FILE_SEND_MOST - moved);
            if (n > 0) {
                moved += (size_t)n;
                continue;
            }
            if (n == NET_WOULD_BLOCK) {
                c->waiting_pipe = child_pipe_empty(pipe);
                return;
            }
            if (n == NET_UNSUPPORTED) {
                c->copying = true; // this system moves pipes by reading and sending
                n = conversions[c->live].text ? read_text(c)
                                              : child_read(pipe, out->staged_bytes, STAGING_SIZE);
            }
            if (n == NET_WOULD_BLOCK) {
                c->waiting_pipe = true;
                return;
            }
            if (n == NET_FAILED && !c->copying) {
                close_connection(c); // the socket failed under the splice
                return;
            }
            if (n <= 0) { // the converter's end: the body's
                conversion_end(c->live, now);
                c->live = NO_CONVERSION;
                net_shutdown_send(c->socket);
                c->state = DRAINING;
                c->deadline = now + DRAIN_MS;
                return;
            }
            out->staged = (size_t)n;
            out->staged_sent = 0;
            continue;
        }
        if (n == NET_WOULD_BLOCK) {
            c->waiting_pipe = false;
            return;
        }
        if (n <= 0) {
            close_connection(c);
            return;
        }
        moved += (size_t)n;
    }
}

static void receive_head(Connection* c, int64_t now) {
    long n = net_recv(c->socket, receive_buffer, RECEIVE_SIZE);
    if (n == NET_WOULD_BLOCK) {
        return;
    }
    if (n <= 0) {
        close_connection(c); // closed or failed before the head ended: no answer
        return;
    }
    read_head(c, now, receive_buffer, (size_t)n);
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
    if (routes.media && requested_media(receive_buffer, routes.media_token)) {
        read_head(c, now, receive_buffer, (size_t)n);
        return;
    }
    if (requested_join(receive_buffer)) {
        c->joining = true;
        read_head(c, now, receive_buffer, (size_t)n);
        return;
    }
    int skin = routes.skins ? requested_skin(receive_buffer) : NO_SKIN;
    Outgoing* out = &c->out;
    if (skin != NO_SKIN) {
        answer_skin(out, skin, receive_buffer, strlen(receive_buffer));
    } else {
        const Response* response = choose_response(receive_buffer);
        out->header_length = format_header(response, out->header, sizeof out->header);
        out->block = response->body->bytes;
        out->body_length = response->body->size;
        out->body = BODY_BLOCK;
        for (const BlockFile& held : block_files) {
            if (held.response == response && held.file != NO_FILE) {
                out->body = BODY_BLOCK_FILE;
                out->file = held.file;
                out->file_offset = held.offset;
            }
        }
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
    } else if (c->state == READING_HEAD) {
        receive_head(c, now);
    }
    if (c->state == SENDING && send_answer(c, now)) {
        release_body(&c->out);
        if (c->out.stream_alive) {
            c->state = ALIVE; // the page's stream: held until the page goes
            c->deadline = NEVER;
            c->next_beat = now + routes.beat_ms;
            return;
        }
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
    if (c->state == DRAINING || c->state == ALIVE) {
        drain(c); // what an alive page sends is passed over; its close ends the stream
    }
}

// A live connection's turn: its socket (what the page sends is passed over,
// its close ends the conversion), then the converter's output.
static void advance_live(Connection* c, int64_t now) {
    long n;
    while ((n = net_recv(c->socket, receive_buffer, RECEIVE_SIZE)) > 0) {
    }
    if (n != NET_WOULD_BLOCK) {
        close_connection(c);
        return;
    }
    if (c->state == LIVE_STARTING) {
        live_start(c, now);
    }
    if (c->state == LIVE) {
        live_send(c, now);
    }
}

// Sends each alive stream's comment when it is due; a stream that cannot
// take it is left to its next turn, one whose page has gone is closed.
static void beat(int64_t now) {
    for (Connection& c : connections) {
        if (c.state != ALIVE || now < c.next_beat) {
            continue;
        }
        c.next_beat = now + routes.beat_ms;
        long n = net_send(c.socket, ALIVE_BEAT, sizeof ALIVE_BEAT - 1);
        if (n != NET_WOULD_BLOCK && n <= 0) {
            close_connection(&c);
        }
    }
}

// When the run ends for want of a page, or -1 while one is open or the run
// does not end with its page.
static int64_t page_end(void) {
    if (!routes.exit_with_page || alive_pages.open > 0) {
        return -1;
    }
    return last_page_gone < 0 ? started_at + routes.no_page_ms
                              : last_page_gone + routes.page_gone_ms;
}

static Connection* free_slot() {
    for (Connection& c : connections) {
        if (c.state == SLOT_FREE) {
            return &c;
        }
    }
    return nullptr;
}

// The most connections accepted in one round of the loop. Under steady load
// the listen queue never runs dry: without a bound the loop would go on
// accepting and answering newcomers, and a connection already in the table
// whose request came a moment after its accept would wait until it did.
const int ACCEPTS_PER_ROUND = 16;

static void accept_pending(net_socket listener, int64_t now) {
    Connection* slot;
    for (int accepted = 0; accepted < ACCEPTS_PER_ROUND && (slot = free_slot()) != nullptr;
         accepted++) {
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
        slot->page = false;
        slot->live = NO_CONVERSION;
        slot->head_filled = 0;
        slot->head_ended = 0;
        slot->body_wanted = 0;
        slot->body_filled = 0;
        slot->joining = false;
        clear_outgoing(&slot->out);
        slot->deadline = now + REQUEST_WAIT_MS;
        advance(slot, now); // the request has often arrived already
    }
}

// Milliseconds until the earliest deadline (a connection's, or the end of the
// listener's rest), or -1 when there is none.
static int poll_timeout(int64_t now) {
    int64_t earliest = listener_rests_until > now ? listener_rests_until : -1;
    int64_t end = page_end();
    if (end >= 0 && (earliest < 0 || end < earliest)) {
        earliest = end;
    }
    int64_t reap = conversions_tick(now);
    if (reap >= 0 && (earliest < 0 || reap < earliest)) {
        earliest = reap;
    }
    int64_t write = resume_tick(now);
    if (write >= 0 && (earliest < 0 || write < earliest)) {
        earliest = write;
    }
    for (const Connection& c : connections) {
        int64_t due = c.state == ALIVE ? c.next_beat : c.deadline;
        if (c.state != SLOT_FREE && (earliest < 0 || due < earliest)) {
            earliest = due;
        }
    }
    if (earliest < 0) {
        return -1;
    }
    int64_t wait = earliest - now;
    return wait <= 0 ? 0 : wait > INT_MAX ? INT_MAX : (int)wait;
}

void serve_forever(net_socket listener, const Routes& served) {
    routes = served;
    started_at = clock_ms();
    alive_pages.enabled = routes.exit_with_page;
    for (BlockFile& held : block_files) {
        const ResourceBlock* block = held.response->body;
        held.file = file_holding_bytes(block->bytes, block->size, &held.offset);
    }
    for (size_t i = 0; i < CONNECTION_SLOTS; i++) {
        connections[i].out.staged_bytes = staging[i];
        connections[i].live = NO_CONVERSION;
    }
    atexit(conversions_end_all); // no converter outlives the run
    atexit(resume_flush);        // nor a place not yet written
    net_poll_entry entries[POLL_ENTRIES];
    Connection* entry_connection[POLL_ENTRIES];
    int entry_errors[POLL_ENTRIES]; // a conversion's error pipe, or NO_CONVERSION
    for (;;) {
        // The listener is watched only while a slot is free for what it
        // accepts, and not while it rests.
        size_t count = 0;
        bool watching_listener = free_slot() != nullptr && clock_ms() >= listener_rests_until;
        if (watching_listener) {
            entries[count] = {listener, true, false, false, false};
            entry_errors[count] = NO_CONVERSION;
            entry_connection[count++] = nullptr;
        }
        for (Connection& c : connections) {
            if (c.state == SLOT_FREE) {
                continue;
            }
            bool live = c.state == LIVE_STARTING || c.state == LIVE;
            bool reading = c.state != SENDING;
            bool writing = c.state == SENDING || (c.state == LIVE && !c.waiting_pipe);
            entries[count] = {c.socket, reading, writing, false, false};
            entry_errors[count] = NO_CONVERSION;
            entry_connection[count++] = &c;
            if (live && (c.state == LIVE_STARTING || c.waiting_pipe)) {
                entries[count] = {conversions[c.live].child.out, true, false, false, false};
                entry_errors[count] = NO_CONVERSION;
                entry_connection[count++] = &c;
            }
            if (live && conversions[c.live].err_open) {
                entries[count] = {conversions[c.live].child.err, true, false, false, false};
                entry_errors[count] = c.live;
                entry_connection[count++] = nullptr;
            }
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
            bool ready_here = entries[i].readable || entries[i].writable;
            if (entry_errors[i] != NO_CONVERSION && ready_here &&
                conversions[entry_errors[i]].used) {
                conversion_read_errors(entry_errors[i]);
            } else if (c && ready_here && (c->state == LIVE_STARTING || c->state == LIVE)) {
                advance_live(c, now);
            } else if (c && ready_here && c->state != SLOT_FREE) {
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
        beat(now);
        int64_t end = page_end();
        if (end >= 0 && now >= end) {
            if (last_page_gone < 0) {
                fputs("no page connected; ending\n", stderr);
                tell_user("no page connected; ending", true);
            }
            exit(0);
        }
    }
}
