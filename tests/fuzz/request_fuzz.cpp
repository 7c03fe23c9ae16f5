// The whole request reader: how the bytes of one receive pick an answer, the
// header written for it, and whether the peer may still send; and a media
// request's head, its Host and its range, for files of several sizes. Any
// bytes, up to and past the receive size.
#include "media/natural_order.h"
#include "resources/skin_keys.h"
#include "server/json_text.h"
#include "server/request.h"
#include "server/request_head.h"
#include "server/response.h"
#include "server/skin_images.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// The serve loop's receive: at most this many bytes, then a zero byte.
const size_t RECEIVED_MOST = 2047;

static void check(bool ok) {
    if (!ok) {
        abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t received = size < RECEIVED_MOST ? size : RECEIVED_MOST;
    // Exactly as large as what is read, so any read past the zero byte is seen.
    char* text = (char*)malloc(received + 1);
    memcpy(text, data, received);
    text[received] = '\0';
    size_t length = strlen(text); // the text ends at its first zero byte

    const Response* chosen = choose_response(text);
    bool named = memmem(text, length, "screenshot.png", 14) != nullptr;
    check(chosen == (named ? &CAPTURE_RESPONSE : &PAGE_RESPONSE));

    char header[HEADER_SIZE];
    size_t header_length = format_header(chosen, header, sizeof header);
    check(header_length > 0 && header_length < sizeof header && header[header_length] == '\0');
    check(memcmp(header + header_length - 4, "\r\n\r\n", 4) == 0);

    // Whether the server may close at once after the answer: over the raw
    // bytes, zero bytes and all, never past them.
    if (request_ends_without_body(text, received)) {
        check(received >= 4 && memcmp(text + received - 4, "\r\n\r\n", 4) == 0);
    }

    int skin = requested_skin(text);
    if (skin != NO_SKIN) {
        // A whole first line whose path names exactly one listed image.
        check(skin >= 0 && (size_t)skin < SKIN_COUNT);
        check(strstr(text, "\r\n") != nullptr);
        RequestTarget target;
        check(read_target(text, length, &target));
        char path[128];
        size_t path_length = (size_t)snprintf(path, sizeof path, "/skins/%s.jpg", SKIN_KEYS[skin]);
        check(target.path_length == path_length && memcmp(target.path, path, path_length) == 0);
        check(target.path > text && target.path + path_length < text + length);
        char answer[HEADER_SIZE];
        for (int r = BAD_HEAD; r <= HEAD_TOO_LONG; r++) {
            size_t answer_length =
                format_skin_refusal((Refusal)r, SKIN_KEYS[skin], answer, sizeof answer);
            check(answer_length > 0 && answer_length < sizeof answer);
        }
        check(format_image_header(IMAGE_LIMIT, answer, sizeof answer) < sizeof answer);
    }
    // The media route: the first line names the one token, and the head,
    // read over the raw bytes, gives a part that lies inside the file.
    const char token[] = "0123456789abcdef0123456789abcdef";
    if (requested_media(text, token)) {
        check(strstr(text, token) != nullptr && strstr(text, "\r\n") != nullptr);
    }
    size_t head = head_length((const char*)data, size);
    check(head <= size);
    if (head > 0) {
        // The head ends with an empty line, by CR LF or by a bare LF.
        check(head >= 2 && data[head - 1] == '\n' &&
              (data[head - 2] == '\n' ||
               (head >= 3 && data[head - 2] == '\r' && data[head - 3] == '\n')));
        MediaHead request = read_media_head((const char*)data, head, 9229);
        const uint64_t sizes[] = {0, 1, 2, 1000, (uint64_t)1 << 40, UINT64_MAX};
        for (uint64_t file_size : sizes) {
            MediaPart part = media_part(request, file_size);
            if (part.status == MEDIA_WHOLE) {
                check(part.first == 0 && part.length == file_size);
            } else if (part.status == MEDIA_PART) {
                check(part.length > 0 && part.first < file_size &&
                      part.length <= file_size - part.first);
            }
            char media_header[HEADER_SIZE];
            size_t n = format_media_header(part, file_size, "application/octet-stream",
                                           media_header, sizeof media_header);
            check(n > 0 && n < sizeof media_header);
            check(memcmp(media_header + n - 4, "\r\n\r\n", 4) == 0);
        }
        for (int r = BAD_HEAD; r <= HEAD_TOO_LONG; r++) {
            char refusal[HEADER_SIZE];
            size_t n = format_media_refusal((Refusal)r, request.head_only, refusal, sizeof refusal);
            check(n > 0 && n < sizeof refusal);
        }
    }
    // A file name from the bytes, as the list writes it: always a whole JSON
    // string, with no raw control byte inside; and the order of two names,
    // the same both ways round.
    static char json[2 + RECEIVED_MOST * JSON_BYTES_PER_BYTE];
    size_t json_length = json_string(text, json, sizeof json);
    check(json_length >= 2 && json[0] == '"' && json[json_length - 1] == '"');
    for (size_t i = 1; i + 1 < json_length; i++) {
        unsigned char c = (unsigned char)json[i];
        check(c >= 0x20 && c != 0x7F && (c != '"' || json[i - 1] == '\\'));
    }
    char* half = text + length / 2;
    char first[RECEIVED_MOST + 1];
    memcpy(first, text, (size_t)(half - text));
    first[half - text] = '\0';
    int order = natural_compare(first, half);
    int reverse = natural_compare(half, first);
    check((order > 0) == (reverse < 0) && (order == 0) == (reverse == 0));
    check((order == 0) == (strcmp(first, half) == 0));
    free(text);
    return 0;
}
