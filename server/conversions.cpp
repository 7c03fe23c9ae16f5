#include "server/conversions.h"

#include <initializer_list>
#include <stdio.h>
#include <string.h>

Conversion conversions[CONVERSIONS_MOST];

// Converters asked to end and not yet reaped, and when each is killed.
struct Ending {
    bool used;
    ChildProcess child;
    int64_t kill_at;
    bool killed;
};
const int ENDING_MOST = 32;
static Ending ending[ENDING_MOST];

// How long a converter may take to end once asked, and how often one that
// was killed is looked at until it is reaped.
const int64_t END_GRACE_MS = 2000;
const int64_t REAP_EVERY_MS = 50;

// A free slot, or NO_CONVERSION.
static int free_slot_of() {
    for (int i = 0; i < CONVERSIONS_MOST; i++) {
        if (!conversions[i].used) {
            return i;
        }
    }
    return NO_CONVERSION;
}

// The input as a file: URL under a whitelist of the file protocol alone, so
// that no name (pipe:1.avi) and no playlist inside the file reaches stdin,
// another file or the network. nullptr where the path cannot be told.
static const char* input_of(const char* path) {
    static char input[4096 + 8];
    memcpy(input, "file:", 5);
    return absolute_path(path, input + 5, sizeof input - 5) ? input : nullptr;
}

// Starts the converter with argv in the slot.
static ConversionStart start_in(int slot, const char* converter, const char* const* argv, bool text,
                                int* index) {
    Conversion& c = conversions[slot];
    if (!child_start(converter, argv, &c.child)) {
        return CONVERSION_FAILED;
    }
    c.used = true;
    c.text = text;
    c.stream = VttStream{};
    c.stream_ended = false;
    c.out_open = true;
    c.err_open = true;
    c.line[0] = '\0';
    c.partial_length = 0;
    *index = slot;
    return CONVERSION_STARTED;
}

ConversionStart subtitles_start(const char* converter, const char* path, int stream, int* index) {
    int slot = free_slot_of();
    if (slot == NO_CONVERSION) {
        return CONVERSIONS_FULL;
    }
    const char* input = input_of(path);
    if (!input) {
        return CONVERSION_FAILED;
    }
    char map[32];
    snprintf(map, sizeof map, "0:s:%d", stream);
    const char* argv[] = {converter,   "-nostdin", "-hide_banner", "-nostats",
                          "-loglevel", "error",    "-copyts",      "-protocol_whitelist",
                          "file",      "-i",       input,          "-map",
                          map,         "-f",       "webvtt",       "pipe:1",
                          nullptr};
    return start_in(slot, converter, argv, true, index);
}

ConversionStart conversion_start(const char* converter, const char* path, bool is_avi,
                                 const LiveAsk& ask, int* index) {
    int free_slot = free_slot_of();
    if (free_slot == NO_CONVERSION) {
        return CONVERSIONS_FULL;
    }
    const char* input = input_of(path);
    if (!input) {
        return CONVERSION_FAILED;
    }
    char audio[32];
    snprintf(audio, sizeof audio, "0:a:%d?", ask.audio);
    char start[32];
    snprintf(start, sizeof start, "%llu.%03llu", (unsigned long long)(ask.start_ms / 1000),
             (unsigned long long)(ask.start_ms % 1000));
    // The converter's words, in order; each group is appended whole.
    const char* argv[64];
    size_t n = 0;
    auto add = [&](std::initializer_list<const char*> words) {
        for (const char* word : words) {
            argv[n < sizeof argv / sizeof argv[0] - 1 ? n++ : n] = word;
        }
    };
    add({converter, "-nostdin", "-hide_banner", "-nostats", "-loglevel", "error"});
    if (is_avi) {
        add({"-fflags", "+genpts"}); // copied H.264 from an AVI has no composition times otherwise
    }
    // From the start the input is read as it is: a seek to 0 shifts some
    // files' times (an AVI's by a second and a half). A seek counts from the
    // first frame's time, as the page's clock does.
    if (ask.start_ms > 0) {
        add({"-ss", start});
    }
    // The file's own times throughout: the page places them by timestampOffset.
    add({"-copyts", "-protocol_whitelist", "file", "-i", input, "-map", "0:v:0?", "-map", audio,
         "-sn", "-dn", "-avoid_negative_ts", "disabled"});
    if (ask.copy_video) {
        add({"-c:v", "copy"});
    } else {
        add({"-c:v", "libx264", "-preset", "veryfast", "-profile:v", "high", "-pix_fmt",
             "yuv420p"});
    }
    if (ask.copy_audio) {
        add({"-c:a", "copy"});
    } else {
        add({"-c:a", "aac", "-ac", "2", "-b:a", "192k"});
    }
    // A fragment a second: frag_keyframe alone makes one a keyframe interval.
    add({"-movflags", "frag_keyframe+empty_moov+default_base_moof+frag_discont", "-frag_duration",
         "1000000", "-f", "mp4", "pipe:1"});
    argv[n] = nullptr;
    return start_in(free_slot, converter, argv, false, index);
}

void conversion_read_errors(int index) {
    Conversion& c = conversions[index];
    char buf[1024];
    while (c.err_open) {
        long n = child_read(c.child.err, buf, sizeof buf);
        if (n == NET_WOULD_BLOCK) {
            return;
        }
        if (n <= 0) {
            child_close_pipe(c.child.err);
            c.err_open = false;
            break;
        }
        for (long i = 0; i < n; i++) {
            if (buf[i] == '\n' || buf[i] == '\r') {
                if (c.partial_length > 0) {
                    memcpy(c.line, c.partial, c.partial_length);
                    c.line[c.partial_length] = '\0';
                }
                c.partial_length = 0;
            } else if (c.partial_length < CONVERTER_LINE_MOST) {
                c.partial[c.partial_length++] = buf[i];
            }
        }
    }
    if (c.partial_length > 0) { // a last line without its line break
        memcpy(c.line, c.partial, c.partial_length);
        c.line[c.partial_length] = '\0';
        c.partial_length = 0;
    }
}

void conversion_end(int index, int64_t now) {
    Conversion& c = conversions[index];
    if (!c.used) {
        return;
    }
    if (c.out_open) {
        child_close_pipe(c.child.out);
    }
    if (c.err_open) {
        child_close_pipe(c.child.err);
    }
    c.used = false;
    c.out_open = c.err_open = false;
    if (child_gone(c.child)) {
        return; // it had ended by itself
    }
    child_end(c.child, false);
    for (Ending& e : ending) {
        if (!e.used) {
            e = {true, c.child, now + END_GRACE_MS, false};
            return;
        }
    }
    // Every place is taken: this one is killed now and waited for.
    child_end(c.child, true);
    while (!child_gone(c.child)) {
        pause_ms(1);
    }
}

int64_t conversions_tick(int64_t now) {
    int64_t next = -1;
    for (Ending& e : ending) {
        if (!e.used) {
            continue;
        }
        if (child_gone(e.child)) {
            e.used = false;
            continue;
        }
        if (!e.killed && now >= e.kill_at) {
            child_end(e.child, true);
            e.killed = true;
        }
        int64_t due = e.killed ? now + REAP_EVERY_MS : e.kill_at;
        // Looked at often until reaped, so that none is left a zombie for long.
        due = due < now + REAP_EVERY_MS ? due : now + REAP_EVERY_MS;
        next = next < 0 || due < next ? due : next;
    }
    return next;
}

void conversions_end_all() {
    for (int i = 0; i < CONVERSIONS_MOST; i++) {
        if (conversions[i].used) {
            child_end(conversions[i].child, true);
            conversion_end(i, 0);
        }
    }
    for (Ending& e : ending) {
        if (e.used) {
            child_end(e.child, true);
        }
    }
    int64_t until = clock_ms() + 1000;
    for (Ending& e : ending) {
        while (e.used && !child_gone(e.child) && clock_ms() < until) {
            pause_ms(1);
        }
        e.used = false;
    }
}
