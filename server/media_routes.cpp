#include "server/media_routes.h"

#include "media/conversion.h"
#include "platform/platform.h"
#include "server/conversions.h"
#include "server/json_text.h"
#include "server/media_file.h"
#include "server/media_subtitles.h"
#include "server/media_tracks.h"
#include "server/response.h"
#include "server/resume_store.h"

#include <inttypes.h>
#include <stdio.h>
#include <string.h>

// What a route's answer is given: the request, the list, and the number the
// pattern's "#" stood for.
struct RouteAsk {
    const MediaHead* head;
    const MediaList* list;
    uint64_t number; // the entry (0 where the path names none)
    uint64_t second; // the subtitle file, for its route
    const char* query;
    size_t query_length;
    const char* converter; // the run's, or nullptr
};

static void refuse(Outgoing* out, Refusal refusal, const MediaHead& head) {
    out->header_length =
        format_media_refusal(refusal, head.head_only, out->header, sizeof out->header);
}

// An entry's file (the dispatcher has checked the entry is in the list), with
// every rule of the media route: ranges, 416, the file opened anew, and the
// answer that follows why it did not open.
static void answer_entry(Outgoing* out, const RouteAsk& ask) {
    const char* path = ask.list->paths[ask.number];
    uint64_t size = 0;
    FileProblem problem;
    opened_file file = file_open_regular(path, &size, &problem);
    if (file == NO_FILE) {
        refuse(out, refusal_for(problem), *ask.head);
        return;
    }
    MediaPart part = media_part(*ask.head, size);
    out->header_length =
        format_media_header(part, size, media_type(path), out->header, sizeof out->header);
    if (part.status == MEDIA_UNSATISFIABLE || ask.head->head_only || part.length == 0) {
        file_close(file);
        return;
    }
    out->body = BODY_OWN_FILE;
    out->file = file;
    out->file_offset = part.first;
    out->body_length = part.length;
}

// The list the list's body is made from (one list a run).
static const MediaList* listed;

// Room for one entry of the list: its frame, the longest escaped name of a
// system's file names, a 20-digit size, the longest type and problem.
const size_t ENTRY_TEXT_SIZE = 2 + 1024 * JSON_BYTES_PER_BYTE + 128;
static_assert(ENTRY_TEXT_SIZE <= STAGING_SIZE, "an entry of the list fits a piece");

// Writes entry i as a JSON object, after "[" or ","; returns its length, or
// 0 where it cannot be written whole.
static size_t format_entry(const MediaList* list, size_t i, char* text, size_t room) {
    const char* path = list->paths[i];
    uint64_t size = 0;
    FileProblem problem;
    opened_file file = file_open_regular(path, &size, &problem);
    if (file != NO_FILE) {
        file_close(file);
    }
    size_t at = (size_t)snprintf(text, room, "%s{\"name\":", i == 0 ? "[" : ",");
    size_t name = json_string(media_base_name(path), text + at, room - at);
    if (name == 0) {
        return 0;
    }
    at += name;
    char size_text[24];
    snprintf(size_text, sizeof size_text, "%" PRIu64, size);
    const char* words = media_problem_words(problem);
    int rest = snprintf(text + at, room - at, ",\"size\":%s,\"type\":\"%s\",\"problem\":%s%s%s}",
                        words ? "null" : size_text, media_type(path), words ? "\"" : "",
                        words ? words : "null", words ? "\"" : "");
    return rest > 0 && (size_t)rest < room - at ? at + (size_t)rest : 0;
}

// Makes the list's body: entries while they fit the piece, then "]".
// *cursor is the next entry, count + 1 once the end is written.
static size_t make_list(Outgoing* out, char* buf, size_t room) {
    uint64_t* cursor = &out->made;
    size_t at = 0;
    static char entry[ENTRY_TEXT_SIZE];
    while (*cursor <= listed->count) {
        size_t length;
        if (*cursor < listed->count) {
            length = format_entry(listed, (size_t)*cursor, entry, sizeof entry);
            if (length == 0) { // no name of a real folder is this long
                length = (size_t)snprintf(entry, sizeof entry, "%snull", *cursor == 0 ? "[" : ",");
            }
        } else {
            length = (size_t)snprintf(entry, sizeof entry, "%s]\n", listed->count == 0 ? "[" : "");
        }
        if (length > room - at) {
            break;
        }
        memcpy(buf + at, entry, length);
        at += length;
        ++*cursor;
    }
    return at;
}

#define LIST_HEADER                                                                                \
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nCache-Control: no-store\r\n"             \
    "Connection: close\r\n\r\n"
static_assert(sizeof LIST_HEADER <= HEADER_SIZE, "HEADER_SIZE holds the list's header");

// The list as JSON: its length is not counted ahead, so the body ends with
// the connection.
static void answer_list(Outgoing* out, const RouteAsk& ask) {
    out->header_length = (size_t)snprintf(out->header, sizeof out->header, "%s", LIST_HEADER);
    if (!ask.head->head_only) {
        listed = ask.list;
        start_made_body(out, make_list);
    }
}

// Appends text at *at, as far as room goes; false when it did not all fit.
static bool put(char* out, size_t room, size_t* at, const char* text) {
    size_t length = strlen(text);
    if (length >= room - *at) {
        return false;
    }
    memcpy(out + *at, text, length + 1);
    *at += length;
    return true;
}

// Appends a JSON string, or null for an empty text.
static bool put_string(char* out, size_t room, size_t* at, const char* text, bool empty_is_null) {
    if (empty_is_null && text[0] == '\0') {
        return put(out, room, at, "null");
    }
    size_t n = json_string(text, out + *at, room - *at);
    *at += n;
    return n > 0;
}

// A track's language in words: the language's English name, else its tag;
// "" where it has none.
static const char* language_label(const Track& t) {
    const char* language = t.language[0] ? language_name(t.language) : nullptr;
    return language ? language : t.language;
}

// The most one track takes in the tracks' JSON: its keys, its words (each
// printable ASCII, at most twice its length escaped) and two sizes.
// A name has no control characters: at most its quotes and backslashes doubled.
const size_t TRACK_JSON_MOST = 200 + 2 * sizeof(Track::other) + 2 * sizeof(Track::codecs) +
                               4 * sizeof(Track::language) + 2 * sizeof(Track::name) + 2 * 10;
// The most a name quoted for the shell takes: $'./, each byte as \xHH, a
// suffix, the closing quote.
const size_t QUOTED_SHELL_MOST = 4 + 4 * 1024 + 32 + 1;
// The same in JSON: its quotes; each byte of the name at most 5 (\xHH, or
// '\'' for a quote, its backslash escaped again); $'./, the closing quote
// and a suffix at most twice themselves.
const size_t QUOTED_JSON_MOST = 2 + 5 * 1024 + 2 * (4 + 1 + 32);
// The whole answer's body: a name of the longest a system allows (1,024 bytes
// of UTF-8, each at most JSON_BYTES_PER_BYTE escaped), the name, its base and
// the converted file quoted for the shell, the other keys, the tracks.
const size_t TRACKS_JSON_MOST = 2 + 1024 * JSON_BYTES_PER_BYTE + 3 * QUOTED_JSON_MOST + 256 + 160 +
                                PROBE_TRACKS_MOST * TRACK_JSON_MOST;
static_assert(TRACKS_JSON_MOST <= STAGING_SIZE, "the tracks' answer fits the staging buffer");

// Writes the tracks' JSON object; its length, 0 where it did not fit.
static size_t format_tracks(const MediaList& list, size_t entry, uint64_t size, const Probe& probe,
                            bool converts, char* out, size_t room) {
    const char* path = list.paths[entry];
    size_t at = 0;
    char number[24];
    static InFileSubtitles shown_tracks;
    find_in_file_subtitles(probe, converts, &shown_tracks);
    bool ok = put(out, room, &at, "{\"name\":") &&
              put_string(out, room, &at, media_base_name(path), false);
    snprintf(number, sizeof number, "%" PRIu64, size);
    // The name quoted for the server's shell, which the page cannot do from
    // the name it receives (bytes that are no UTF-8 come to it as U+FFFD):
    // ./NAME, ./BASE, before whose closing quote the page puts a suffix, and
    // the converted file, which is named after the whole name where another
    // entry's base is the same.
    Quoting quoting = COMMANDS_FOR_POWERSHELL ? QUOTE_POWERSHELL : QUOTE_POSIX;
    const char* name = media_base_name(path);
    char quoted[QUOTED_SHELL_MOST];
    char dotted[COMMAND_PATH_ROOM];
    size_t base;
    size_t full = command_path(name, dotted, &base);
    size_t quoted_at = 0;
    append_quoted(quoted, sizeof quoted, &quoted_at, dotted, full, "", quoting);
    ok = ok && put(out, room, &at, ",\"platform\":\"") &&
         put(out, room, &at, quoting == QUOTE_POWERSHELL ? "windows" : "posix") &&
         put(out, room, &at, "\",\"quoted_name\":") && put_string(out, room, &at, quoted, false);
    quoted_at = 0;
    append_quoted(quoted, sizeof quoted, &quoted_at, dotted, base, "", quoting);
    ok =
        ok && put(out, room, &at, ",\"quoted_base\":") && put_string(out, room, &at, quoted, false);
    quoted_output(name, media_stem_shared(list, entry), quoting, quoted, sizeof quoted);
    ok = ok && put(out, room, &at, ",\"quoted_output\":") &&
         put_string(out, room, &at, quoted, false) && put(out, room, &at, ",\"command_lead\":") &&
         put_string(out, room, &at, command_lead(name, quoting), false);
    // The duration and the first frame's time in seconds, for the page's
    // MediaSource; whether this run converts what the browser cannot play.
    char times[96];
    if (probe.duration_ms >= 0) {
        snprintf(times, sizeof times, ",\"duration\":%lld.%03lld,\"start\":%lld.%03lld",
                 (long long)(probe.duration_ms / 1000), (long long)(probe.duration_ms % 1000),
                 (long long)(probe.start_ms / 1000), (long long)(probe.start_ms % 1000));
    } else {
        snprintf(times, sizeof times, ",\"duration\":null,\"start\":%lld.%03lld",
                 (long long)(probe.start_ms / 1000), (long long)(probe.start_ms % 1000));
    }
    ok = ok && put(out, room, &at, times) &&
         put(out, room, &at, converts ? ",\"converter\":true" : ",\"converter\":false");
    // The file's time, which with its name and size tells it from another.
    uint64_t now_size = 0;
    opened_file file = file_open_regular(path, &now_size);
    char modified[32];
    snprintf(modified, sizeof modified, ",\"modified\":%lld",
             (long long)(file != NO_FILE ? file_modified_seconds(file) : 0));
    if (file != NO_FILE) {
        file_close(file);
    }
    ok = ok && put(out, room, &at, modified);
    ok = ok && put(out, room, &at, ",\"size\":") && put(out, room, &at, number) &&
         put(out, room, &at, ",\"container\":\"") &&
         put(out, room, &at, container_name(probe.container)) &&
         put(out, room, &at, "\",\"type\":\"") && put(out, room, &at, media_type(path)) &&
         put(out, room, &at, "\",\"tracks\":[");
    for (size_t i = 0; ok && i < probe.count; i++) {
        const Track& t = probe.tracks[i];
        ok = put(out, room, &at, i ? ",{\"kind\":\"" : "{\"kind\":\"") &&
             put(out, room, &at, kind_name(t.kind)) && put(out, room, &at, "\",\"codec\":") &&
             put_string(out, room, &at, codec_name(t), false) &&
             put(out, room, &at, ",\"codecs\":") && put_string(out, room, &at, t.codecs, true) &&
             put(out, room, &at, ",\"language\":") &&
             put_string(out, room, &at, t.language, true) &&
             put(out, room, &at, t.is_default ? ",\"default\":true" : ",\"default\":false") &&
             put(out, room, &at, t.cover ? ",\"cover\":true" : ",\"cover\":false") &&
             put(out, room, &at, ",\"name\":") && put_string(out, room, &at, t.name, true) &&
             put(out, room, &at, ",\"language_label\":") &&
             put_string(out, room, &at, language_label(t), true);
        if (ok && t.kind == TRACK_SUBTITLES) {
            // Shown: at the subtitles route, after the files beside the video.
            bool shown = false;
            for (size_t k = 0; k < shown_tracks.count; k++) {
                shown = shown || shown_tracks.track[k] == i;
            }
            ok = put(out, room, &at, shown ? ",\"shown\":true" : ",\"shown\":false") &&
                 put(out, room, &at,
                     codec_is_text(t.codec) ? ",\"text\":true" : ",\"text\":false") &&
                 put(out, room, &at,
                     t.compressed ? ",\"compressed\":true" : ",\"compressed\":false") &&
                 put(out, room, &at,
                     codec_is_pictures(t.codec) ? ",\"pictures\":true" : ",\"pictures\":false");
        }
        if (ok && t.kind == TRACK_VIDEO) {
            char size_text[64];
            if (t.width && t.height) {
                snprintf(size_text, sizeof size_text, ",\"width\":%u,\"height\":%u", t.width,
                         t.height);
            } else {
                snprintf(size_text, sizeof size_text, ",\"width\":null,\"height\":null");
            }
            ok = put(out, room, &at, size_text);
        }
        ok = ok && put(out, room, &at, "}");
    }
    ok = ok && put(out, room, &at, "]}\n");
    return ok ? at : 0;
}

// The header of a JSON answer made whole ahead (the tracks, the subtitles' list).
#define JSON_HEADER                                                                                \
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %zu\r\n"                 \
    "Cache-Control: no-store\r\nConnection: close\r\n\r\n"
static_assert(sizeof JSON_HEADER + 20 <= HEADER_SIZE, "HEADER_SIZE holds a JSON answer's header");

// The entry's tracks as JSON, probed now or kept from before.
static void answer_tracks(Outgoing* out, const RouteAsk& ask) {
    size_t entry = (size_t)ask.number;
    FileProblem problem;
    uint64_t size = 0;
    const Probe* probe = tracks_of(*ask.list, entry, &size, &problem);
    if (!probe) {
        refuse(out, refusal_for(problem), *ask.head);
        return;
    }
    size_t length = format_tracks(*ask.list, entry, size, *probe, ask.converter != nullptr,
                                  out->staged_bytes, STAGING_SIZE);
    out->header_length = (size_t)snprintf(out->header, sizeof out->header, JSON_HEADER, length);
    if (!ask.head->head_only) {
        start_staged_body(out, length);
    }
}

// An entry's subtitle files, found anew for each request, and the tracks
// inside it that are shown after them.
static SubtitleSet subtitles;
static InFileSubtitles in_file;

#define SUBTITLES_HEADER                                                                           \
    "HTTP/1.1 200 OK\r\nContent-Type: text/vtt; charset=utf-8\r\nCache-Control: no-store\r\n"      \
    "Connection: close\r\n\r\n"
static_assert(sizeof SUBTITLES_HEADER <= HEADER_SIZE, "HEADER_SIZE holds the WebVTT header");
static_assert(VTT_PIECE_ROOM <= STAGING_SIZE, "a piece of WebVTT fits the staging buffer");

// The entry's tracks inside it that are shown; nullptr where its file does not open.
static const Probe* find_in_file(const RouteAsk& ask) {
    uint64_t size = 0;
    FileProblem problem;
    const Probe* probe = tracks_of(*ask.list, (size_t)ask.number, &size, &problem);
    in_file.count = 0;
    if (probe) {
        find_in_file_subtitles(*probe, ask.converter != nullptr, &in_file);
    }
    return probe;
}

// The entry's subtitles as JSON: a label (the language's English name, the
// tag, or the file's name) and the language tag or null, in order; then the
// tracks inside the file that are shown, with their format and their place
// in the tracks' list.
static void answer_subtitle_list(Outgoing* out, const RouteAsk& ask) {
    find_subtitles(*ask.list, (size_t)ask.number, true, &subtitles);
    const Probe* probe = find_in_file(ask);
    // Entries while they fit, room kept for the end: only labels that are
    // file names of hundreds of escaped bytes could fill the buffer first.
    char* body = out->staged_bytes;
    const size_t room = STAGING_SIZE - 3;
    size_t at = 0;
    put(body, room, &at, "[");
    for (size_t i = 0; i < subtitles.count; i++) {
        const char* tag = subtitles.tags[i];
        const char* language = tag[0] ? language_name(tag) : nullptr;
        const char* label = language ? language
                            : tag[0] ? tag
                                     : media_base_name(subtitles.paths[i]);
        size_t mark = at;
        bool ok = put(body, room, &at, i ? ",{\"label\":" : "{\"label\":") &&
                  put_string(body, room, &at, label, false) &&
                  put(body, room, &at, ",\"language\":") &&
                  put_string(body, room, &at, tag, true) && put(body, room, &at, "}");
        if (!ok) {
            at = mark;
            break;
        }
    }
    for (size_t k = 0; probe && k < in_file.count; k++) {
        const Track& t = probe->tracks[in_file.track[k]];
        char words[64];
        const char* label = t.name[0] ? t.name : language_label(t);
        if (!label[0]) {
            snprintf(words, sizeof words, "%s subtitles", codec_name(t));
            label = words;
        }
        char place[32];
        snprintf(place, sizeof place, ",\"track\":%u}", (unsigned)in_file.track[k]);
        size_t mark = at;
        bool ok = put(body, room, &at, at > 1 ? ",{\"label\":" : "{\"label\":") &&
                  put_string(body, room, &at, label, false) &&
                  put(body, room, &at, ",\"language\":") &&
                  put_string(body, room, &at, t.language, true) &&
                  put(body, room, &at, ",\"in_file\":true,\"format\":") &&
                  put_string(body, room, &at, codec_name(t), false) && put(body, room, &at, place);
        if (!ok) {
            at = mark;
            break;
        }
    }
    put(body, STAGING_SIZE, &at, "]\n");
    size_t length = at;
    out->header_length = (size_t)snprintf(out->header, sizeof out->header, JSON_HEADER, length);
    if (!ask.head->head_only) {
        start_staged_body(out, length);
    }
}

static long read_subtitle(void* context, uint64_t offset, char* buf, size_t len) {
    return file_read_at(*(opened_file*)context, offset, buf, len);
}

// Makes the next piece of WebVTT; a file changed since the answer began ends it.
static size_t make_vtt(Outgoing* out, char* buf, size_t room) {
    if (file_modified(out->file) != out->file_modified) {
        return 0;
    }
    TextReader reader = {read_subtitle, &out->file, out->body_length};
    return vtt_piece(reader, &out->made, buf, room);
}

// Makes the next piece of a track inside the file; a file changed since
// the answer began ends it.
static size_t make_track_text(Outgoing* out, char* buf, size_t room) {
    if (file_modified(out->file) != out->file_modified) {
        return 0;
    }
    ProbeReader reader = {read_subtitle, &out->file, out->body_length};
    return track_text_piece(reader, out->track, &out->track_cursor, buf, room);
}

static void answer_live_start(Outgoing* out, ConversionStart started, int index,
                              const MediaHead& head);

// WebVTT made from the file at path as it is sent, by make (with the file,
// its size and time at the start in out); the header alone for HEAD.
static void answer_vtt(Outgoing* out, const char* path, const MediaHead& head, BodyMaker make) {
    uint64_t size = 0;
    FileProblem problem;
    opened_file file = file_open_regular(path, &size, &problem);
    if (file == NO_FILE) {
        refuse(out, refusal_for(problem), head);
        return;
    }
    out->header_length = (size_t)snprintf(out->header, sizeof out->header, "%s", SUBTITLES_HEADER);
    if (head.head_only) {
        file_close(file);
        return;
    }
    out->file = file;
    out->body_length = size;
    out->file_modified = file_modified(file);
    start_made_body(out, make);
}

// A track inside the file as WebVTT: read by the server as it is sent, or
// written by the converter.
static void answer_in_file(Outgoing* out, const RouteAsk& ask, size_t k) {
    const char* path = ask.list->paths[ask.number];
    if (!in_file.ours[k]) {
        if (ask.head->head_only) {
            out->header_length =
                (size_t)snprintf(out->header, sizeof out->header, "%s", SUBTITLES_HEADER);
            return;
        }
        int index = NO_CONVERSION;
        ConversionStart started = subtitles_start(ask.converter, path, in_file.stream[k], &index);
        answer_live_start(out, started, index, *ask.head);
        return;
    }
    uint64_t size = 0;
    FileProblem problem;
    const Probe* probe = tracks_of(*ask.list, (size_t)ask.number, &size, &problem);
    if (!probe) {
        refuse(out, refusal_for(problem), *ask.head);
        return;
    }
    out->track = probe->tracks[in_file.track[k]];
    out->track_cursor = TrackTextCursor{};
    answer_vtt(out, path, *ask.head, make_track_text);
}

// One subtitle file as UTF-8 WebVTT, converted as it is sent; past the
// files, a track inside the file.
static void answer_subtitle(Outgoing* out, const RouteAsk& ask) {
    find_subtitles(*ask.list, (size_t)ask.number, false, &subtitles);
    if (ask.second >= subtitles.count) {
        find_in_file(ask);
        uint64_t k = ask.second - subtitles.count;
        if (k >= in_file.count) {
            refuse(out, NO_SUCH_ROUTE, *ask.head);
        } else {
            answer_in_file(out, ask, (size_t)k);
        }
        return;
    }
    answer_vtt(out, subtitles.paths[ask.second], *ask.head, make_vtt);
}

AlivePages alive_pages = {false, 0};

#define ALIVE_HEADER                                                                               \
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n\r\n"
static_assert(sizeof ALIVE_HEADER + sizeof ALIVE_BEAT <= HEADER_SIZE,
              "HEADER_SIZE holds the stream's start");

// A page's alive stream: held open while the page lives (the serve loop
// keeps it, with its comment now and then); at most ALIVE_PAGES_MOST.
static void answer_alive(Outgoing* out, const RouteAsk& ask) {
    if (!alive_pages.enabled) {
        refuse(out, NO_SUCH_ROUTE, *ask.head);
        return;
    }
    if (alive_pages.open >= ALIVE_PAGES_MOST) {
        refuse(out, TOO_MANY_PAGES, *ask.head);
        return;
    }
    out->header_length = (size_t)snprintf(out->header, sizeof out->header, "%s%s", ALIVE_HEADER,
                                          ask.head->head_only ? "" : ALIVE_BEAT);
    if (!ask.head->head_only) {
        alive_pages.open++;
        out->stream_alive = true;
    }
}

// Reads the live route's query, NAME=VALUE pairs joined by "&" in any order:
// start (seconds, with at most three decimals; 0 where it is not given),
// video and audio (copy, or h264 and aac to have it made), track (which
// audio track, 0 to 9 among the file's; 0 where it is not given). False for any
// other name or value, or a name given twice.
static bool read_live_query(const char* query, size_t length, LiveAsk* ask) {
    *ask = {0, false, false, 0};
    bool seen[4] = {false, false, false, false};
    const char* end = query + length;
    for (const char* at = query; at < end;) {
        const char* pair_end = (const char*)memchr(at, '&', (size_t)(end - at));
        pair_end = pair_end ? pair_end : end;
        const char* equals = (const char*)memchr(at, '=', (size_t)(pair_end - at));
        if (!equals) {
            return false;
        }
        size_t name = (size_t)(equals - at);
        const char* value = equals + 1;
        size_t value_length = (size_t)(pair_end - value);
        auto is = [&](const char* word) {
            return strlen(word) == value_length && memcmp(value, word, value_length) == 0;
        };
        static const char* const NAMES[] = {"start", "video", "audio", "track"};
        int key = -1;
        for (int k = 0; k < 4; k++) {
            if (strlen(NAMES[k]) == name && memcmp(at, NAMES[k], name) == 0) {
                key = k;
            }
        }
        if (key < 0 || seen[key]) {
            return false;
        }
        seen[key] = true;
        if (key == 0) {
            uint64_t whole = 0;
            uint64_t fraction = 0;
            int digits = 0;
            int decimals = -1;
            for (const char* c = value; c < pair_end; c++) {
                if (*c == '.' && decimals < 0 && digits > 0) {
                    decimals = 0;
                } else if (*c >= '0' && *c <= '9' && digits < 9 && decimals < 3) {
                    if (decimals < 0) {
                        whole = whole * 10 + (uint64_t)(*c - '0');
                        digits++;
                    } else {
                        fraction = fraction * 10 + (uint64_t)(*c - '0');
                        decimals++;
                    }
                } else {
                    return false;
                }
            }
            if (digits == 0 || decimals == 0) {
                return false;
            }
            for (; decimals > 0 && decimals < 3; decimals++) {
                fraction *= 10;
            }
            ask->start_ms = whole * 1000 + fraction;
        } else if (key == 1 && (is("copy") || is("h264"))) {
            ask->copy_video = is("copy");
        } else if (key == 2 && (is("copy") || is("aac"))) {
            ask->copy_audio = is("copy");
        } else if (key == 3 && value_length == 1 && *value >= '0' && *value <= '9') {
            ask->audio = *value - '0';
        } else {
            return false;
        }
        at = pair_end + (pair_end < end ? 1 : 0);
    }
    return seen[1] && seen[2];
}

#define LIVE_HEAD_HEADER                                                                           \
    "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nCache-Control: no-store\r\n"                    \
    "Connection: close\r\n\r\n"

// The entry converted as it plays, from the time the query names: a
// converter is started, and the serve loop makes the header once its first
// fragment is there (out->live). A run without a converter has no such
// route; HEAD gets the header alone and starts nothing.
static void answer_live(Outgoing* out, const RouteAsk& ask) {
    LiveAsk live;
    if (!ask.converter) {
        refuse(out, NO_SUCH_ROUTE, *ask.head);
        return;
    }
    if (!read_live_query(ask.query, ask.query_length, &live)) {
        refuse(out, BAD_HEAD, *ask.head);
        return;
    }
    if (ask.head->head_only) {
        out->header_length =
            (size_t)snprintf(out->header, sizeof out->header, "%s", LIVE_HEAD_HEADER);
        return;
    }
    uint64_t size = 0;
    FileProblem problem;
    const Probe* probe = tracks_of(*ask.list, (size_t)ask.number, &size, &problem);
    if (!probe) {
        refuse(out, refusal_for(problem), *ask.head);
        return;
    }
    int index = NO_CONVERSION;
    ConversionStart started = conversion_start(ask.converter, ask.list->paths[ask.number],
                                               probe->container == CONTAINER_AVI, live, &index);
    answer_live_start(out, started, index, *ask.head);
}

// The answer once a converter was asked for: its output, or why not.
static void answer_live_start(Outgoing* out, ConversionStart started, int index,
                              const MediaHead& head) {
    if (started == CONVERSIONS_FULL) {
        refuse(out, TOO_MANY_CONVERSIONS, head);
    } else if (started == CONVERSION_FAILED) {
        refuse(out, BUSY, head);
    } else {
        out->live = index;
    }
}

// The most a page's record of where it stopped takes.
const size_t RESUME_BODY_MOST = 512;

#define NO_CONTENT_HEADER                                                                          \
    "HTTP/1.1 204 No Content\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n"

// Where the user stopped the entry's file and what they chose: GET gives
// the record (null where there is none), PUT keeps the page's, or forgets it
// ({"ended":true}). The file is known by its name, size and time now. A run
// that keeps no records (--no-resume) has no such route.
static void answer_resume(Outgoing* out, const RouteAsk& ask) {
    if (!resume_enabled()) {
        refuse(out, NO_SUCH_ROUTE, *ask.head);
        return;
    }
    const char* path = ask.list->paths[ask.number];
    uint64_t size = 0;
    FileProblem problem;
    opened_file file = file_open_regular(path, &size, &problem);
    if (file == NO_FILE) {
        refuse(out, refusal_for(problem), *ask.head);
        return;
    }
    int64_t modified = file_modified_seconds(file);
    file_close(file);
    const char* name = media_base_name(path);
    if (ask.head->puts) {
        ResumeChoice choice = {0, 0, -1, 0};
        bool ended = false;
        if (ask.head->body_length > RESUME_BODY_MOST) {
            refuse(out, BODY_TOO_LONG, *ask.head);
        } else if (!read_resume_body(ask.head->body, ask.head->body_length, &choice, &ended)) {
            refuse(out, BAD_HEAD, *ask.head);
        } else {
            if (ended) {
                resume_forget(name, size, modified);
            } else {
                resume_put(name, size, modified, choice);
            }
            out->header_length =
                (size_t)snprintf(out->header, sizeof out->header, "%s", NO_CONTENT_HEADER);
        }
        return;
    }
    ResumeChoice choice;
    size_t length = resume_get(name, size, modified, &choice)
                        ? resume_json(choice, out->staged_bytes, STAGING_SIZE)
                        : (size_t)snprintf(out->staged_bytes, STAGING_SIZE, "null\n");
    out->header_length = (size_t)snprintf(out->header, sizeof out->header, JSON_HEADER, length);
    if (!ask.head->head_only) {
        start_staged_body(out, length);
    }
}

// The routes, "#" standing for a number in decimal without leading zeros:
// the entry's, but where the pattern names no entry (entry 0's forms), where
// its only "#" is the subtitle's.
// Routes of one entry are answered only for an entry in the list; any other
// number is no route.
static const struct {
    const char* pattern;
    void (*answer)(Outgoing* out, const RouteAsk& ask);
    bool first_is_entry; // the first "#" is the entry's number
    bool of_an_entry;    // the route is about an entry (entry 0 where it names none)
} ROUTES[] = {
    {"", answer_entry, false, true},                   // entry 0
    {"/#", answer_entry, true, true},                  //
    {"/list", answer_list, false, false},              //
    {"/tracks", answer_tracks, false, true},           // entry 0's
    {"/#/tracks", answer_tracks, true, true},          //
    {"/subtitles", answer_subtitle_list, false, true}, // entry 0's
    {"/#/subtitles", answer_subtitle_list, true, true},
    {"/subtitles/#", answer_subtitle, false, true}, // entry 0's
    {"/#/subtitles/#", answer_subtitle, true, true},
    {"/alive", answer_alive, false, false},
    {"/live", answer_live, false, true}, // entry 0's
    {"/#/live", answer_live, true, true},
    {"/resume", answer_resume, false, true}, // entry 0's
    {"/#/resume", answer_resume, true, true},
};

// The most digits of a route's number: more name no entry anyway.
const size_t NUMBER_DIGITS_MOST = 9;

// True when the path matches the pattern, with the numbers of its "#"s in
// order in numbers (at most two).
static bool matches(const char* pattern, const char* path, size_t length, uint64_t numbers[2]) {
    const char* end = path + length;
    size_t count = 0;
    for (; *pattern; pattern++) {
        if (*pattern != '#') {
            if (path == end || *path != *pattern) {
                return false;
            }
            path++;
            continue;
        }
        const char* digits = path;
        uint64_t* number = &numbers[count < 2 ? count++ : 1];
        *number = 0;
        while (path < end && *path >= '0' && *path <= '9' &&
               (size_t)(path - digits) < NUMBER_DIGITS_MOST) {
            *number = *number * 10 + (uint64_t)(*path++ - '0');
        }
        bool leading_zero = path - digits > 1 && digits[0] == '0';
        if (path == digits || leading_zero || (path < end && *path >= '0' && *path <= '9')) {
            return false;
        }
    }
    return path == end;
}

void answer_media_route(Outgoing* out, const char* rest, size_t rest_length, const char* query,
                        size_t query_length, const MediaHead& head, const MediaList* list,
                        const char* converter) {
    for (const auto& route : ROUTES) {
        uint64_t numbers[2] = {0, 0};
        if (matches(route.pattern, rest, rest_length, numbers)) {
            RouteAsk ask = {&head,
                            list,
                            route.first_is_entry ? numbers[0] : 0,
                            route.first_is_entry ? numbers[1] : numbers[0],
                            query,
                            query_length,
                            converter};
            if (route.of_an_entry && ask.number >= list->count) {
                break; // an entry out of range, or none in the list
            }
            route.answer(out, ask);
            return;
        }
    }
    refuse(out, NO_SUCH_ROUTE, head);
}
