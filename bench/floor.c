/* A floor for the benchmarks: the least a server can do to answer as ours
 * does. One poll loop over non-blocking sockets; each connection is read
 * once, answered with the capture when the request names "screenshot.png",
 * the image when it names ".jpg" and the page otherwise, and closed at once:
 * no parsing, no deadlines, no lingering. Three ways of sending the bytes:
 *   floor copy     writev of header and body from memory
 *   floor memfd    sendfile from a sealed memfd, the header with MSG_MORE
 *   floor file     sendfile from the body's own file (in the page cache
 *                  after the first answer), the header with MSG_MORE
 *   floor once     like copy, but exits after the first answer (start-up)
 * Usage: floor MODE PAGE_FILE CAPTURE_FILE [IMAGE_FILE]; prints "port N" on
 * stdout. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#define SLOTS 1024

struct answer {
    char header[160];
    size_t header_length;
    char *body;
    size_t length;
    int memfd;
    int file; /* the body's own file, kept open */
};

struct slot {
    int fd;
    int state; /* 0 free, 1 reading, 2 sending */
    struct answer *answer;
    size_t sent; /* header and body together */
};

static struct answer answers[3];
static struct slot slots[SLOTS];
static int zero_copy; /* 0 copy, 1 memfd, 2 file */

static void load(struct answer *a, const char *path, const char *type) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0) {
        perror(path);
        exit(1);
    }
    a->length = (size_t)info.st_size;
    a->body = malloc(a->length);
    if (pread(fd, a->body, a->length, 0) != (ssize_t)a->length) {
        perror(path);
        exit(1);
    }
    a->file = fd;
    a->header_length = (size_t)snprintf(a->header, sizeof a->header,
        "HTTP/1.1 200 OK\r\nContent-Type: %s\r\nContent-Length: %zu\r\nConnection: close\r\n\r\n",
        type, a->length);
    a->memfd = memfd_create("floor", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (write(a->memfd, a->body, a->length) != (ssize_t)a->length) {
        perror("memfd");
        exit(1);
    }
    fcntl(a->memfd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
}

/* Sends what the socket takes; 1 when the answer is all sent, -1 on failure. */
static int send_some(struct slot *s) {
    struct answer *a = s->answer;
    size_t total = a->header_length + a->length;
    while (s->sent < total) {
        ssize_t n;
        if (zero_copy && s->sent >= a->header_length) {
            off_t at = (off_t)(s->sent - a->header_length);
            n = sendfile(s->fd, zero_copy == 2 ? a->file : a->memfd, &at, total - s->sent);
        } else if (zero_copy) {
            n = send(s->fd, a->header + s->sent, a->header_length - s->sent, MSG_MORE | MSG_NOSIGNAL);
        } else {
            struct iovec parts[2];
            int count = 0;
            if (s->sent < a->header_length) {
                parts[count].iov_base = a->header + s->sent;
                parts[count++].iov_len = a->header_length - s->sent;
            }
            size_t body_at = s->sent > a->header_length ? s->sent - a->header_length : 0;
            parts[count].iov_base = a->body + body_at;
            parts[count++].iov_len = a->length - body_at;
            struct msghdr message = {.msg_iov = parts, .msg_iovlen = (size_t)count};
            n = sendmsg(s->fd, &message, MSG_NOSIGNAL);
        }
        if (n <= 0) {
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
        }
        s->sent += (size_t)n;
    }
    return 1;
}

static void finish(struct slot *s) {
    close(s->fd);
    s->state = 0;
}

int main(int argc, char **argv) {
    if (argc != 4 && argc != 5) {
        fputs("usage: floor copy|memfd|file|once PAGE_FILE CAPTURE_FILE [IMAGE_FILE]\n", stderr);
        return 2;
    }
    /* sendfile takes no MSG_NOSIGNAL: a client that closes mid-answer (wrk
     * at the end of every run) would end the floor with SIGPIPE. */
    signal(SIGPIPE, SIG_IGN);
    zero_copy = strcmp(argv[1], "memfd") == 0 ? 1 : strcmp(argv[1], "file") == 0 ? 2 : 0;
    int once = strcmp(argv[1], "once") == 0;
    load(&answers[0], argv[2], "text/html; charset=utf-8");
    load(&answers[1], argv[3], "image/png");
    load(&answers[2], argc == 5 ? argv[4] : argv[3], "image/jpeg");

    int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    struct sockaddr_in address = {.sin_family = AF_INET, .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
    socklen_t size = sizeof address;
    if (bind(listener, (struct sockaddr *)&address, sizeof address) != 0 || listen(listener, 511) != 0 ||
        getsockname(listener, (struct sockaddr *)&address, &size) != 0) {
        perror("bind/listen");
        return 1;
    }
    printf("port %d\n", ntohs(address.sin_port));
    fflush(stdout);

    static struct pollfd fds[SLOTS + 1];
    static struct slot *owner[SLOTS + 1];
    char request[2048];
    for (;;) {
        nfds_t count = 0;
        fds[count].fd = listener;
        fds[count].events = POLLIN;
        owner[count++] = NULL;
        for (int i = 0; i < SLOTS; i++) {
            if (slots[i].state) {
                fds[count].fd = slots[i].fd;
                fds[count].events = slots[i].state == 1 ? POLLIN : POLLOUT;
                owner[count++] = &slots[i];
            }
        }
        if (poll(fds, count, -1) < 0) {
            continue;
        }
        for (nfds_t i = 1; i < count; i++) {
            struct slot *s = owner[i];
            if (!fds[i].revents) {
                continue;
            }
            if (s->state == 1) {
                ssize_t n = recv(s->fd, request, sizeof request - 1, 0);
                if (n <= 0) {
                    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                        finish(s);
                    }
                    continue;
                }
                request[n] = 0;
                s->answer = &answers[strstr(request, "screenshot.png") ? 1 : strstr(request, ".jpg") ? 2 : 0];
                s->sent = 0;
                s->state = 2;
            }
            int done = send_some(s);
            if (done != 0) {
                finish(s);
                if (once && done > 0) {
                    return 0;
                }
            }
        }
        if (fds[0].revents) {
            for (int i = 0; i < SLOTS; i++) {
                if (slots[i].state) {
                    continue;
                }
                int fd = accept4(listener, NULL, NULL, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0) {
                    break;
                }
                slots[i].fd = fd;
                slots[i].state = 1;
            }
        }
    }
}
