// A text subtitle track inside a Matroska or WebM file (SRT, ASS, SSA or
// WebVTT blocks) as WebVTT, read from the file's own index of the track's
// blocks where it has one (the Cues), else by walking its clusters and
// passing over every other block by its size. Pure: the bytes come through
// a reader the caller gives, in bounded reads, and nothing is allocated.
#pragma once

#include "media/probe.h"

#include <stddef.h>
#include <stdint.h>

// The most cues written of a track, and the most text read of one cue.
const uint32_t TRACK_CUES_MOST = 100000;
const size_t TRACK_CUE_READ_MOST = (size_t)64 << 10;

// The least room a piece is made in.
const size_t TRACK_PIECE_ROOM = 4096;

// True when the track is one this reader shows: a Matroska text track whose
// blocks are not compressed.
bool track_text_readable(Container container, const Track& track);

// Where one answer stands in its track; all zero at first.
struct TrackTextCursor {
    uint8_t phase;   // where the reader is: starting, in the index, walking, done
    bool in_cluster; // walking: inside a cluster, which ends at limit
    bool held;       // a block whose end is the next block's start waits
    uint64_t segment_data;
    uint64_t segment_end;
    uint64_t scale;        // nanoseconds a unit of time
    uint64_t at;           // the index's next CuePoint, or the walk's next element
    uint64_t limit;        // the index's end, or the cluster's
    uint64_t cluster_at;   // the index's cluster last looked up, where its header starts
    uint64_t cluster_data; // its first child
    uint64_t cluster_end;
    int64_t cluster_time; // the cluster's Timecode, in units
    uint64_t held_at;
    uint32_t held_length;
    int64_t held_start_ms;
    uint32_t cues; // cues written
};

// Writes the next piece of the track as WebVTT into out (room at least
// TRACK_PIECE_ROOM): "WEBVTT\n\n" first, then its cues in order, each
// block's time its cluster's Timecode and its own offset, its end its
// BlockDuration or else the next block's start. A piece gives the loop back
// after a bounded number of reads and elements, with "\n" where it made
// nothing. A malformed or truncated cluster ends the track with what was
// read; laced blocks are passed over. Returns the piece's length, 0 at the end.
size_t track_text_piece(const ProbeReader& reader, const Track& track, TrackTextCursor* cursor,
                        char* out, size_t room);
