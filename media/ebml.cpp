/*
 * Decodes EBML element headers and small payloads. element_at reads up to 12 bytes, has
 * ebml_varint take the ID and then the size, and fills an Element whose payload uint_of or
 * string_of can read and whose end is where the next sibling starts. All reads go through the
 * caller's ByteSource.
 */
#include "media/ebml.h"

#include "media/probe_parts.h"

#include <string.h>

size_t ebml_varint(const uint8_t* p, size_t n, bool keep_marker, uint64_t* value) {
    if (n == 0 || p[0] == 0) {
        return 0;
    }
    size_t length = 1;
    // The first set bit gives the length: 40 02 stops at 2, keeps p[0] & 0x3F and yields 2. p[0]
    // is not 0 here, so the loop ends by 8.
    while (!(p[0] & (0x80 >> (length - 1)))) {
        length++;
    }
    if (length > n || (keep_marker && length > 4)) {
        return 0;
    }
    uint64_t v = keep_marker ? p[0] : p[0] & (0xFF >> length);
    bool all_ones = v == (uint64_t)(0xFF >> length);
    for (size_t i = 1; i < length; i++) {
        v = v << 8 | p[i];
        all_ones = all_ones && p[i] == 0xFF;
    }
    *value = !keep_marker && all_ones ? EBML_UNKNOWN_SIZE : v;
    return length;
}

bool element_at(ByteSource* s, uint64_t at, uint64_t limit, Element* e) {
    if (at >= limit || ++s->visits > VISITS_MOST) {
        return false;
    }
    size_t got = 0;
    const uint8_t* p = bytes_upto(s, at, 12, &got);
    // Bytes past limit are outside the parent, so the header may not be decoded from them.
    if (!p || (uint64_t)got > limit - at) {
        got = p ? (size_t)(limit - at) : 0;
    }
    uint64_t id;
    uint64_t size;
    size_t id_length = ebml_varint(p, got, true, &id);
    size_t size_length = id_length ? ebml_varint(p + id_length, got - id_length, false, &size) : 0;
    if (size_length == 0) {
        return false;
    }
    e->id = (uint32_t)id;
    e->payload = at + id_length + size_length;
    e->unknown_size = size == EBML_UNKNOWN_SIZE;
    if (e->payload > limit) {
        return false;
    }
    if (e->unknown_size) {
        e->end = limit;
    } else if (size <= limit - e->payload) {
        e->end = e->payload + size;
    } else if (limit == s->reader->size) {
        e->end = limit; // the file was cut short: read as far as it goes
    } else {
        return false; // runs past its parent
    }
    return true;
}

uint64_t uint_of(ByteSource* s, const Element& e) {
    uint64_t length = e.end - e.payload;
    // An empty or over-long element, or a failed read, leaves the value 0; bytes 0F 42 40 give
    // 1000000.
    const uint8_t* p = length > 0 && length <= 8 ? bytes_at(s, e.payload, (size_t)length) : nullptr;
    uint64_t v = 0;
    for (uint64_t i = 0; p && i < length; i++) {
        v = v << 8 | p[i];
    }
    return v;
}

size_t string_of(ByteSource* s, const Element& e, char* out, size_t room) {
    uint64_t length = e.end - e.payload;
    size_t want = length < room - 1 ? (size_t)length : room - 1;
    const uint8_t* p = want ? bytes_at(s, e.payload, want) : nullptr;
    // A zero byte ends the text before the element does; room must be at least 1.
    size_t n = p ? strnlen((const char*)p, want) : 0;
    memcpy(out, p ? (const char*)p : "", n);
    out[n] = '\0';
    return n;
}
