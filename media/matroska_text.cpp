#include "media/matroska_text.h"

#include "media/ass_text.h"
#include "media/byte_source.h"
#include "media/ebml.h"
#include "media/probe_parts.h"
#include "media/subtitles.h"

#include <stdio.h>
#include <string.h>

namespace {

enum Phase : uint8_t { STARTING, IN_INDEX, WALKING, DONE };

// The index is read through one window and the blocks through another, so
// that going from an index entry to its block and back reads neither again.
// Both stay from one piece to the next of the same answer.
ByteSource blocks;
ByteSource index_source;
ProbeRead last_read;
void* last_context;

// A cue's bytes (with the bytes stripped from its block before them) and its text.
char text[sizeof Track::strip + TRACK_CUE_READ_MOST];
char cue[6 * sizeof text + 16];
static_assert(sizeof cue >= ass_text_room(sizeof text), "room for an ASS cue's text");
static_assert(sizeof cue >= cue_lines_room(sizeof text), "room for a cue's text");

// What a step may use of a piece's reads and visits, so that a step never
// runs out halfway (a failed read means a file that ends there).
const int STEP_READS = 8;
const int STEP_VISITS = 256;

// The most a time gets: about 99 hours.
const int64_t TIME_MOST_MS = (int64_t)99 * 3600 * 1000;

int64_t ms_of(int64_t units, uint64_t scale) {
    double ms = (double)units * (double)scale / 1e6;
    if (ms <= 0) {
        return 0;
    }
    return ms >= (double)TIME_MOST_MS ? TIME_MOST_MS : (int64_t)(ms + 0.5);
}

// One of the track's blocks: where its bytes are, its time and its duration (-1 for none).
struct Block {
    uint64_t data_at;
    uint64_t data_length;
    int64_t start_ms;
    int64_t duration_ms;
};

// The track's block in e (a SimpleBlock or a BlockGroup); false where e is
// another track's, laced, or not a block.
bool track_block(ByteSource* s, const Element& e, const TrackTextCursor& c, uint64_t number,
                 Block* b) {
    Element block = e;
    int64_t duration = -1;
    if (e.id == ID_BLOCK_GROUP) {
        block.id = 0;
        Element part;
        for (uint64_t at = e.payload; element_at(s, at, e.end, &part) && !part.unknown_size;
             at = part.end) {
            if (part.id == ID_BLOCK) {
                block = part;
            } else if (part.id == ID_BLOCK_DURATION) {
                duration = (int64_t)(uint_of(s, part) & 0xFFFFFFFFFFFFull);
            }
        }
    }
    if ((block.id != ID_SIMPLE_BLOCK && block.id != ID_BLOCK) || block.unknown_size) {
        return false;
    }
    uint64_t length = block.end - block.payload;
    size_t got = 0;
    const uint8_t* p = bytes_upto(s, block.payload, length < 12 ? (size_t)length : 12, &got);
    uint64_t track = 0;
    size_t n = p ? ebml_varint(p, got, false, &track) : 0;
    if (n == 0 || got < n + 3 || track != number || (p[n + 2] & 0x06) != 0) {
        return false;
    }
    int16_t offset = (int16_t)(uint16_t)(p[n] << 8 | p[n + 1]);
    b->data_at = block.payload + n + 3;
    b->data_length = block.end - b->data_at;
    b->start_ms = ms_of(c.cluster_time + offset, c.scale);
    b->duration_ms = duration >= 0 ? ms_of(duration, c.scale) : -1;
    return true;
}

void format_time(int64_t ms, char* out, size_t room) {
    snprintf(out, room, "%02lld:%02lld:%02lld.%03lld", (long long)(ms / 3600000),
             (long long)(ms / 60000 % 60), (long long)(ms / 1000 % 60), (long long)(ms % 1000));
}

// Writes the cue of the bytes at data_at, from start to end: false where it
// does not fit what is left of the piece (a cue longer than a whole piece is
// cut to it, at a line where it can be). A block with no text writes nothing.
bool write_cue(const Track& track, TrackTextCursor* c, uint64_t data_at, uint64_t data_length,
               int64_t start, int64_t end, char* out, size_t room, size_t* at) {
    size_t n = track.strip_length;
    memcpy(text, track.strip, n);
    size_t want = data_length < TRACK_CUE_READ_MOST ? (size_t)data_length : TRACK_CUE_READ_MOST;
    size_t got = 0;
    const uint8_t* p = want ? bytes_upto(&blocks, data_at, want, &got) : nullptr;
    if (p) {
        memcpy(text + n, p, got);
        n += got;
    }
    size_t length = track.codec == CODEC_ASS ? ass_cue_text(text, n, cue) : cue_lines(text, n, cue);
    if (length == 0) {
        return true;
    }
    char from[32], to[32], timing[80];
    format_time(start, from, sizeof from);
    format_time(end > start ? end : start, to, sizeof to);
    size_t timing_length = (size_t)snprintf(timing, sizeof timing, "%s --> %s\n", from, to);
    if (timing_length + length + 1 > room - *at) {
        if (*at > 0) {
            return false;
        }
        size_t most = room - timing_length - 1;
        size_t cut = most;
        while (cut > 0 && cue[cut - 1] != '\n') {
            cut--;
        }
        if (cut == 0) {
            cut = most - 1;
            while (cut > 0 && ((unsigned char)cue[cut] & 0xC0) == 0x80) {
                cut--;
            }
            cue[cut++] = '\n';
        }
        length = cut;
    }
    memcpy(out + *at, timing, timing_length);
    memcpy(out + *at + timing_length, cue, length);
    out[*at + timing_length + length] = '\n';
    *at += timing_length + length + 1;
    c->cues++;
    return true;
}

// A block of the track, found by the index or the walk: written, or held
// until the next one's start where it has no duration. False where the
// piece is full and the same block is to be taken again in the next.
bool take_block(const Track& track, TrackTextCursor* c, const Block& b, char* out, size_t room,
                size_t* at) {
    if (c->held) {
        int64_t end = b.start_ms > c->held_start_ms ? b.start_ms : c->held_start_ms;
        if (!write_cue(track, c, c->held_at, c->held_length, c->held_start_ms, end, out, room,
                       at)) {
            return false;
        }
        c->held = false;
    }
    if (b.duration_ms < 0) {
        c->held = true;
        c->held_at = b.data_at;
        c->held_length =
            (uint32_t)(b.data_length < TRACK_CUE_READ_MOST ? b.data_length : TRACK_CUE_READ_MOST);
        c->held_start_ms = b.start_ms;
        return true;
    }
    return write_cue(track, c, b.data_at, b.data_length, b.start_ms, b.start_ms + b.duration_ms,
                     out, room, at);
}

// The Timecode of the cluster e: among its first children (a CRC-32 may come first).
int64_t cluster_timecode(ByteSource* s, const Element& cluster) {
    Element child;
    uint64_t at = cluster.payload;
    for (int i = 0; i < 2 && element_at(s, at, cluster.end, &child); i++, at = child.end) {
        if (child.id == ID_TIMECODE) {
            return (int64_t)(uint_of(s, child) & 0xFFFFFFFFFFFFFull);
        }
    }
    return 0;
}

// The track's entry in a CuePoint: its cluster's position and the block's
// inside it; false where the point has none with both.
bool point_of_track(ByteSource* s, const Element& point, uint64_t number, uint64_t* cluster,
                    uint64_t* relative) {
    Element positions;
    for (uint64_t at = point.payload;
         element_at(s, at, point.end, &positions) && !positions.unknown_size; at = positions.end) {
        if (positions.id != ID_CUE_TRACK_POSITIONS) {
            continue;
        }
        uint64_t track = 0;
        bool has_cluster = false, has_relative = false;
        Element part;
        for (uint64_t p = positions.payload;
             element_at(s, p, positions.end, &part) && !part.unknown_size; p = part.end) {
            if (part.id == ID_CUE_TRACK) {
                track = uint_of(s, part);
            } else if (part.id == ID_CUE_CLUSTER_POSITION) {
                *cluster = uint_of(s, part);
                has_cluster = true;
            } else if (part.id == ID_CUE_RELATIVE_POSITION) {
                *relative = uint_of(s, part);
                has_relative = true;
            }
        }
        if (track == number && has_cluster && has_relative) {
            return true;
        }
    }
    return false;
}

// The segment's start, its time scale, and whether its index names the
// track's blocks: then the reader goes by the index, else it walks.
void start(TrackTextCursor* c, uint64_t number) {
    c->phase = DONE;
    uint64_t size = blocks.reader->size;
    Element header, segment, e;
    if (!element_at(&blocks, 0, size, &header) || header.unknown_size ||
        !element_at(&blocks, header.end, size, &segment) || segment.id != ID_SEGMENT) {
        return;
    }
    c->segment_data = segment.payload;
    c->segment_end = segment.end;
    c->scale = 1000000;
    uint64_t cues_position = 0;
    Element cues = {0, 0, 0, false};
    for (uint64_t at = segment.payload;
         element_at(&blocks, at, segment.end, &e) && !e.unknown_size && e.id != ID_CLUSTER;
         at = e.end) {
        Element part;
        for (uint64_t p = e.payload;
             e.id == ID_INFO && element_at(&blocks, p, e.end, &part) && !part.unknown_size;
             p = part.end) {
            uint64_t scale = part.id == ID_TIMECODE_SCALE ? uint_of(&blocks, part) : 0;
            c->scale = scale > 0 && scale < (uint64_t)1 << 40 ? scale : c->scale;
        }
        for (uint64_t p = e.payload;
             e.id == ID_SEEK_HEAD && element_at(&blocks, p, e.end, &part) && !part.unknown_size;
             p = part.end) {
            uint64_t id = 0, position = 0;
            Element field;
            for (uint64_t f = part.payload;
                 part.id == ID_SEEK && element_at(&blocks, f, part.end, &field) &&
                 !field.unknown_size;
                 f = field.end) {
                if (field.id == ID_SEEK_ID) {
                    id = uint_of(&blocks, field);
                } else if (field.id == ID_SEEK_POSITION) {
                    position = uint_of(&blocks, field);
                }
            }
            cues_position = id == ID_CUES && position ? position : cues_position;
        }
        if (e.id == ID_CUES) {
            cues = e;
        }
    }
    if (!cues.id && cues_position && cues_position < segment.end - segment.payload &&
        (!element_at(&index_source, segment.payload + cues_position, segment.end, &cues) ||
         cues.id != ID_CUES || cues.unknown_size)) {
        cues.id = 0;
    }
    c->phase = WALKING;
    c->at = segment.payload;
    // The index names the track where one of its first points does.
    Element point;
    for (uint64_t at = cues.payload;
         cues.id && index_source.visits < VISITS_MOST / 2 &&
         element_at(&index_source, at, cues.end, &point) && !point.unknown_size;
         at = point.end) {
        uint64_t cluster, relative;
        if (point.id == ID_CUE_POINT &&
            point_of_track(&index_source, point, number, &cluster, &relative)) {
            c->phase = IN_INDEX;
            c->at = cues.payload;
            c->limit = cues.end;
            return;
        }
    }
}

// One step of the index: its next point, and the track's block there.
// False at the index's end.
bool index_step(const Track& track, TrackTextCursor* c, char* out, size_t room, size_t* at,
                bool* full) {
    Element point;
    if (!element_at(&index_source, c->at, c->limit, &point) || point.unknown_size) {
        return false;
    }
    uint64_t cluster = 0, relative = 0;
    if (point.id == ID_CUE_POINT &&
        point_of_track(&index_source, point, track.number, &cluster, &relative) &&
        cluster < c->segment_end - c->segment_data) {
        uint64_t cluster_at = c->segment_data + cluster;
        Element e;
        if (cluster_at != c->cluster_at || c->cluster_end == 0) {
            c->cluster_end = 0;
            if (element_at(&blocks, cluster_at, c->segment_end, &e) && e.id == ID_CLUSTER) {
                c->cluster_at = cluster_at;
                c->cluster_data = e.payload;
                c->cluster_end = e.end;
                c->cluster_time = cluster_timecode(&blocks, e);
            }
        }
        Block b;
        if (c->cluster_end && relative < c->cluster_end - c->cluster_data &&
            element_at(&blocks, c->cluster_data + relative, c->cluster_end, &e) &&
            track_block(&blocks, e, *c, track.number, &b) &&
            !take_block(track, c, b, out, room, at)) {
            *full = true;
            return true;
        }
    }
    c->at = point.end;
    return true;
}

// One step of the walk: the next element. False at the segment's end, or
// where the file is malformed or cut short. A cluster of unknown size ends
// at the segment's end: what follows it in the segment (another cluster,
// the index, tags) is passed over by its size, as its children are.
bool walk_step(const Track& track, TrackTextCursor* c, char* out, size_t room, size_t* at,
               bool* full) {
    if (c->in_cluster && c->at >= c->limit) {
        c->in_cluster = false;
    }
    Element e;
    if (!element_at(&blocks, c->at, c->in_cluster ? c->limit : c->segment_end, &e)) {
        return false;
    }
    if (e.id == ID_CLUSTER) {
        c->in_cluster = true;
        c->cluster_time = 0;
        c->limit = e.end;
        c->at = e.payload;
        return true;
    }
    if (e.unknown_size) {
        return false;
    }
    Block b;
    if (c->in_cluster && e.id == ID_TIMECODE) {
        c->cluster_time = (int64_t)(uint_of(&blocks, e) & 0xFFFFFFFFFFFFFull);
    } else if (c->in_cluster && (e.id == ID_SIMPLE_BLOCK || e.id == ID_BLOCK_GROUP) &&
               track_block(&blocks, e, *c, track.number, &b) &&
               !take_block(track, c, b, out, room, at)) {
        *full = true;
        return true;
    }
    c->at = e.end;
    return true;
}

bool budget_left(const ByteSource& s) {
    return s.reads <= PROBE_READS_MOST - STEP_READS && s.visits <= VISITS_MOST - STEP_VISITS;
}

} // namespace

bool track_text_readable(Container container, const Track& track) {
    bool matroska = container == CONTAINER_MATROSKA || container == CONTAINER_WEBM;
    bool text = track.codec == CODEC_SRT || track.codec == CODEC_ASS || track.codec == CODEC_WEBVTT;
    return matroska && track.kind == TRACK_SUBTITLES && text && !track.compressed &&
           track.number > 0;
}

size_t track_text_piece(const ProbeReader& reader, const Track& track, TrackTextCursor* c,
                        char* out, size_t room) {
    if (c->phase == DONE || room < TRACK_PIECE_ROOM) {
        return 0;
    }
    if (c->phase == STARTING || last_read != reader.read || last_context != reader.context) {
        source_start(&blocks, &reader);
        source_start(&index_source, &reader);
        last_read = reader.read;
        last_context = reader.context;
    }
    blocks.reader = &reader;
    index_source.reader = &reader;
    blocks.reads = blocks.visits = 0;
    index_source.reads = index_source.visits = 0;
    size_t at = 0;
    if (c->phase == STARTING) {
        memcpy(out, "WEBVTT\n\n", 8);
        at = 8;
        start(c, track.number);
    }
    bool full = false;
    while (c->phase != DONE && !full && budget_left(blocks) && budget_left(index_source)) {
        if (c->cues >= TRACK_CUES_MOST) {
            c->phase = DONE;
            break;
        }
        bool more = c->phase == IN_INDEX ? index_step(track, c, out, room, &at, &full)
                                         : walk_step(track, c, out, room, &at, &full);
        if (!more) {
            // The end: a block held for its end ends 5 s after its start.
            if (c->held && !write_cue(track, c, c->held_at, c->held_length, c->held_start_ms,
                                      c->held_start_ms + 5000, out, room, &at)) {
                break;
            }
            c->held = false;
            c->phase = DONE;
        }
    }
    if (at == 0 && c->phase != DONE) {
        out[at++] = '\n'; // an empty piece would say the body is done
    }
    return at;
}
