#include "launcher/launch_steps.h"

#include "platform/platform.h"
#include "resources/skin_keys.h"
#include "server/skin_images.h"

#include <stdio.h>

void compose_player_url(const Settings& settings, char* url, size_t size) {
    snprintf(url, size, "http://127.0.0.1:%d/?theme=%s%s", settings.port, settings.theme,
             settings.fullscreen ? "&fullscreen" : "");
}

void report_moved_port(int wanted, int bound) {
    fprintf(stderr, "port %d is in use; serving on port %d instead\n", wanted, bound);
}

void announce(const Settings& settings, const char* url) {
    if (!settings.quiet) {
        printf("Tambour Loft Player theme=%s geometry=%s fullscreen=%d %s\n", settings.theme,
               settings.geometry, settings.fullscreen ? 1 : 0, url);
        if (settings.skins) {
            printf("Skins: %s (%d of %d images)\n", settings.skins,
                   count_skin_images(settings.skins), (int)SKIN_COUNT);
        }
        fputs("(Ctrl-C to stop)\n", stdout);
    }
    fflush(stdout);
}

void open_in_browser(const char* url) {
    open_url_in_browser(url);
}
