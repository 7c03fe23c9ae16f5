// File names as JSON strings.
#include "server/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string json(const std::string& text, size_t room = 4096) {
    std::string out(room, '\0');
    size_t length = json_string(text.c_str(), &out[0], room);
    return out.substr(0, length);
}

TEST(JsonString, EscapesWhatJsonMustAndReplacesWhatIsNotUtf8) {
    const struct {
        std::string text;
        std::string json;
    } cases[] = {
        {"clip.mp4", "\"clip.mp4\""},
        {"", "\"\""},
        {"say \"hi\".mp4", "\"say \\\"hi\\\".mp4\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"new\nline", "\"new\\u000aline\""},
        {"a\tb", "\"a\\u0009b\""},
        {"\x01", "\"\\u0001\""},
        {"\x7f", "\"\\u007f\""},
        {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xac",
         "\"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xac\""},
        {"bad\xff", "\"bad\xef\xbf\xbd\""},                           // no UTF-8 lead byte
        {"\xc3", "\"\xef\xbf\xbd\""},                                 // cut short at the end
        {"\xc3(", "\"\xef\xbf\xbd(\""},                               // cut short by another byte
        {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},                 // an overlong "/"
        {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""}, // a surrogate
        {"\xf4\x90\x80\x80",
         "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""}, // past U+10FFFF
        {"</script>", "\"</script>\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json(c.text), c.json) << c.text;
    }
}

TEST(JsonString, EveryControlByteIsEscaped) {
    // 0x01-0x1F and 0x7F, each alone and between letters (a name holds no 0x00).
    for (int b = 1; b < 0x80; b++) {
        if (b >= 0x20 && b != 0x7F) {
            continue;
        }
        char escaped[8];
        snprintf(escaped, sizeof escaped, "\\u%04x", b);
        std::string byte(1, (char)b);
        EXPECT_EQ(json(byte), "\"" + std::string(escaped) + "\"") << b;
        EXPECT_EQ(json("a" + byte + "b"), "\"a" + std::string(escaped) + "b\"") << b;
    }
}

TEST(JsonString, TheLongestNameOfEscapesFitsItsBound) {
    std::string name(255, '\x01');
    std::string out = json(name, 2 + 255 * JSON_BYTES_PER_BYTE);
    ASSERT_EQ(out.size(), 2 + 255 * 6u);
    EXPECT_EQ(out.substr(0, 7), "\"\\u0001");
    // One byte less of room: nothing, rather than a string cut short.
    EXPECT_EQ(json(name, 2 + 255 * JSON_BYTES_PER_BYTE - 1), "");
}

} // namespace
