// Bytes in memory read as a file is, for the readers' tests: reads counts
// the reads, read_bytes what they gave; past bytes (up to size) the file
// reads as zeros, as a sparse file does.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

struct Memory {
    const std::string* bytes;
    uint64_t size;
    int reads;
    uint64_t read_bytes;
};

inline long read_memory(void* context, uint64_t offset, char* buf, size_t len) {
    Memory* m = (Memory*)context;
    m->reads++;
    if (offset >= m->size) {
        return 0;
    }
    uint64_t rest = m->size - offset;
    size_t n = rest < len ? (size_t)rest : len;
    for (size_t i = 0; i < n; i++) {
        uint64_t at = offset + i;
        buf[i] = at < m->bytes->size() ? (*m->bytes)[(size_t)at] : '\0';
    }
    m->read_bytes += n;
    return (long)n;
}
