// What no browser plays, in words, and the ffmpeg command that makes a file
// every browser plays: one rule for both.
#pragma once

#include "media/name_text.h"
#include "media/probe.h"

#include <stddef.h>

// The tracks the judgement is about: the first video track that is no cover
// picture and the first audio track, the default ones where the file marks
// any; nullptr where there is none.
const Track* judged_video(const Probe& probe);
const Track* judged_audio(const Probe& probe);

// True for a codec, or a container, that no current browser plays at all:
// AVI, MPEG transport streams, MPEG-4 Part 2, MPEG-1 and MPEG-2 video, DTS
// and TrueHD audio.
bool codec_unplayable(Codec codec);
bool container_unplayable(Container container);

// What no browser plays in the file, as precisely as the probe tells ("AVI
// files", "MPEG transport streams", "DTS audio", "MPEG-2 video and DTS
// audio"): its length, 0 where everything plays.
size_t unplayable_words(const Probe& probe, char* out, size_t room);

// Room for a file's name as the commands name it.
const size_t COMMAND_PATH_ROOM = 1024 + 3;

// Writes ./NAME into out (room at least COMMAND_PATH_ROOM): the file as the
// commands name it in its folder (a name that starts with "-" is no option
// there). Its length, and in *base the length of ./BASE, the part before the
// name's extension; 0 for both where the name is longer than a system allows.
size_t command_path(const char* name, char* out, size_t* base);

// The command, run in the file's folder, that converts the file (name, its
// name there) to BASE.converted.mp4, or with whole_name to NAME.converted.mp4
// (where another file's would be the same): the video copied where MP4 holds
// it and it plays, else made H.264; the sound copied where it is AAC, Opus,
// FLAC or MP3 (not from an AVI), else made AAC. It never overwrites a file
// (-n): run again, it refuses. The names are quoted for the shell
// (command_lead says what to tell the user before it). Its length (cut at
// room).
size_t conversion_command(const Probe& probe, const char* name, bool whole_name, Quoting quoting,
                          char* out, size_t room);

// The advice that follows "to convert it, " in a note: "run in the file's
// folder: COMMAND", with command_lead's words where it has any.
size_t conversion_advice(const Probe& probe, const char* name, bool whole_name, Quoting quoting,
                         char* out, size_t room);

// The converted file's name as the command writes it, quoted: ./BASE or
// ./NAME (with whole_name), then .converted.mp4. Its length.
size_t quoted_output(const char* name, bool whole_name, Quoting quoting, char* out, size_t room);
