#include "launcher/join_player.h"

#include "platform/platform.h"
#include "server/join_route.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

char player_path[4096];

// How long a run that found the file taken waits for its contents (the
// player that made it writes them once it listens), and how often it looks.
const int CONTENTS_WAIT_MS = 2000;
const int CONTENTS_LOOK_MS = 50;
// How long a join waits for the player's answer.
const int ANSWER_WAIT_MS = 5000;

struct Player {
    int port;
    int64_t pid;
    char token[33];
};

// The file's contents, "PORT PID TOKEN\n"; false while it holds nothing whole.
bool read_player(Player* player) {
    uint64_t size = 0;
    opened_file file = file_open_regular(player_path, &size);
    if (file == NO_FILE) {
        return false;
    }
    char text[128];
    long n = size < sizeof text ? file_read_at(file, 0, text, (size_t)size) : -1;
    file_close(file);
    if (n <= 0) {
        return false;
    }
    text[n] = '\0';
    long long pid = 0;
    char end = 0;
    int fields = sscanf(text, "%d %lld %32[0-9a-f]%c", &player->port, &pid, player->token, &end);
    player->pid = pid;
    return fields == 4 && end == '\n' && strlen(player->token) == 32 && player->port > 0 &&
           player->port < 65536;
}

// The paths the run was given, made absolute, each ended by a NUL, at most
// JOIN_BODY_MOST at once: from the argument at *next on (the --media file
// is argument -1), which it moves past those written. Its length.
size_t paths_body(const Settings& settings, int* next, char* body) {
    size_t at = 0;
    for (; *next < settings.operand_count; ++*next) {
        const char* given = *next < 0 ? settings.media : settings.operands[*next];
        if (!given) {
            continue;
        }
        char path[4096];
        if (!absolute_path(given, path, sizeof path)) {
            continue; // too long to tell: not played, as it would not open here either
        }
        size_t length = strlen(path) + 1;
        if (length > JOIN_BODY_MOST - at) {
            break;
        }
        memcpy(body + at, path, length);
        at += length;
    }
    return at;
}

// Sends one join; the count of entries the player added, or -1 where it did not take it.
long send_join(const Player& player, const char* body, size_t length) {
    net_socket s = net_startup() ? net_connect_loopback((uint16_t)player.port) : NO_SOCKET;
    if (s == NO_SOCKET) {
        return -1;
    }
    char head[256];
    int head_length = snprintf(head, sizeof head,
                               "POST /join/%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n"
                               "Content-Length: %zu\r\nConnection: close\r\n\r\n",
                               player.token, player.port, length);
    bool sent = true;
    for (size_t at = 0; sent && at < (size_t)head_length;) {
        long n = net_send(s, head + at, (size_t)head_length - at);
        sent = n > 0;
        at += n > 0 ? (size_t)n : 0;
    }
    for (size_t at = 0; sent && at < length;) {
        long n = net_send(s, body + at, length - at);
        sent = n > 0;
        at += n > 0 ? (size_t)n : 0;
    }
    char answer[512];
    size_t got = 0;
    int64_t until = clock_ms() + ANSWER_WAIT_MS;
    while (sent && got < sizeof answer - 1 && clock_ms() < until) {
        net_poll_entry entry = {s, true, false, false, false};
        int wait = (int)(until - clock_ms());
        if (net_poll(&entry, 1, wait > 0 ? wait : 0) <= 0) {
            break;
        }
        long n = net_recv(s, answer + got, sizeof answer - 1 - got);
        if (n <= 0) {
            break;
        }
        got += (size_t)n;
    }
    net_close(s);
    answer[got] = '\0';
    const char* text = strstr(answer, "\r\n\r\n");
    unsigned long added = 0;
    if (strncmp(answer, "HTTP/1.1 200 ", 13) != 0 || !text ||
        sscanf(text + 4, "added %lu", &added) != 1) {
        return -1;
    }
    return (long)added;
}

// Sends every path to the player; the entries added, or -1 where it took
// none of them. Where no path could be told at all, nothing is sent: none added.
long join(const Settings& settings, const Player& player) {
    static char body[JOIN_BODY_MOST];
    long added = 0;
    bool sent = false;
    for (int next = -1; next < settings.operand_count;) {
        int from = next;
        size_t length = paths_body(settings, &next, body);
        if (length == 0) {
            next = next == from ? next + 1 : next; // a path longer than a body: passed over
            continue;
        }
        long n = send_join(player, body, length);
        if (n < 0) {
            return sent ? added : -1;
        }
        added += n;
        sent = true;
    }
    return added;
}

void remove_player_file() {
    file_remove(player_path);
}

} // namespace

JoinOutcome join_or_claim(const Settings& settings) {
    char folder[4000];
    if (!runtime_folder(folder, sizeof folder)) {
        return JOIN_ALONE;
    }
    snprintf(player_path, sizeof player_path, "%splayer", folder);
    // A file left by a player that is gone is replaced: at most twice.
    for (int tries = 0; tries < 3; tries++) {
        if (file_claim(player_path)) {
            atexit(remove_player_file);
            remove_on_signal(player_path);
            return JOIN_BECAME_PLAYER;
        }
        Player player;
        bool whole = read_player(&player);
        for (int waited = 0; !whole && waited < CONTENTS_WAIT_MS; waited += CONTENTS_LOOK_MS) {
            pause_ms(CONTENTS_LOOK_MS);
            whole = read_player(&player);
        }
        // The process is looked at before any path is sent: after a crash,
        // another user's program may hold the port.
        long added = whole && process_is_ours(player.pid) ? join(settings, player) : -1;
        if (added >= 0) {
            printf("added %ld files to the running player on port %d\n", added, player.port);
            return JOIN_ADDED;
        }
        file_remove(player_path);
    }
    return JOIN_ALONE;
}

void player_file_write(int port, const char* join_token) {
    char text[128];
    int n =
        snprintf(text, sizeof text, "%d %lld %s\n", port, (long long)own_process_id(), join_token);
    file_replace(player_path, text, (size_t)n);
}
