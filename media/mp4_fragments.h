// The start of a fragmented MP4 as a converter writes it: where its header
// (ftyp, moov) ends and its first fragment (moof) begins, and the codecs
// string its header names, for the page's MediaSource. Pure.
#pragma once

#include <stddef.h>
#include <stdint.h>

// What the first bytes of a stream hold so far.
enum FragmentStart {
    FRAGMENT_NOT_YET, // whole boxes, no moof among them: more bytes are needed
    FRAGMENT_FOUND,   // a moof box begins at *at
    FRAGMENT_BROKEN   // a box header that no MP4 holds (a size under 8)
};

// Walks the top-level boxes of the n bytes at p.
FragmentStart find_first_fragment(const uint8_t* p, size_t n, size_t* at);

// Writes the header's MIME type with its codecs, such as
// video/mp4; codecs="avc1.64001F,mp4a.40.2" (audio/mp4 without a video
// track), from its n bytes; its length, 0 where no track's codecs are known.
size_t fragment_content_type(const char* header, size_t n, char* out, size_t room);
