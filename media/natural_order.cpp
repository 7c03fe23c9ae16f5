#include "media/natural_order.h"

#include <string.h>

static bool digit(unsigned char c) {
    return c >= '0' && c <= '9';
}

static unsigned char lower(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? (unsigned char)(c - 'A' + 'a') : c;
}

// Compares the runs of digits at *a and *b as numbers, moving both past
// their runs: leading zeros do not count, then the longer run is the larger,
// then the first digit that differs decides.
static int compare_numbers(const unsigned char** a, const unsigned char** b) {
    const unsigned char* p = *a;
    const unsigned char* q = *b;
    while (*p == '0') {
        p++;
    }
    while (*q == '0') {
        q++;
    }
    const unsigned char* p_start = p;
    const unsigned char* q_start = q;
    while (digit(*p)) {
        p++;
    }
    while (digit(*q)) {
        q++;
    }
    *a = p;
    *b = q;
    size_t p_length = (size_t)(p - p_start);
    size_t q_length = (size_t)(q - q_start);
    if (p_length != q_length) {
        return p_length < q_length ? -1 : 1;
    }
    return memcmp(p_start, q_start, p_length);
}

int natural_compare(const char* a, const char* b) {
    const unsigned char* p = (const unsigned char*)a;
    const unsigned char* q = (const unsigned char*)b;
    while (*p && *q) {
        if (digit(*p) && digit(*q)) {
            int order = compare_numbers(&p, &q);
            if (order != 0) {
                return order;
            }
            continue;
        }
        if (lower(*p) != lower(*q)) {
            return lower(*p) < lower(*q) ? -1 : 1;
        }
        p++;
        q++;
    }
    if (*p || *q) {
        return *p ? 1 : -1; // the shorter first
    }
    return strcmp(a, b); // by bytes: unsigned, as strcmp compares
}
