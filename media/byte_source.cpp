/*
 * Answers requests for byte ranges from one window over the file, refilled through the reader when
 * a range is not wholly inside it. source_start comes first; bytes_upto then checks the bounds,
 * refills and counts the reads, and bytes_at adds the demand that no byte is missing. A returned
 * pointer points into the window, so a later call that refills it overwrites those bytes. The
 * integer decoders check no length: the caller must have obtained enough bytes.
 */
#include "media/byte_source.h"

#include <string.h>

void source_start(ByteSource* source, const ProbeReader* reader) {
    source->reader = reader;
    source->window_at = 0;
    source->window_length = 0;
    source->reads = 0;
    source->visits = 0;
}

const uint8_t* bytes_upto(ByteSource* source, uint64_t offset, size_t len, size_t* got) {
    uint64_t size = source->reader->size;
    if (len == 0 || len > PROBE_READ_MOST || offset >= size) {
        return nullptr;
    }
    // With size 100, offset 90 and len 16, want becomes 10: bytes_upto gives those 10 bytes,
    // bytes_at gives nullptr.
    uint64_t rest = size - offset;
    size_t want = rest < len ? (size_t)rest : len;
    // The second test keeps the subtraction in the third from wrapping below zero.
    bool held = offset >= source->window_at &&
                offset - source->window_at <= source->window_length &&
                source->window_length - (offset - source->window_at) >= want;
    if (!held) {
        if (source->reads >= PROBE_READS_MOST) {
            return nullptr;
        }
        // One refill counts once, however many calls to the reader it takes.
        source->reads++;
        size_t fill = rest < PROBE_READ_MOST ? (size_t)rest : PROBE_READ_MOST;
        size_t filled = 0;
        // A read may give fewer bytes than asked; the window takes what comes.
        while (filled < fill) {
            long n = source->reader->read(source->reader->context, offset + filled,
                                          source->window + filled, fill - filled);
            if (n <= 0) {
                break;
            }
            filled += (size_t)n;
        }
        source->window_at = offset;
        source->window_length = filled;
        if (filled < want) {
            want = filled;
        }
        if (want == 0) {
            return nullptr;
        }
    }
    *got = want;
    return (const uint8_t*)source->window + (offset - source->window_at);
}

const uint8_t* bytes_at(ByteSource* source, uint64_t offset, size_t len) {
    size_t got = 0;
    const uint8_t* p = bytes_upto(source, offset, len, &got);
    return p && got == len ? p : nullptr;
}

uint16_t be16(const uint8_t* p) {
    return (uint16_t)(p[0] << 8 | p[1]);
}

uint32_t be24(const uint8_t* p) {
    return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
}

// Without the casts the bytes would be shifted as int, where a first byte of 0x80 reaches the sign
// bit.
uint32_t be32(const uint8_t* p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

uint64_t be64(const uint8_t* p) {
    return (uint64_t)be32(p) << 32 | be32(p + 4);
}

uint16_t le16(const uint8_t* p) {
    return (uint16_t)(p[1] << 8 | p[0]);
}

uint32_t le32(const uint8_t* p) {
    return (uint32_t)p[3] << 24 | (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
}

bool is_fourcc(const uint8_t* p, const char* code) {
    return memcmp(p, code, 4) == 0;
}
