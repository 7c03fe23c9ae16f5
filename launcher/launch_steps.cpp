#include "launcher/launch_steps.h"

#include "platform/platform.h"

#include <stdio.h>

void compose_player_url(const Settings& settings, char* url, size_t size) {
    snprintf(url, size, "http://127.0.0.1:%d/?theme=%s%s", settings.port, settings.theme,
             settings.fullscreen ? "&fullscreen" : "");
}

void announce(const Settings& settings, const char* url) {
    if (!settings.quiet) {
        printf("Tambour Loft Player theme=%s geometry=%s fullscreen=%d %s\n(Ctrl-C to stop)\n",
               settings.theme, settings.geometry, settings.fullscreen ? 1 : 0, url);
    }
    fflush(stdout);
}

void open_in_browser(const char* url) {
    open_url_in_browser(url);
}
