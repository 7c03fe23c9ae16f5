// What the container readers share: the source, the track table, and their
// entry points, one a container (probe_*.cpp).
#pragma once

#include "media/byte_source.h"
#include "media/probe.h"

#include <stddef.h>
#include <stdint.h>

// The most boxes or elements one probe visits. How deep it goes is bounded by
// the readers themselves: each descends only the fixed path to what it reads
// (moov, trak, mdia, minf, stbl; Segment, Tracks, TrackEntry, Video; …).
const int VISITS_MOST = 20000;

// A new track of the kind, default and of unknown size; nullptr when the table is full.
Track* add_track(Probe* probe, TrackKind kind);

// Keeps a format's own word for a codec it does not name (printable ASCII only).
void set_other(Track* track, const uint8_t* word, size_t length);

// Keeps a language code ("und", and one that is not letters, digits and "-", counts as none).
void set_language(Track* track, const uint8_t* code, size_t length);

// Keeps a track's name: its well-formed UTF-8 without control characters,
// cut at a character where it is longer than the room.
void set_name(Track* track, const char* name);

// The codecs string of an HEVC decoder configuration record (hvcC, n bytes at
// c) for the sample entry's fourcc: hvc1.1.6.L93.B0 and the like.
void hevc_codecs(const uint8_t* c, size_t n, const uint8_t* fourcc, char* out, size_t room);

// Each reader is tried where the file's first bytes say it is its format;
// each fills probe->container when it knows the file.
void probe_mp4(ByteSource* source, Probe* probe);
void probe_matroska(ByteSource* source, Probe* probe);
void probe_avi(ByteSource* source, Probe* probe);
void probe_ogg(ByteSource* source, Probe* probe);
void probe_ts(ByteSource* source, Probe* probe);
void probe_plain_audio(ByteSource* source, Probe* probe);
