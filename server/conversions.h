// The converters that run for the live route: at most CONVERSIONS_MOST at
// once, each owned by its connection; the ones whose connection has gone,
// asked to end and reaped; and what each said last on its standard error.
// Fixed tables: nothing is allocated.
#pragma once

#include "media/subtitles.h"
#include "platform/platform.h"

#include <stddef.h>
#include <stdint.h>

const int CONVERSIONS_MOST = 4;
const int NO_CONVERSION = -1;

// What the page asks the live route for.
struct LiveAsk {
    uint64_t start_ms; // where in the file to begin
    bool copy_video;   // the video track goes as it is, else it is made H.264
    bool copy_audio;   // the sound track goes as it is, else it is made AAC
    int audio;         // which of the file's audio tracks (0 the first)
};

// The most of a converter's last line of error output that is kept.
const size_t CONVERTER_LINE_MOST = 200;

struct Conversion {
    bool used;
    bool text;         // it writes WebVTT (a subtitle track), not MP4, made safe on its way
    VttStream stream;  // text: where that stands
    bool stream_ended; // text: its end is written
    ChildProcess child;
    bool out_open;
    bool err_open;
    char line[CONVERTER_LINE_MOST + 1]; // the last whole line of its errors
    char partial[CONVERTER_LINE_MOST + 1];
    size_t partial_length;
};

extern Conversion conversions[CONVERSIONS_MOST];

// What conversion_start did.
enum ConversionStart {
    CONVERSION_STARTED, // in *index
    CONVERSIONS_FULL,   // CONVERSIONS_MOST run already
    CONVERSION_FAILED   // the converter did not start (or the path cannot be told)
};

// Starts the converter on the file (as the list names it), writing
// fragmented MP4 from ask.start_ms to its standard output.
ConversionStart conversion_start(const char* converter, const char* path, bool is_avi,
                                 const LiveAsk& ask, int* index);

// Starts the converter writing the file's subtitle track (stream, counted
// among its subtitle tracks) as WebVTT, at the file's own times.
ConversionStart subtitles_start(const char* converter, const char* path, int stream, int* index);

// Takes what waits on the converter's error pipe, keeping its last line;
// closes the pipe at its end.
void conversion_read_errors(int index);

// Ends the conversion: its pipes are closed (so that a converter blocked in a
// write finds them broken), it is asked to end, and its slot is free; it is
// killed 2 s later if it has not ended, and reaped.
void conversion_end(int index, int64_t now);

// Kills and reaps the converters that were asked to end; when the next one
// is due (-1 where none waits).
int64_t conversions_tick(int64_t now);

// Kills every converter and reaps them: the run ends.
void conversions_end_all();
