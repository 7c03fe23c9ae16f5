/*
 * Keeps the table of resume records in fixed static memory, loaded whole from a small binary file
 * and written back whole. resume_open has to run first: it settles the path and the salt and sets
 * the enabled flag that get, put, forget and tick test. Put and forget change the table, mark it
 * changed and call resume_tick, which writes at once or returns when a write is due; the serve
 * loop bounds its poll by that time. The state is shared without a lock, so calls belong on one
 * thread. resume_json and read_resume_body convert a choice to and from the page's JSON without
 * touching the table.
 */
#include "server/resume_store.h"

#include "platform/platform.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

namespace {

// The file: its mark, the salt, the count, then the records, little-endian.
const char MARK[8] = {'T', 'L', 'R', 'E', 'S', 'U', 'M', '1'};
const size_t SALT_SIZE = 16;
const size_t HEAD_SIZE = sizeof MARK + SALT_SIZE + 4;
// The fields of a record take 36 bytes (8 + 8 + 8 + 4 + 4 + 4); write_file fills the last four
// with zeros.
const size_t RECORD_SIZE = 40;
// 28 + 200 * 40 = 8028 bytes, the size of the static buffers in load and write_file.
const size_t FILE_MOST = HEAD_SIZE + RESUME_MOST * RECORD_SIZE;

struct Record {
    uint64_t key;
    int64_t used; // when it was last kept, in seconds since 1970
    ResumeChoice choice;
};

// Only records[0] to records[count - 1] hold anything, in no particular order, with each key at
// most once when added through resume_put. The changed flag means the table holds something the
// file does not.
struct Store {
    bool enabled;
    char path[4096];
    unsigned char salt[SALT_SIZE];
    Record records[RESUME_MOST];
    size_t count;
    bool changed;
    int64_t written_at; // clock_ms of the last write, or 0
} store;

void put_le(unsigned char* p, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; i++) {
        p[i] = (unsigned char)(v >> (8 * i));
    }
}

// Undoes put_le by taking the highest byte first: the bytes 02 01 give 0x0102.
uint64_t get_le(const unsigned char* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; i--) {
        v = v << 8 | p[i];
    }
    return v;
}

// FNV-1a over the salt, the name, the size and the time.
uint64_t key_of(const char* name, uint64_t size, int64_t modified) {
    uint64_t hash = 0xCBF29CE484222325ull;
    auto mix = [&hash](const unsigned char* p, size_t n) {
        for (size_t i = 0; i < n; i++) {
            hash = (hash ^ p[i]) * 0x100000001B3ull;
        }
    };
    // The numbers are laid out as bytes by put_le, so the key does not depend on the machine's
    // byte order. Any change to what is mixed, or to its order, would leave the records already on
    // disk unfindable.
    unsigned char numbers[16];
    put_le(numbers, size, 8);
    put_le(numbers + 8, (uint64_t)modified, 8);
    mix(store.salt, SALT_SIZE);
    // The + 1 takes in the terminating zero, which marks where the name ends and the numbers
    // begin.
    mix((const unsigned char*)name, strlen(name) + 1);
    mix(numbers, sizeof numbers);
    return hash;
}

Record* find(uint64_t key) {
    for (size_t i = 0; i < store.count; i++) {
        if (store.records[i].key == key) {
            return &store.records[i];
        }
    }
    return nullptr;
}

// Checks the mark, the count and the exact length before touching the store, so a false return
// leaves the salt and the records as they were.
bool load() {
    static unsigned char bytes[FILE_MOST];
    uint64_t size = 0;
    opened_file file = file_open_regular(store.path, &size);
    if (file == NO_FILE) {
        return false;
    }
    size_t got = 0;
    // One read may bring fewer bytes than asked for, so it goes on until the end, a failure or a
    // full buffer.
    while (got < sizeof bytes) {
        long n = file_read_at(file, got, (char*)bytes + got, sizeof bytes - got);
        if (n <= 0) {
            break;
        }
        got += (size_t)n;
    }
    file_close(file);
    if (got < HEAD_SIZE || memcmp(bytes, MARK, sizeof MARK) != 0) {
        return false;
    }
    uint64_t count = get_le(bytes + sizeof MARK + SALT_SIZE, 4);
    if (count > RESUME_MOST || got != HEAD_SIZE + count * RECORD_SIZE) {
        return false;
    }
    memcpy(store.salt, bytes + sizeof MARK, SALT_SIZE);
    for (size_t i = 0; i < count; i++) {
        const unsigned char* p = bytes + HEAD_SIZE + i * RECORD_SIZE;
        Record& r = store.records[i];
        r.key = get_le(p, 8);
        r.used = (int64_t)get_le(p + 8, 8);
        r.choice.position_ms = (int64_t)get_le(p + 16, 8);
        // The cast through int32_t brings the sign back: a subtitle of -1 is stored as FF FF FF
        // FF, read as 4294967295 and becomes -1 again.
        r.choice.audio = (int)(int32_t)get_le(p + 24, 4);
        r.choice.subtitle = (int)(int32_t)get_le(p + 28, 4);
        r.choice.delay_ms = (int)(int32_t)get_le(p + 32, 4);
    }
    store.count = (size_t)count;
    return true;
}

bool write_file() {
    static unsigned char bytes[FILE_MOST];
    memcpy(bytes, MARK, sizeof MARK);
    memcpy(bytes + sizeof MARK, store.salt, SALT_SIZE);
    put_le(bytes + sizeof MARK + SALT_SIZE, store.count, 4);
    for (size_t i = 0; i < store.count; i++) {
        unsigned char* p = bytes + HEAD_SIZE + i * RECORD_SIZE;
        const Record& r = store.records[i];
        put_le(p, r.key, 8);
        put_le(p + 8, (uint64_t)r.used, 8);
        put_le(p + 16, (uint64_t)r.choice.position_ms, 8);
        put_le(p + 24, (uint64_t)(uint32_t)r.choice.audio, 4);
        put_le(p + 28, (uint64_t)(uint32_t)r.choice.subtitle, 4);
        put_le(p + 32, (uint64_t)(uint32_t)r.choice.delay_ms, 4);
        put_le(p + 36, 0, 4);
    }
    return file_replace(store.path, (const char*)bytes, HEAD_SIZE + store.count * RECORD_SIZE);
}

} // namespace

// The store stays disabled on every early return; enabled is set only once a path and a salt are
// there.
void resume_open(bool enabled, const char* path) {
    store.enabled = false;
    store.count = 0;
    store.changed = false;
    store.written_at = 0;
    if (!enabled) {
        return;
    }
    if (path) {
        if ((size_t)snprintf(store.path, sizeof store.path, "%s", path) >= sizeof store.path) {
            return;
        }
    } else {
        char folder[4000];
        if (!state_folder(folder, sizeof folder)) {
            return;
        }
        snprintf(store.path, sizeof store.path, "%sresume", folder);
    }
    // A file that is missing or does not pass load's checks means an empty table with a fresh
    // salt, and the next write replaces it.
    if (!load() && !random_bytes(store.salt, SALT_SIZE)) {
        return;
    }
    store.enabled = true;
}

bool resume_enabled() {
    return store.enabled;
}

bool resume_get(const char* name, uint64_t size, int64_t modified, ResumeChoice* choice) {
    const Record* r = store.enabled ? find(key_of(name, size, modified)) : nullptr;
    if (r) {
        *choice = r->choice;
    }
    return r != nullptr;
}

void resume_put(const char* name, uint64_t size, int64_t modified, const ResumeChoice& choice) {
    if (!store.enabled) {
        return;
    }
    uint64_t key = key_of(name, size, modified);
    Record* r = find(key);
    // The key is looked up first, so a file played again reuses its record and takes no second
    // slot.
    if (!r && store.count < RESUME_MOST) {
        r = &store.records[store.count++];
    }
    if (!r) { // full: the least recently played makes room
        r = &store.records[0];
        for (size_t i = 1; i < store.count; i++) {
            r = store.records[i].used < r->used ? &store.records[i] : r;
        }
    }
    r->key = key;
    r->used = (int64_t)time(nullptr);
    r->choice = choice;
    store.changed = true;
    resume_tick(clock_ms()); // written before it is answered, where its write is due
}

// The last record moves into the gap, which keeps the table dense; order carries no meaning, as
// age is read from the used field.
void resume_forget(const char* name, uint64_t size, int64_t modified) {
    Record* r = store.enabled ? find(key_of(name, size, modified)) : nullptr;
    if (r) {
        *r = store.records[--store.count];
        store.changed = true;
        resume_tick(clock_ms());
    }
}

int64_t resume_tick(int64_t now) {
    if (!store.enabled || !store.changed) {
        return -1;
    }
    // With a last write at 12000, a change at 13000 waits and 17000 is returned; before the first
    // write due is 0, so that one goes out at once.
    int64_t due = store.written_at ? store.written_at + RESUME_WRITE_EVERY_MS : 0;
    if (now >= 0 && now < due) {
        return due;
    }
    // A failed write (a full disk) is tried again at the next time due.
    store.changed = !write_file();
    // The time is noted even when the write failed, so a failing disk is tried once per interval
    // and not on every call. A flush has no time to note.
    store.written_at = now >= 0 ? now : store.written_at;
    return store.changed ? store.written_at + RESUME_WRITE_EVERY_MS : -1;
}

void resume_flush() {
    // A negative time passes over the wait in resume_tick.
    resume_tick(-1);
}

size_t resume_json(const ResumeChoice& c, char* out, size_t room) {
    long long position = (long long)c.position_ms;
    // The sign is printed apart from the digits, because -250 / 1000 is 0 and would lose it: -250
    // gives "-0.250".
    int delay = c.delay_ms < 0 ? -c.delay_ms : c.delay_ms;
    int n = snprintf(
        out, room, "{\"position\":%lld.%03lld,\"audio\":%d,\"subtitle\":%d,\"delay\":%s%d.%03d}\n",
        position / 1000, position % 1000, c.audio, c.subtitle, c.delay_ms < 0 ? "-" : "",
        delay / 1000, delay % 1000);
    // snprintf returns the length it wanted, so text that was cut gives 0 and not a partial
    // object.
    return n > 0 && (size_t)n < room ? (size_t)n : 0;
}

namespace {

// A number of the body: an optional "-", digits, and at most three decimals,
// in thousandths; false where it is no such number or is past most.
bool read_number(const char** p, const char* end, bool sign, int64_t most, int64_t* thousandths) {
    const char* at = *p;
    bool negative = sign && at < end && *at == '-';
    at += negative ? 1 : 0;
    int64_t whole = 0;
    int digits = 0;
    // Twelve digits at most keep whole * 1000 far inside int64_t; a thirteenth is left unread, and
    // the caller then refuses it as neither a comma nor a brace.
    for (; at < end && *at >= '0' && *at <= '9' && digits < 12; at++, digits++) {
        whole = whole * 10 + (*at - '0');
    }
    // As in JSON, a leading zero is allowed only alone: "0" and "0.5" pass, "07" does not.
    if (digits == 0 || (digits > 1 && (*p)[negative ? 1 : 0] == '0')) {
        return false;
    }
    int64_t fraction = 0;
    int decimals = 0;
    if (at < end && *at == '.') {
        for (at++; at < end && *at >= '0' && *at <= '9' && decimals < 3; at++, decimals++) {
            fraction = fraction * 10 + (*at - '0');
        }
        if (decimals == 0 || (at < end && *at >= '0' && *at <= '9')) {
            return false;
        }
    }
    // Pads to three decimals: "1.5" has fraction 5, which becomes 500, so the value is 1500.
    for (; decimals < 3; decimals++) {
        fraction *= 10;
    }
    int64_t value = whole * 1000 + fraction;
    if (value > most * 1000) {
        return false;
    }
    *thousandths = negative ? -value : value;
    *p = at;
    return true;
}

void skip_blanks(const char** p, const char* end) {
    while (*p < end && (**p == ' ' || **p == '\t' || **p == '\r' || **p == '\n')) {
        ++*p;
    }
}

} // namespace

// The choice and ended are filled in while reading, so they mean something only when the result is
// true.
bool read_resume_body(const char* body, size_t length, ResumeChoice* choice, bool* ended) {
    static const char* const KEYS[] = {"position", "audio", "subtitle", "delay", "ended"};
    bool seen[5] = {false, false, false, false, false};
    const char* p = body;
    const char* end = body + length;
    *ended = false;
    skip_blanks(&p, end);
    if (p == end || *p++ != '{') {
        return false;
    }
    for (bool first = true;; first = false) {
        skip_blanks(&p, end);
        if (p < end && *p == '}' && first) {
            return false; // {}: nothing said
        }
        if (p == end || *p != '"') {
            return false;
        }
        const char* name = ++p;
        // Escapes are not decoded; a key must be spelled plainly to match.
        while (p < end && *p != '"') {
            p++;
        }
        if (p == end) {
            return false;
        }
        size_t name_length = (size_t)(p++ - name);
        int key = -1;
        for (int k = 0; k < 5; k++) {
            if (strlen(KEYS[k]) == name_length && memcmp(name, KEYS[k], name_length) == 0) {
                key = k;
            }
        }
        skip_blanks(&p, end);
        if (key < 0 || seen[key] || p == end || *p++ != ':') {
            return false;
        }
        seen[key] = true;
        skip_blanks(&p, end);
        int64_t value = 0;
        if (key == 4) {
            if (end - p < 4 || memcmp(p, "true", 4) != 0) {
                return false;
            }
            p += 4;
            *ended = true;
        } else if (key == 0) {
            if (!read_number(&p, end, false, 100000000, &value)) {
                return false;
            }
            choice->position_ms = value;
        } else if (key == 3) {
            if (!read_number(&p, end, true, 600, &value)) {
                return false;
            }
            choice->delay_ms = (int)value;
        } else {
            // Tracks must be whole, audio 0 to 15 and subtitle -1 to 63. The values are in
            // thousandths: "2" gives 2000 and is stored as 2, "1.5" leaves a remainder of 500 and
            // is refused, and "-2" gives -2000, below the -1000 that stands for none.
            if (!read_number(&p, end, key == 2, key == 1 ? 15 : 63, &value) || value % 1000 != 0 ||
                (key == 2 && value < -1000)) {
                return false;
            }
            (key == 1 ? choice->audio : choice->subtitle) = (int)(value / 1000);
        }
        skip_blanks(&p, end);
        if (p < end && *p == ',') {
            p++;
            continue;
        }
        if (p == end || *p++ != '}') {
            return false;
        }
        skip_blanks(&p, end);
        // A partial object is refused, since the fields it left out would keep whatever the caller
        // had in the choice.
        bool all = seen[0] && seen[1] && seen[2] && seen[3] && !seen[4];
        bool only_ended = seen[4] && !seen[0] && !seen[1] && !seen[2] && !seen[3];
        return p == end && (all || only_ended);
    }
}
