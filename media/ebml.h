// Matroska's element syntax (EBML): variable-length IDs and sizes, and the
// values of unsigned and string elements, read through a byte source whose
// every element visit is counted against its bound.
#pragma once

#include "media/byte_source.h"

#include <stddef.h>
#include <stdint.h>

const uint64_t EBML_UNKNOWN_SIZE = UINT64_MAX;

// The element IDs the readers look for.
enum : uint32_t {
    ID_SEGMENT = 0x18538067,
    ID_SEEK_HEAD = 0x114D9B74,
    ID_SEEK = 0x4DBB,
    ID_SEEK_ID = 0x53AB,
    ID_SEEK_POSITION = 0x53AC,
    ID_INFO = 0x1549A966,
    ID_TIMECODE_SCALE = 0x2AD7B1,
    ID_TRACKS = 0x1654AE6B,
    ID_CLUSTER = 0x1F43B675,
    ID_TIMECODE = 0xE7,
    ID_SIMPLE_BLOCK = 0xA3,
    ID_BLOCK_GROUP = 0xA0,
    ID_BLOCK = 0xA1,
    ID_BLOCK_DURATION = 0x9B,
    ID_CUES = 0x1C53BB6B,
    ID_CUE_POINT = 0xBB,
    ID_CUE_TRACK_POSITIONS = 0xB7,
    ID_CUE_TRACK = 0xF7,
    ID_CUE_CLUSTER_POSITION = 0xF1,
    ID_CUE_RELATIVE_POSITION = 0xF0
};

struct Element {
    uint32_t id;
    uint64_t payload;
    uint64_t end; // the limit given for an element of unknown size
    bool unknown_size;
};

// The variable-length number at p (n bytes): its length, or 0. With
// keep_marker (an ID) the length marker stays in the value; a size of all
// ones is EBML_UNKNOWN_SIZE.
size_t ebml_varint(const uint8_t* p, size_t n, bool keep_marker, uint64_t* value);

// The element whose header starts at at, inside [at, limit): false where
// there is none, it runs past limit (but for a file cut short, read as far as
// it goes), or the source's visits are used up.
bool element_at(ByteSource* s, uint64_t at, uint64_t limit, Element* e);

// An unsigned integer element's value (at most 8 bytes; 0 else).
uint64_t uint_of(ByteSource* s, const Element& e);

// A string element's bytes into out (room bytes, with its terminating zero); its length.
size_t string_of(ByteSource* s, const Element& e, char* out, size_t room);
