// What no browser plays, in words, and the ffmpeg command that makes a file
// every browser plays: one rule for both.
#pragma once

#include "media/probe.h"

#include <stddef.h>

// How the command's file names are quoted: for a POSIX shell ('…', a quote
// inside as '\''), or for Windows' command processor ("…").
enum Quoting { QUOTE_POSIX, QUOTE_CMD };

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

// The command, run in the file's folder, that converts the file (name, its
// name there) to BASE.converted.mp4: the video copied where MP4 holds it and
// it plays, else made H.264; the sound copied where it is AAC, Opus, FLAC or
// MP3 (not from an AVI), else made AAC. Its length (cut at room).
size_t conversion_command(const Probe& probe, const char* name, Quoting quoting, char* out,
                          size_t room);
