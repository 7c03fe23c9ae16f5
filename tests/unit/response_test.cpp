// How a request picks its answer, and the header text.
#include "server/request.h"
#include "server/response.h"

#include <gtest/gtest.h>

#include <string>

// The whole request text is searched, not just the path, so the name in a query, in a Referer line
// or standing alone picks the capture. The match is exact: upper case or a missing last letter
// falls back to the page, as does an empty request. Answers are compared by address.
TEST(ChooseResponse, CaptureWhenTheTextNamesIt) {
    const struct {
        const char* request;
        const Response* answer;
    } cases[] = {
        {"GET /?theme=github-dark HTTP/1.1\r\n\r\n", &PAGE_RESPONSE},
        {"GET /screenshot.png HTTP/1.1\r\n\r\n", &CAPTURE_RESPONSE},
        {"GET /old/screenshot.png.bak HTTP/1.1\r\n\r\n", &CAPTURE_RESPONSE},
        {"GET /?x=screenshot.png HTTP/1.1\r\n\r\n", &CAPTURE_RESPONSE},
        {"GET /favicon.ico HTTP/1.1\r\nReferer: http://127.0.0.1/screenshot.png\r\n\r\n",
         &CAPTURE_RESPONSE},
        {"GET /SCREENSHOT.PNG HTTP/1.1\r\n\r\n", &PAGE_RESPONSE},
        {"GET /screenshot.pn HTTP/1.1\r\n\r\n", &PAGE_RESPONSE},
        {"GET /skins/clay_roof_tiles.jpg HTTP/1.1\r\n\r\n", &PAGE_RESPONSE},
        {"screenshot.png", &CAPTURE_RESPONSE},
        {"", &PAGE_RESPONSE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(choose_response(c.request), c.answer) << c.request;
    }
}

TEST(ChooseResponse, ZeroByteEndsTheText) {
    // The array still holds the name after the zero, but the text handed over ends at "GET /", so
    // the page is expected.
    const char request[] = "GET /\0screenshot.png";
    EXPECT_EQ(choose_response(request), &PAGE_RESPONSE);
}

TEST(FormatHeader, ExactText) {
    char header[HEADER_SIZE];
    for (const Response* r : {&PAGE_RESPONSE, &CAPTURE_RESPONSE}) {
        std::string expected = "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(r->content_type) +
                               "\r\nContent-Length: " + std::to_string(r->body->size) +
                               "\r\nConnection: close\r\n\r\n";
        // The returned length leaves out the closing zero byte.
        size_t length = format_header(r, header, sizeof header);
        EXPECT_EQ(std::string(header, length), expected);
    }
}

// Ten bytes hold nine characters and the closing zero. Returning the full, uncut length instead
// would make a caller that sends that many bytes read past its buffer.
TEST(FormatHeader, LengthOfACutHeaderIsWhatTheBufferHolds) {
    char header[10];
    EXPECT_EQ(format_header(&PAGE_RESPONSE, header, sizeof header), 9u);
    EXPECT_STREQ(header, "HTTP/1.1 ");
}
