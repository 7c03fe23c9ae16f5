// The text of an ASS or SSA event as WebVTT cue text. Pure. Styles,
// positions and karaoke are dropped; italic and bold are kept.
#pragma once

#include <stddef.h>

// The most ass_cue_text writes for length bytes of an event.
constexpr size_t ass_text_room(size_t length) {
    return 6 * length + 16;
}

// Writes the cue text of a Matroska ASS or SSA block (ReadOrder, Layer,
// Style, Name, MarginL, MarginR, MarginV, Effect, Text: the text is what
// follows the eighth comma) into out, which has ass_text_room(length) bytes:
// override blocks {…} dropped, and drawings ({\p1} to {\p0}) with them;
// \N and \n a line break, \h a space; {\i1}…{\i0} and {\b1}…{\b0} as <i>
// and <b>; "&", "<" and the ">" of an arrow escaped, bytes that are no
// UTF-8 as U+FFFD; blank lines dropped,
// each line ended by "\n". Its length; 0 where the block has no text.
size_t ass_cue_text(const char* block, size_t length, char* out);

// The same for an event's text alone, as it stands after the eighth comma.
size_t ass_event_text(const char* text, size_t length, char* out);
