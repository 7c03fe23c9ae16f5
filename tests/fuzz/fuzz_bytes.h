// What the fuzz targets of the file readers share: a failed check ends the
// run as a crash, and the fuzzer's bytes read as a file at offsets.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

inline void check(bool ok) {
    if (!ok) {
        abort();
    }
}

// The fuzzer's bytes as a file; reads counts the reads, largest_read the
// most one asked for, and bytes_read the bytes they gave.
struct FuzzBytes {
    const uint8_t* data;
    size_t size;
    int reads;
    size_t largest_read;
    uint64_t bytes_read;
};

// Reads as a file does: up to len bytes at offset, 0 past the end.
inline long read_fuzz_bytes(void* context, uint64_t offset, char* buf, size_t len) {
    FuzzBytes* b = (FuzzBytes*)context;
    b->reads++;
    b->largest_read = len > b->largest_read ? len : b->largest_read;
    if (offset >= b->size) {
        return 0;
    }
    size_t n = b->size - (size_t)offset < len ? b->size - (size_t)offset : len;
    memcpy(buf, b->data + offset, n);
    b->bytes_read += n;
    return (long)n;
}
