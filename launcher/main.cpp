// lumafox-tambourloft: serves the embedded video player page on 127.0.0.1 and
// opens it in the browser. The platform's entry function (platform/entry_*.cpp)
// calls run_program.
#include "launcher/command_line.h"
#include "launcher/join_player.h"
#include "launcher/launch_steps.h"
#include "launcher/settings.h"
#include "server/listener.h"
#include "server/resume_store.h"
#include "server/serve_loop.h"

#include <stdio.h>

// The files to play: static, as it is large and lives as long as the run.
static MediaList media_list;

int run_program(int argc, char** argv) {
    Settings settings;
    int status = parse_command_line(argc, argv, &settings, &media_list);
    if (status != CONTINUE_LAUNCH) {
        return status;
    }
    // A run from the desktop (one that ends with its page) with files joins
    // the player already running, or becomes the one later runs join.
    bool player = false;
    if (settings.exit_with_page && media_list.count > 0) {
        JoinOutcome outcome = join_or_claim(settings);
        if (outcome == JOIN_ADDED) {
            return 0;
        }
        player = outcome == JOIN_BECAME_PLAYER;
    }
    if (media_list.left_out > 0) {
        report_full_list(media_list.left_out);
    }
    // The media files' addresses hold a secret of this run, so that no web
    // page can guess them and read the files.
    // A run that ends with its page has one too: its page's alive route is
    // under the same secret.
    char token[MEDIA_TOKEN_SIZE];
    if (media_list.count > 0 || settings.exit_with_page) {
        if (!make_media_token(token)) {
            fputs("media: no random source\n", stderr);
            return 1;
        }
        settings.media_token = media_list.count > 0 ? token : nullptr;
        settings.alive_token = settings.exit_with_page ? token : nullptr;
    }

    // The socket listens before the URL is shown or opened, so the browser's
    // first request finds it. With port 0 the system picks the port, and the
    // URL must name the one it picked.
    // The default port may be taken (it is also the default of a common
    // debugger's inspector): then another one will do, and the user is told.
    int wanted = settings.port;
    net_socket listener = open_listener(settings.port, !settings.port_given);
    if (listener == NO_SOCKET) {
        return 1; // said on standard error
    }
    settings.port = net_local_port(listener);
    if (settings.port != wanted && wanted != 0) {
        report_moved_port(wanted, settings.port);
    }

    // The player's own secret for joins: not the media token, which its pages hold.
    char join_token[MEDIA_TOKEN_SIZE];
    if (player) {
        if (!make_media_token(join_token)) {
            fputs("media: no random source\n", stderr);
            return 1;
        }
        player_file_write(settings.port, join_token);
    }

    static char url[PLAYER_URL_SIZE];
    compose_player_url(settings, url, sizeof url);
    announce(settings, media_list, url);
    if (settings.open_browser) {
        open_in_browser(url);
    }
    Routes routes;
    routes.skins = settings.skins;
    bool token_routes = media_list.count > 0 || settings.exit_with_page;
    routes.media = token_routes ? &media_list : nullptr;
    routes.media_token = token_routes ? token : nullptr;
    routes.port = settings.port;
    routes.exit_with_page = settings.exit_with_page;
    routes.converter = media_list.count > 0 ? settings.converter : nullptr;
    routes.join_token = player ? join_token : nullptr;
    routes.join_list = player ? &media_list : nullptr;
    routes.player_url = url;
    set_page_waits(&routes);
    // Where each file stopped: kept only for the user's own files.
    resume_open(settings.resume && media_list.count > 0);
    serve_forever(listener, routes);
}
