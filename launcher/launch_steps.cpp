#include "launcher/launch_steps.h"

#include "platform/platform.h"
#include "resources/skin_keys.h"
#include "server/skin_images.h"

#include "server/media_file.h"

#include <inttypes.h>
#include <stdio.h>

void compose_player_url(const Settings& settings, char* url, size_t size) {
    snprintf(url, size, "http://127.0.0.1:%d/?theme=%s%s%s%s", settings.port, settings.theme,
             settings.fullscreen ? "&fullscreen" : "", settings.media_token ? "&media=" : "",
             settings.media_token ? settings.media_token : "");
}

bool make_media_token(char* token) {
    unsigned char bytes[MEDIA_TOKEN_DIGITS / 2];
    if (!random_bytes(bytes, sizeof bytes)) {
        return false;
    }
    for (size_t i = 0; i < sizeof bytes; i++) {
        snprintf(token + 2 * i, 3, "%02x", bytes[i]);
    }
    return true;
}

void report_moved_port(int wanted, int bound) {
    fprintf(stderr, "port %d is in use; serving on port %d instead\n", wanted, bound);
}

void report_full_list(uint64_t left_out) {
    fprintf(stderr, "note: the list is full; %" PRIu64 " files left out\n", left_out);
}

void announce(const Settings& settings, const MediaList& list, const char* url) {
    if (!settings.quiet) {
        printf("Tambour Loft Player theme=%s geometry=%s fullscreen=%d %s\n", settings.theme,
               settings.geometry, settings.fullscreen ? 1 : 0, url);
        if (settings.skins) {
            printf("Skins: %s (%d of %d images)\n", settings.skins,
                   count_skin_images(settings.skins), (int)SKIN_COUNT);
        }
        for (size_t i = 0; i < list.count && i < BANNER_ENTRIES_MOST; i++) {
            uint64_t size = 0;
            opened_file file = file_open_regular(list.paths[i], &size);
            if (file != NO_FILE) {
                file_close(file);
            }
            printf("Media: %s (%s, %" PRIu64 " bytes)\n", list.paths[i], media_type(list.paths[i]),
                   size);
        }
        if (list.count > BANNER_ENTRIES_MOST) {
            printf("Media: \xE2\x80\xA6 and %zu more\n", list.count - BANNER_ENTRIES_MOST);
        }
        fputs("(Ctrl-C to stop)\n", stdout);
    } else if (settings.media_token) {
        // The URL holds the only copy of the run's secret: without it, and
        // with no browser (or one that failed to start), nobody could reach
        // the file. So a quiet run still says it, once, on standard error.
        fprintf(stderr, "open: %s\n", url);
    }
    fflush(stdout);
}

void open_in_browser(const char* url) {
    open_url_in_browser(url);
}
