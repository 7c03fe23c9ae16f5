// The Player URL.
#include "launcher/launch_steps.h"

#include <gtest/gtest.h>

// Composes the Player's address from theme, port and fullscreen flag and compares it whole, then
// checks what a short buffer leaves of it.
TEST(PlayerUrl, FromSettings) {
    const struct {
        const char* theme;
        bool fullscreen;
        int port;
        const char* url;
    } cases[] = {
        {"github-dark", false, 9229, "http://127.0.0.1:9229/?theme=github-dark"},
        {"nord", true, 80, "http://127.0.0.1:80/?theme=nord&fullscreen"},
        {"nord solarized-dark", false, 65535, "http://127.0.0.1:65535/?theme=nord solarized-dark"},
    };
    for (const auto& c : cases) {
        Settings s;
        s.theme = c.theme;
        s.fullscreen = c.fullscreen;
        s.port = c.port;
        char url[PLAYER_URL_SIZE];
        compose_player_url(s, url, sizeof url);
        EXPECT_STREQ(url, c.url);
    }
}

// A 20-byte buffer holds 19 characters and the terminator, so the default port 9229 is cut to
// "92".
TEST(PlayerUrl, CutSilentlyAtTheBuffer) {
    Settings s;
    char url[20];
    compose_player_url(s, url, sizeof url);
    EXPECT_STREQ(url, "http://127.0.0.1:92");
}
