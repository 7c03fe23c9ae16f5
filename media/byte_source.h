// The one way the probe reads a file: a window of bytes at an offset,
// fetched through the reader, with every offset and length checked against
// the file and the window, and the reads counted against their bound.
#pragma once

#include "media/probe.h"

#include <stddef.h>
#include <stdint.h>

struct ByteSource {
    const ProbeReader* reader;
    char window[PROBE_READ_MOST];
    uint64_t window_at;   // the file offset of window[0]
    size_t window_length; // bytes in the window
    int reads;            // reads made so far
    int visits;           // elements or boxes visited so far (the readers count them)
};

// Starts a source over the reader, with an empty window.
void source_start(ByteSource* source, const ProbeReader* reader);

// The len bytes at offset (len at most PROBE_READ_MOST), from the window or
// a new one read there; nullptr where they are not all in the file, the
// reads are used up, or a read fails.
const uint8_t* bytes_at(ByteSource* source, uint64_t offset, size_t len);

// As bytes_at, but as many as there are up to len (at least one): *got says how many.
const uint8_t* bytes_upto(ByteSource* source, uint64_t offset, size_t len, size_t* got);

uint16_t be16(const uint8_t* p);
uint32_t be24(const uint8_t* p);
uint32_t be32(const uint8_t* p);
uint64_t be64(const uint8_t* p);
uint16_t le16(const uint8_t* p);
uint32_t le32(const uint8_t* p);

// True when the four bytes at p are the four characters of code.
bool is_fourcc(const uint8_t* p, const char* code);
