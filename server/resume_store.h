// Where the user stopped each file, and what they chose in it: the position,
// the audio track, the subtitle track shown (or none) and a subtitle delay,
// kept across runs in one small file of the program's own. A record's key is
// a hash of the file's name, size and time with a random salt kept in the
// same file, so that the file holds no names. At most RESUME_MOST files are
// kept, the least recently played going first; the file is written by a
// temporary file and a rename, at most once every RESUME_WRITE_EVERY_MS.
#pragma once

#include <stddef.h>
#include <stdint.h>

const size_t RESUME_MOST = 200;
const int64_t RESUME_WRITE_EVERY_MS = 5000;

// What is kept of a file.
struct ResumeChoice {
    int64_t position_ms;
    int audio;    // which audio track, 0 the first
    int subtitle; // which subtitle track is shown, -1 for none
    int delay_ms; // the subtitles' delay
};

// Loads the file (or starts a new one, with a new salt) where enabled; a
// run that is not (--no-resume) neither reads nor writes it. The path is the
// state folder's "resume" (or path, where one is given: for the tests).
void resume_open(bool enabled, const char* path = nullptr);

// True when the store is open: the route exists.
bool resume_enabled();

// The record of the file (its name without its folder, its size and its
// time in seconds); false where it has none.
bool resume_get(const char* name, uint64_t size, int64_t modified, ResumeChoice* choice);

// Keeps the record, or forgets it (a file played to its end); written at
// once where the last write is RESUME_WRITE_EVERY_MS ago, else by resume_tick.
void resume_put(const char* name, uint64_t size, int64_t modified, const ResumeChoice& choice);
void resume_forget(const char* name, uint64_t size, int64_t modified);

// Writes the file where something changed and the last write is
// RESUME_WRITE_EVERY_MS ago (or at once with now < 0, as the run ends):
// when the next write is due, -1 where none waits.
int64_t resume_tick(int64_t now);

// Writes what is not written yet: the run ends.
void resume_flush();

// The JSON of a record, {"position":S,"audio":N,"subtitle":N,"delay":S}; its length.
size_t resume_json(const ResumeChoice& choice, char* out, size_t room);

// Reads a page's body: that JSON object (its keys in any order, each at most
// once, all four given), or {"ended":true}. False for anything else.
bool read_resume_body(const char* body, size_t length, ResumeChoice* choice, bool* ended);
