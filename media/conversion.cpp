/*
 * Decides from a probe what browsers cannot play in a file, and writes the words for it and the
 * ffmpeg command that converts it. The words and the command both start from the judged video and
 * audio tracks. conversion_advice puts a lead before conversion_command, which ends with the name
 * from quoted_output; each writes into what is left of the caller's buffer and returns its length.
 * Text that does not fit is cut.
 */
#include "media/conversion.h"

#include <stdio.h>
#include <string.h>

// The first track of the kind (no cover picture), the first default one where any is.
static const Track* judged(const Probe& probe, TrackKind kind) {
    // The result points into the probe's tracks, so the probe must outlive it; nullptr where no
    // track fits.
    const Track* first = nullptr;
    for (size_t i = 0; i < probe.count; i++) {
        const Track& t = probe.tracks[i];
        if (t.kind != kind || t.cover) {
            continue;
        }
        if (t.is_default) {
            return &t;
        }
        first = first ? first : &t;
    }
    return first;
}

const Track* judged_video(const Probe& probe) {
    return judged(probe, TRACK_VIDEO);
}

const Track* judged_audio(const Probe& probe) {
    return judged(probe, TRACK_AUDIO);
}

// Narrower than the opposite of the copy lists in conversion_command: a CODEC_OTHER video track is
// not reported here, yet the command re-encodes it.
bool codec_unplayable(Codec codec) {
    return codec == CODEC_MPEG4_PART2 || codec == CODEC_MPEG1_VIDEO || codec == CODEC_MPEG2_VIDEO ||
           codec == CODEC_DTS || codec == CODEC_TRUEHD;
}

bool container_unplayable(Container container) {
    return container == CONTAINER_AVI || container == CONTAINER_MPEG_TS;
}

// Appends text at *at, as far as room goes.
static void append(char* out, size_t room, size_t* at, const char* text) {
    // snprintf returns the uncut length, so *at stops at the terminator: with room 8 and *at 5,
    // "abcd" leaves "ab" and *at 7. At least one byte thus stays free for the next append.
    int n = snprintf(out + *at, room - *at, "%s", text);
    if (n > 0) {
        *at += (size_t)n < room - *at ? (size_t)n : room - *at - 1;
    }
}

size_t unplayable_words(const Probe& probe, char* out, size_t room) {
    size_t at = 0;
    out[0] = '\0';
    if (probe.container == CONTAINER_AVI) {
        append(out, room, &at, "AVI files");
        return at;
    }
    if (probe.container == CONTAINER_MPEG_TS) {
        append(out, room, &at, "MPEG transport streams");
        return at;
    }
    const Track* judged_tracks[] = {judged_video(probe), judged_audio(probe)};
    for (const Track* t : judged_tracks) {
        if (t && codec_unplayable(t->codec)) {
            append(out, room, &at, at ? " and " : "");
            append(out, room, &at, codec_name(*t));
            append(out, room, &at, t->kind == TRACK_VIDEO ? " video" : " audio");
        }
    }
    return at;
}

// The "./" keeps ffmpeg from taking a name such as "-a.avi" for an option. For "clip.avi" the
// length is 10 and *base is 6, the end of "./clip"; a name whose only dot comes first, such as
// ".avi", keeps its full length as base.
size_t command_path(const char* name, char* out, size_t* base) {
    int length = snprintf(out, COMMAND_PATH_ROOM, "./%s", name);
    if (length <= 0 || (size_t)length >= COMMAND_PATH_ROOM) {
        out[0] = '\0';
        *base = 0;
        return 0;
    }
    const char* dot = strrchr(name, '.');
    *base = dot && dot != name ? (size_t)(dot - name) + 2 : (size_t)length;
    return (size_t)length;
}

// "clip.avi" becomes "./clip.converted.mp4", or "./clip.avi.converted.mp4" with whole_name, which
// keeps files that share a stem from sharing an output.
size_t quoted_output(const char* name, bool whole_name, Quoting quoting, char* out, size_t room) {
    char path[COMMAND_PATH_ROOM];
    size_t base;
    size_t full = command_path(name, path, &base);
    size_t at = 0;
    out[0] = '\0';
    append_quoted(out, room, &at, path, whole_name ? full : base, ".converted.mp4", quoting);
    return at;
}

size_t conversion_command(const Probe& probe, const char* name, bool whole_name, Quoting quoting,
                          char* out, size_t room) {
    const Track* video = judged_video(probe);
    const Track* audio = judged_audio(probe);
    Codec v = video ? video->codec : CODEC_OTHER;
    Codec a = audio ? audio->codec : CODEC_OTHER;
    // A missing track counts as copied, as there is nothing to encode. H.264 with DTS gives "-c:v
    // copy" and "-c:a aac": only the sound is encoded again.
    bool copy_video =
        !video || v == CODEC_H264 || v == CODEC_HEVC || v == CODEC_AV1 || v == CODEC_VP9;
    // Copied out of an AVI, an MP3 track's header makes Firefox play the result silent.
    bool copy_audio = !audio || a == CODEC_AAC || a == CODEC_OPUS || a == CODEC_FLAC ||
                      (a == CODEC_MP3 && probe.container != CONTAINER_AVI);
    char path[COMMAND_PATH_ROOM];
    size_t base;
    size_t full = command_path(name, path, &base);
    size_t at = 0;
    out[0] = '\0';
    append(out, room, &at, "ffmpeg -n -i ");
    append_quoted(out, room, &at, path, full, "", quoting);
    // The question marks let ffmpeg go on where the file has no video or no audio.
    append(out, room, &at, " -map 0:v:0? -map 0:a:0? -sn ");
    append(out, room, &at,
           copy_video ? "-c:v copy" : "-c:v libx264 -crf 20 -preset medium -pix_fmt yuv420p");
    append(out, room, &at, copy_audio ? " -c:a copy" : " -c:a aac -b:a 192k");
    append(out, room, &at, " -movflags +faststart ");
    return at + quoted_output(name, whole_name, quoting, out + at, room - at);
}

size_t conversion_advice(const Probe& probe, const char* name, bool whole_name, Quoting quoting,
                         char* out, size_t room) {
    const char* lead = command_lead(name, quoting);
    size_t at = 0;
    out[0] = '\0';
    // A lead that begins with "rename" opens the advice itself; another one follows "run in the
    // file's folder, ", and an empty one leaves the colon directly before the command.
    if (strncmp(lead, "rename", 6) == 0) {
        append(out, room, &at, lead);
    } else {
        append(out, room, &at,
               lead[0] ? "run in the file's folder, " : "run in the file's folder: ");
        append(out, room, &at, lead);
    }
    return at + conversion_command(probe, name, whole_name, quoting, out + at, room - at);
}
