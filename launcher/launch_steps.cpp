#include "launcher/launch_steps.h"

#include "platform/platform.h"
#include "resources/skin_keys.h"
#include "server/skin_images.h"

#include "media/conversion.h"
#include "server/media_file.h"
#include "server/media_subtitles.h"
#include "server/media_tracks.h"

#include "media/name_text.h"

#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>

void compose_player_url(const Settings& settings, char* url, size_t size) {
    snprintf(url, size, "http://127.0.0.1:%d/?theme=%s%s%s%s%s%s", settings.port, settings.theme,
             settings.fullscreen ? "&fullscreen" : "", settings.media_token ? "&media=" : "",
             settings.media_token ? settings.media_token : "",
             settings.alive_token ? "&alive=" : "",
             settings.alive_token ? settings.alive_token : "");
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

// A path or name as it may be written to a terminal (one use at a time).
static const char* as_shown(const char* text) {
    static char room[SHOWN_PATH_ROOM];
    shown_name(text, room, sizeof room);
    return room;
}

// Writes the "Tracks: " line of a probed file.
static void print_tracks(const Probe& probe) {
    fputs("Tracks: ", stdout);
    if (probe.count == 0) {
        printf("none found (%s)\n", container_name(probe.container));
        return;
    }
    for (size_t i = 0; i < probe.count; i++) {
        const Track& t = probe.tracks[i];
        printf("%s%s %s", i ? ", " : "", codec_name(t), kind_name(t.kind));
        if (t.kind == TRACK_VIDEO && t.width && t.height) {
            printf(" %ux%u", t.width, t.height);
        }
        if (t.language[0]) {
            printf(" (%s)", t.language);
        }
    }
    char length[32];
    if (probe.duration_ms >= 0 && duration_text(probe.duration_ms, length, sizeof length)) {
        printf(" (%s)", length);
    }
    fputs("\n", stdout);
}

// Says on standard error what no browser plays in the file, if anything, and
// the command that converts it.
static void note_unplayable(const Probe& probe, const MediaList& list, size_t entry) {
    const char* path = list.paths[entry];
    char what[128];
    if (unplayable_words(probe, what, sizeof what) == 0) {
        return;
    }
    static char advice[1024 + 8 * 1024];
    conversion_advice(probe, media_base_name(path), media_stem_shared(list, entry),
                      COMMANDS_FOR_POWERSHELL ? QUOTE_POWERSHELL : QUOTE_POSIX, advice,
                      sizeof advice);
    fprintf(stderr, "note: browsers cannot play %s in %s; to convert it, %s\n", what,
            as_shown(path), advice);
}

void announce(const Settings& settings, const MediaList& list, const char* url) {
    const char* converter = list.count > 0 ? settings.converter : nullptr;
    // The first files are probed now, for the banner and for the notes that
    // go to standard error with --quiet too.
    const Probe* probes[BANNER_ENTRIES_MOST];
    uint64_t sizes[BANNER_ENTRIES_MOST];
    FileProblem problems[BANNER_ENTRIES_MOST];
    size_t shown = list.count < BANNER_ENTRIES_MOST ? list.count : BANNER_ENTRIES_MOST;
    for (size_t i = 0; i < shown; i++) {
        sizes[i] = 0;
        probes[i] = tracks_of(list, i, &sizes[i], &problems[i]);
    }
    // The first file's subtitles, given and found beside it: those left out
    // are said on standard error now, quiet or not.
    static SubtitleSet subtitles;
    subtitles.count = 0;
    if (list.count > 0) {
        find_subtitles(list, 0, true, &subtitles);
    }
    if (!settings.quiet) {
        printf("Tambour Loft Player theme=%s geometry=%s fullscreen=%d %s\n", settings.theme,
               as_shown(settings.geometry), settings.fullscreen ? 1 : 0, url);
        if (settings.skins) {
            printf("Skins: %s (%d of %d images)\n", as_shown(settings.skins),
                   count_skin_images(settings.skins), (int)SKIN_COUNT);
        }
        for (size_t i = 0; i < shown; i++) {
            if (!probes[i]) {
                // A file that does not open, kept in the list when the run ends with its page.
                printf("Media: %s (%s)\n", as_shown(list.paths[i]),
                       media_problem_words(problems[i]));
                continue;
            }
            printf("Media: %s (%s, %" PRIu64 " bytes)\n", as_shown(list.paths[i]),
                   media_type(list.paths[i]), sizes[i]);
            print_tracks(*probes[i]);
            if (i == 0 && subtitles.count > 0) {
                fputs("Subtitles: ", stdout);
                for (size_t k = 0; k < subtitles.count; k++) {
                    printf("%s%s", k ? ", " : "", as_shown(media_base_name(subtitles.paths[k])));
                }
                fputs("\n", stdout);
            }
        }
        if (list.count > BANNER_ENTRIES_MOST) {
            printf("Media: \xE2\x80\xA6 and %zu more\n", list.count - BANNER_ENTRIES_MOST);
        }
        if (converter) {
            printf("Converter: %s\n", as_shown(converter));
        }
        fputs("(Ctrl-C to stop)\n", stdout);
    } else if (settings.media_token || settings.alive_token) {
        // The URL holds the only copy of the run's secret: without it, and
        // with no browser (or one that failed to start), nobody could reach
        // the file. So a quiet run still says it, once, on standard error.
        fprintf(stderr, "open: %s\n", url);
    }
    fflush(stdout);
    for (size_t i = 0; i < list.unconverted_count; i++) {
        fprintf(
            stderr, "note: %s: %llu files left out (install ffmpeg to play .avi and .ts files)\n",
            as_shown(list.unconverted_folders[i]), (unsigned long long)list.unconverted_counts[i]);
    }
    for (size_t i = 0; i < shown; i++) {
        if (probes[i]) {
            note_unplayable(*probes[i], list, i);
        }
    }
}

void set_page_waits(Routes* routes) {
    const char* hook = getenv("TAMBOUR_TEST_ALIVE_MS");
    long n = hook ? strtol(hook, nullptr, 10) : 0;
    if (n > 0 && n < 10000) {
        routes->page_gone_ms = n;
        routes->no_page_ms = 6 * n;
        routes->beat_ms = 3 * n / 2;
    }
}

void open_in_browser(const char* url) {
    open_url_in_browser(url);
}
