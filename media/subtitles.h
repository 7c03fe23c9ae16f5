// Subtitle files as WebVTT: the files that belong to a video by their names,
// their languages' names, and the conversion of SRT (or the passing of
// WebVTT) from any of the encodings such files come in to UTF-8 WebVTT.
// Pure: the bytes come through a reader the caller gives.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The most subtitle files an entry has; a longer subtitle file is left out.
const size_t SUBTITLES_MOST = 32;
const uint64_t SUBTITLE_FILE_MOST = (uint64_t)16 << 20;
// Room for a language tag (letters, digits and "-", 2 to 12 of them).
const size_t TAG_SIZE = 13;

// True when name is a subtitle file of the video whose name without its
// extension is video_base: video_base, optionally "." and a language tag,
// then ".srt" or ".vtt" (that extension in any case). The tag, or "", in tag.
bool subtitle_name_matches(const char* video_base, const char* name, char* tag);

// The language tag of a subtitle file given by name: the part between its
// last two dots, where it has two or more and that part has a tag's form; "" else.
void subtitle_name_tag(const char* name, char* tag);

// The English name of a tag in the table (en, eng, pt-BR, zh-Hant, …), or nullptr.
const char* language_name(const char* tag);

// Reads up to len bytes at offset: the count (0 at the end), or -1.
typedef long (*TextRead)(void* context, uint64_t offset, char* buf, size_t len);

// One file for the length of an answer: the pieces of one answer come
// through the same function and context, and no other answer's reader
// shares both while that answer goes on.
struct TextReader {
    TextRead read;
    void* context;
    uint64_t size; // at most SUBTITLE_FILE_MOST bytes of it are read
};

// The most one piece needs room for: one line of the input, cut at 4,096
// bytes, each byte escaped (&amp; at most), with its cue's timing before it.
const size_t VTT_LINE_MOST = 4096;
const size_t VTT_PIECE_ROOM = VTT_LINE_MOST * 5 + 128;

// Writes the next piece of the file as WebVTT into out (room at least
// VTT_PIECE_ROOM): "WEBVTT\n\n" first, then the cues, as many lines as fit.
// *cursor (0 at first) says where it stands, and keeps what the first piece
// decided of the file, so that the whole file converts in time linear in its
// size. A piece reads about 256 KiB of the file at most, past the line it
// ends on. Returns the piece's length, 0 at the end. A .vtt file (one that
// starts with WEBVTT) passes as it is, after the encoding step; any other is
// read as SRT.
size_t vtt_piece(const TextReader& reader, uint64_t* cursor, char* out, size_t room);

// The most cue_lines writes for length bytes of text.
constexpr size_t cue_lines_room(size_t length) {
    return 6 * length + 16;
}

// Writes the text of a cue from a track inside a file (SRT's or WebVTT's) as
// WebVTT cue text into out, which has cue_lines_room(length) bytes: its
// lines (split at CR and LF, blank ones dropped) each by the rules of an SRT
// cue's text, bytes that are not UTF-8 as U+FFFD and zero bytes dropped.
// Its length.
size_t cue_lines(const char* text, size_t length, char* out);

// WebVTT as a converter writes it, made safe line by line as it comes: the
// header "WEBVTT" alone, each timing line written anew from its times (a
// line not understood skips its cue), each cue text line by the rules of an
// SRT cue's text, so that no text can make a timing line. Lines longer than
// VTT_LINE_MOST are cut.
struct VttStream {
    int place;
    size_t carry_length; // a line not yet ended
    char carry[VTT_LINE_MOST];
};

// The room vtt_stream needs to write what n bytes of input make.
constexpr size_t vtt_stream_room(size_t n) {
    return 6 * (n + VTT_LINE_MOST) + 64;
}

// Writes what the n bytes at in make (with end, the last line too) into out,
// which has vtt_stream_room(n) bytes; its length. *stream is zero at first.
size_t vtt_stream(VttStream* stream, const char* in, size_t n, bool end, char* out);
