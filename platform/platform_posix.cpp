// POSIX implementation of platform.h: BSD sockets, poll, posix_spawn.
#include "platform/platform.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

#include <sys/ioctl.h>
#include <sys/wait.h>

#if defined(__linux__)
#include <link.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/sendfile.h>
#include <sys/syscall.h>
#endif
#if defined(__APPLE__)
#include <stdlib.h> // arc4random_buf
#endif

#if defined(__APPLE__)
// macOS has no MSG_NOSIGNAL; SO_NOSIGPIPE on each connection does the same.
const int SEND_FLAGS = 0;
const char* const URL_OPENER = "open";
#else
const int SEND_FLAGS = MSG_NOSIGNAL;
const char* const URL_OPENER = "xdg-open";
#endif

bool net_startup() {
    // sendfile takes no MSG_NOSIGNAL: a peer that resets while a file is sent
    // must not end the process with SIGPIPE. The opener gets the default back.
    signal(SIGPIPE, SIG_IGN);
    return true;
}

// Every descriptor the program makes is close-on-exec from birth: the URL
// opener, and the browser it may start, must not inherit the listener or a
// connection, or the port would stay taken after the program has gone.
net_socket net_stream_socket() {
#if defined(SOCK_CLOEXEC)
    return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
#else
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd >= 0) {
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    return fd;
#endif
}

void net_hold_address(net_socket s) {
    int one = 1;
    setsockopt((int)s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
}

bool net_bind_loopback(net_socket s, uint16_t port) {
    sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return bind((int)s, (sockaddr*)&address, sizeof address) == 0;
}

bool net_listen(net_socket s, int backlog) {
    return listen((int)s, backlog) == 0;
}

int net_local_port(net_socket s) {
    sockaddr_in address;
    socklen_t size = sizeof address;
    if (getsockname((int)s, (sockaddr*)&address, &size) != 0) {
        return -1;
    }
    return ntohs(address.sin_port);
}

bool net_address_in_use() {
    return errno == EADDRINUSE;
}

void net_report_error(const char* prefix) {
    perror(prefix);
}

bool net_set_nonblocking(net_socket s) {
    int flags = fcntl((int)s, F_GETFL, 0);
    return flags >= 0 && fcntl((int)s, F_SETFL, flags | O_NONBLOCK) == 0;
}

AcceptResult net_accept(net_socket listener, net_socket* accepted) {
    for (;;) {
#if defined(SOCK_CLOEXEC)
        int fd = accept4((int)listener, NULL, NULL, SOCK_NONBLOCK | SOCK_CLOEXEC);
#else
        int fd = accept((int)listener, NULL, NULL);
        if (fd >= 0) {
            fcntl(fd, F_SETFD, FD_CLOEXEC);
            if (!net_set_nonblocking(fd)) {
                close(fd);
                continue;
            }
        }
#endif
        if (fd < 0) {
            if (errno == ECONNABORTED || errno == EINTR) {
                continue;
            }
            return errno == EAGAIN || errno == EWOULDBLOCK ? NONE_PENDING : ACCEPT_REFUSED;
        }
#if defined(__APPLE__)
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
        *accepted = fd;
        return ACCEPTED;
    }
}

// Maps a failed call's errno to our result codes.
static long failure_result() {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        return NET_WOULD_BLOCK;
    }
    return NET_FAILED;
}

long net_recv(net_socket s, char* buf, size_t len) {
    ssize_t n = recv((int)s, buf, len, 0);
    return n >= 0 ? (long)n : failure_result();
}

long net_send(net_socket s, const char* buf, size_t len) {
    ssize_t n = send((int)s, buf, len, SEND_FLAGS);
    if (n > 0) {
        return (long)n;
    }
    return n == 0 ? NET_FAILED : failure_result();
}

long net_send_more(net_socket s, const char* buf, size_t len) {
#if defined(MSG_MORE)
    ssize_t n = send((int)s, buf, len, SEND_FLAGS | MSG_MORE);
#else
    ssize_t n = send((int)s, buf, len, SEND_FLAGS);
#endif
    if (n > 0) {
        return (long)n;
    }
    return n == 0 ? NET_FAILED : failure_result();
}

long net_send_pair(net_socket s, const char* first, size_t first_len, const char* second,
                   size_t second_len) {
    iovec parts[2] = {{(void*)first, first_len}, {(void*)second, second_len}};
    msghdr message;
    memset(&message, 0, sizeof message);
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    ssize_t n = sendmsg((int)s, &message, SEND_FLAGS);
    if (n > 0) {
        return (long)n;
    }
    return n == 0 ? NET_FAILED : failure_result();
}

long net_pending(net_socket s) {
    char byte;
    ssize_t n = recv((int)s, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n >= 0 ? (long)n : failure_result();
}

void net_shutdown_send(net_socket s) {
    shutdown((int)s, SHUT_WR);
}

void net_close(net_socket s) {
    close((int)s);
}

int net_poll(net_poll_entry* entries, size_t count, int timeout_ms) {
    pollfd fds[NET_POLL_MOST];
    if (count > NET_POLL_MOST) {
        count = NET_POLL_MOST;
    }
    for (size_t i = 0; i < count; i++) {
        fds[i].fd = (int)entries[i].socket;
        fds[i].events =
            (short)((entries[i].want_read ? POLLIN : 0) | (entries[i].want_write ? POLLOUT : 0));
        fds[i].revents = 0;
    }
    int ready = poll(fds, (nfds_t)count, timeout_ms);
    if (ready < 0) {
        return errno == EINTR ? 0 : errno == ENOMEM ? NET_POLL_BUSY : NET_POLL_FAILED;
    }
    for (size_t i = 0; i < count; i++) {
        short trouble = fds[i].revents & (POLLERR | POLLHUP | POLLNVAL);
        entries[i].readable = (fds[i].revents & POLLIN) || trouble;
        entries[i].writable = (fds[i].revents & POLLOUT) || trouble;
    }
    return ready;
}

void pause_ms(int ms) {
    timespec wait = {ms / 1000, (long)(ms % 1000) * 1000000};
    nanosleep(&wait, NULL);
}

FILE* file_create(const char* path) {
    return fopen(path, "wb");
}

void file_remove(const char* path) {
    remove(path);
}

// Makes the folder (mode 0700) where it is not there; true where it is there now.
static bool made_folder(const char* path) {
    return mkdir(path, 0700) == 0 || errno == EEXIST;
}

bool state_folder(char* out, size_t room) {
    const char* state = getenv("XDG_STATE_HOME");
    const char* home = getenv("HOME");
    int n;
    if (state && state[0] == '/') {
        n = snprintf(out, room, "%s", state);
    } else if (home && home[0] == '/') {
        n = snprintf(out, room, "%s/.local", home);
        if (n > 0 && (size_t)n < room) {
            made_folder(out);
        }
        n = snprintf(out, room, "%s/.local/state", home);
    } else {
        return false;
    }
    if (n <= 0 || (size_t)n >= room || !made_folder(out)) {
        return false;
    }
    n = snprintf(out + n, room - (size_t)n, "/lumafox-tambourloft/");
    size_t length = strlen(out);
    if (n <= 0 || length + 1 >= room) {
        return false;
    }
    out[length - 1] = '\0';
    bool made = made_folder(out);
    out[length - 1] = '/';
    return made;
}

bool runtime_folder(char* out, size_t room) {
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    const char* home = getenv("HOME");
    int n;
    if (runtime && runtime[0] == '/') {
        n = snprintf(out, room, "%s/lumafox-tambourloft", runtime);
    } else if (home && home[0] == '/') {
        n = snprintf(out, room, "%s/.cache", home);
        if (n <= 0 || (size_t)n >= room || !made_folder(out)) {
            return false;
        }
        n = snprintf(out, room, "%s/.cache/lumafox-tambourloft", home);
    } else {
        return false;
    }
    if (n <= 0 || (size_t)n + 1 >= room || !made_folder(out)) {
        return false;
    }
    // A folder that was there must be ours alone, as it was made.
    struct stat info;
    if (lstat(out, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
        (info.st_mode & 077) != 0) {
        return false;
    }
    out[n] = '/';
    out[n + 1] = '\0';
    return true;
}

bool file_claim(const char* path) {
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}

static char removed_on_signal[4096];

static void remove_and_end(int signal_number) {
    if (removed_on_signal[0]) {
        unlink(removed_on_signal);
    }
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

void remove_on_signal(const char* path) {
    snprintf(removed_on_signal, sizeof removed_on_signal, "%s", path);
    static const int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
    for (int s : SIGNALS) {
        struct sigaction action;
        memset(&action, 0, sizeof action);
        action.sa_handler = remove_and_end;
        sigemptyset(&action.sa_mask);
        sigaction(s, &action, nullptr);
    }
}

int64_t own_process_id() {
    return (int64_t)getpid();
}

bool process_is_ours(int64_t pid) {
    if (pid <= 0 || pid > INT32_MAX || (kill((pid_t)pid, 0) != 0 && errno != EPERM)) {
        return false;
    }
#if defined(__linux__)
    // Its user, and its program, from its entry in /proc: a process id a
    // crashed player left may be another user's program now.
    char path[64];
    snprintf(path, sizeof path, "/proc/%lld", (long long)pid);
    struct stat info;
    if (stat(path, &info) != 0 || info.st_uid != getuid()) {
        return false;
    }
    char exe[4096];
    snprintf(path, sizeof path, "/proc/%lld/exe", (long long)pid);
    ssize_t n = readlink(path, exe, sizeof exe - 1);
    if (n <= 0) {
        return false;
    }
    exe[n] = '\0';
    const char* name = strrchr(exe, '/');
    return strstr(name ? name + 1 : exe, "lumafox-tambourloft") != nullptr;
#else
    return kill((pid_t)pid, 0) == 0;
#endif
}

bool path_is_absolute(const char* path) {
    return path[0] == '/';
}

net_socket net_connect_loopback(uint16_t port) {
    net_socket s = net_stream_socket();
    if (s == NO_SOCKET) {
        return NO_SOCKET;
    }
    sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect((int)s, (sockaddr*)&address, sizeof address) != 0) {
        close((int)s);
        return NO_SOCKET;
    }
    return s;
}

bool file_replace(const char* path, const char* bytes, size_t length) {
    char part[4096];
    if ((size_t)snprintf(part, sizeof part, "%s.part", path) >= sizeof part) {
        return false;
    }
    int fd = open(part, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return false;
    }
    bool ok = true;
    for (size_t at = 0; ok && at < length;) {
        ssize_t n = write(fd, bytes + at, length - at);
        ok = n > 0 || (n < 0 && errno == EINTR);
        at += n > 0 ? (size_t)n : 0;
    }
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(part, path) != 0) {
        unlink(part);
        return false;
    }
    return true;
}

bool folder_opens(const char* path) {
    DIR* folder = opendir(path);
    if (!folder) {
        return false;
    }
    closedir(folder);
    return true;
}

bool file_is_regular(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

bool path_exists(const char* path) {
    struct stat info;
    return stat(path, &info) == 0;
}

const bool COMMANDS_FOR_POWERSHELL = false;

const char* const PATH_SEPARATORS = "/";

#if defined(__linux__)
bool folder_files(const char* path, FolderVisit visit, void* context) {
    int folder = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return false;
    }
    static char entries[32768];
    long n;
    while ((n = syscall(SYS_getdents64, folder, entries, sizeof entries)) > 0) {
        for (long at = 0; at + 19 < n;) {
            // struct linux_dirent64: d_ino (8), d_off (8), d_reclen (2), d_type (1), d_name.
            unsigned short length;
            memcpy(&length, entries + at + 16, sizeof length);
            unsigned char type = (unsigned char)entries[at + 18];
            const char* name = entries + at + 19;
            struct stat info;
            bool regular =
                type == DT_REG || ((type == DT_LNK || type == DT_UNKNOWN) &&
                                   fstatat(folder, name, &info, 0) == 0 && S_ISREG(info.st_mode));
            if (regular) {
                visit(name, context);
            }
            if (length == 0) {
                break;
            }
            at += length;
        }
    }
    close(folder);
    return true;
}
#else
// Elsewhere through opendir, which allocates inside the C library.
bool folder_files(const char* path, FolderVisit visit, void* context) {
    DIR* folder = opendir(path);
    if (!folder) {
        return false;
    }
    while (dirent* entry = readdir(folder)) {
        struct stat info;
        if (fstatat(dirfd(folder), entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode)) {
            visit(entry->d_name, context);
        }
    }
    closedir(folder);
    return true;
}
#endif

// The problem an errno of stat or open stands for.
static FileProblem problem_of(int error) {
    if (error == EMFILE || error == ENFILE) {
        return FILE_BUSY;
    }
    return error == EACCES || error == EPERM ? FILE_NO_ACCESS : FILE_MISSING;
}

opened_file file_open_regular(const char* path, uint64_t* size, FileProblem* problem) {
    FileProblem ignored;
    FileProblem* why = problem ? problem : &ignored;
    struct stat info;
    if (stat(path, &info) != 0) {
        *why = problem_of(errno); // a folder on the way we may not search: no access
        return NO_FILE;
    }
    if (!S_ISREG(info.st_mode)) {
        *why = FILE_IRREGULAR;
        return NO_FILE;
    }
    // Non-blocking, so that a FIFO's open returns at once instead of waiting for
    // a writer; fstat then refuses it, and any device or folder as well.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *why = problem_of(errno);
        return NO_FILE;
    }
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        *why = FILE_IRREGULAR; // replaced since the look
        return NO_FILE;
    }
    *why = FILE_OPENED;
    *size = (uint64_t)info.st_size;
    return fd;
}

int64_t file_modified_seconds(opened_file f) {
    struct stat info;
    return fstat((int)f, &info) == 0 ? (int64_t)info.st_mtime : 0;
}

int64_t file_modified(opened_file f) {
    struct stat info;
    if (fstat((int)f, &info) != 0) {
        return 0;
    }
#if defined(__APPLE__)
    return (int64_t)info.st_mtimespec.tv_sec * 1000000000 + info.st_mtimespec.tv_nsec;
#else
    return (int64_t)info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec;
#endif
}

long file_read_at(opened_file f, uint64_t offset, char* buf, size_t len) {
    ssize_t n = pread((int)f, buf, len, (off_t)offset);
    return n >= 0 ? (long)n : -1;
}

void file_close(opened_file f) {
    close((int)f);
}

long net_send_file(net_socket s, opened_file f, uint64_t offset, size_t len) {
#if defined(__linux__)
    off_t at = (off_t)offset;
    ssize_t n = sendfile((int)s, (int)f, &at, len);
    if (n > 0) {
        return (long)n;
    }
    // Some file systems cannot hand their pages to a socket.
    if (n < 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        return NET_UNSUPPORTED;
    }
    return n == 0 ? NET_FAILED : failure_result(); // 0: the file ended early
#else
    (void)s, (void)f, (void)offset, (void)len;
    return NET_UNSUPPORTED;
#endif
}

#if defined(__linux__)
// Where the executable's file holds the bytes: the loaded segment that maps
// them gives their offset in the file.
struct BytesInFile {
    const char* bytes;
    uint64_t offset;
    bool found;
};

static int find_segment(dl_phdr_info* info, size_t, void* data) {
    BytesInFile* wanted = (BytesInFile*)data;
    if (info->dlpi_name && info->dlpi_name[0] != '\0') {
        return 0; // a shared library, not the executable itself
    }
    uintptr_t at = (uintptr_t)wanted->bytes;
    for (int i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        if (segment.p_type == PT_LOAD && at >= start && at < start + segment.p_filesz) {
            wanted->offset = segment.p_offset + (at - start);
            wanted->found = true;
            return 1;
        }
    }
    return 0;
}

// The executable, when it can be read and holds exactly the bytes at the
// offset its segment gives (a packed or changed file does not); NO_FILE else.
// An upgrade replaces the file by another name: this one keeps its bytes.
static opened_file executable_holding(const char* bytes, size_t size, uint64_t* offset) {
    BytesInFile wanted = {bytes, 0, false};
    dl_iterate_phdr(find_segment, &wanted);
    if (!wanted.found) {
        return NO_FILE;
    }
    int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return NO_FILE;
    }
    char piece[65536];
    for (size_t done = 0; done < size;) {
        size_t want = size - done < sizeof piece ? size - done : sizeof piece;
        ssize_t n = pread(fd, piece, want, (off_t)(wanted.offset + done));
        if (n <= 0 || memcmp(piece, bytes + done, (size_t)n) != 0) {
            close(fd);
            return NO_FILE;
        }
        done += (size_t)n;
    }
    *offset = wanted.offset;
    return fd;
}

// A sealed in-memory copy, so that nothing can change the bytes the header
// has promised.
static opened_file sealed_copy(const char* bytes, size_t size) {
    int fd = memfd_create("tambour-block", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        return NO_FILE;
    }
    size_t written = 0;
    while (written < size) {
        ssize_t n = write(fd, bytes + written, size - written);
        if (n <= 0) {
            close(fd);
            return NO_FILE;
        }
        written += (size_t)n;
    }
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    return fd;
}
#endif

opened_file file_holding_bytes(const char* bytes, size_t size, uint64_t* offset) {
#if defined(__linux__)
    opened_file file = executable_holding(bytes, size, offset);
    if (file != NO_FILE) {
        return file;
    }
    *offset = 0;
    return sealed_copy(bytes, size);
#else
    (void)bytes, (void)size, (void)offset;
    return NO_FILE;
#endif
}

bool random_bytes(unsigned char* buf, size_t len) {
#if defined(__APPLE__)
    arc4random_buf(buf, len);
    return true;
#else
    while (len > 0) {
        ssize_t n = getrandom(buf, len, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        buf += n;
        len -= (size_t)n;
    }
    return true;
#endif
}

int64_t clock_ms() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

#if !defined(__APPLE__)
// Asks the spawn to close every descriptor from 3 on in the child; false
// where this C library cannot (before glibc 2.34, musl) or refuses.
static bool close_from_in_spawn(posix_spawn_file_actions_t* files) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    return posix_spawn_file_actions_addclosefrom_np(files, 3) == 0;
#else
    (void)files;
    return false;
#endif
}

// The most descriptors marked by counting, where the system will not list them.
const int MARK_MOST = 65536;

// Marks every descriptor above 2 close-on-exec, so that no child inherits
// what our parent left open. They are listed from /proc/self/fd, read by
// getdents64 into a static buffer (opendir would allocate); where that cannot
// be read, every number up to the descriptor limit (at most MARK_MOST) is tried.
static void mark_inherited_close_on_exec() {
#if defined(__linux__)
    int folder = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        static char entries[8192];
        long n;
        while ((n = syscall(SYS_getdents64, folder, entries, sizeof entries)) > 0) {
            for (long at = 0; at < n;) {
                // struct linux_dirent64: d_ino (8), d_off (8), d_reclen (2), d_type (1), d_name.
                unsigned short length;
                memcpy(&length, entries + at + 16, sizeof length);
                const char* name = entries + at + 19;
                const char* c = name;
                int fd = 0;
                for (; *c >= '0' && *c <= '9' && fd < (1 << 24); c++) {
                    fd = fd * 10 + (*c - '0');
                }
                if (c != name && *c == '\0' && fd > 2 && fd != folder) {
                    fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
                }
                if (length == 0) {
                    break;
                }
                at += length;
            }
        }
        close(folder);
        if (n == 0) {
            return;
        }
    }
#endif
    struct rlimit limit;
    int most = MARK_MOST;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < (rlim_t)most) {
        most = (int)limit.rlim_cur;
    }
    for (int fd = 3; fd < most; fd++) {
        int flags = fcntl(fd, F_GETFD);
        if (flags >= 0) {
            fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
        }
    }
}
#endif

void open_url_in_browser(const char* url) {
    // Children we do not wait for are reaped by the system, so none is left a
    // zombie; the opener itself gets the default disposition back, since a
    // shell script with SIGCHLD ignored cannot wait for its own children.
    signal(SIGCHLD, SIG_IGN);
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t files;
    if (posix_spawnattr_init(&attributes) != 0) {
        return;
    }
    if (posix_spawn_file_actions_init(&files) != 0) {
        posix_spawnattr_destroy(&attributes);
        return;
    }
    sigset_t reset;
    sigemptyset(&reset);
    sigaddset(&reset, SIGCHLD);
    sigaddset(&reset, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &reset);
    short flags = POSIX_SPAWN_SETSIGDEF;
    // The opener, and the browser it may run in the foreground, start in a
    // session of their own: the terminal's Ctrl-C and hang-up are meant for
    // this program, and must not close the user's browser with it. The
    // display, D-Bus and the desktop session reach the opener through the
    // environment, which it keeps.
#if defined(POSIX_SPAWN_SETSID)
    flags |= POSIX_SPAWN_SETSID;
#else
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attributes, 0);
#endif
    // What the opener (or the browser it starts) prints is not ours: a failure
    // to open is not reported, and the banner stays the console's last word.
    bool ready = posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0) == 0 &&
                 posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0) == 0 &&
                 posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0) == 0;
    // Ours are close-on-exec already; this also keeps back whatever our own
    // parent left open, so the opener gets nothing beyond its three streams.
#if defined(__APPLE__)
    flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#else
    if (!close_from_in_spawn(&files)) {
        mark_inherited_close_on_exec();
    }
#endif

    // The URL is one argument of its own. Where nobody reads our standard
    // output (a run from the desktop), an opener that cannot start or that
    // fails is said in a notification, where one can be sent: the shell
    // takes the opener, the URL and the words as arguments, never as its
    // own text.
    static char words[1200];
    snprintf(words, sizeof words, "Tambour Loft Player: no browser opened; open %s", url);
    static const char NOTIFYING[] =
        "\"$1\" \"$2\" && exit 0; "
        "command -v notify-send >/dev/null 2>&1 && exec notify-send \"$3\"";
    bool seen = isatty(1);
    char* plain[] = {(char*)URL_OPENER, (char*)url, NULL};
    char* notifying[] = {(char*)"/bin/sh",
                         (char*)"-c",
                         (char*)NOTIFYING,
                         (char*)"sh",
                         (char*)URL_OPENER,
                         (char*)url,
                         words,
                         NULL};
    char** argv = seen ? plain : notifying;
    pid_t pid;
    // A spawn that fails is as silent as an opener that fails.
    if (ready && posix_spawnattr_setflags(&attributes, flags) == 0) {
        (void)posix_spawnp(&pid, argv[0], &files, &attributes, argv, environ);
    }
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
}

void set_windowless() {}

void tell_user(const char*, bool) {}

const char* const CONVERTER_NAME = "ffmpeg";
const bool CHILDREN_CONVERT = true;

bool program_runs(const char* path) {
    struct stat info;
    return path[0] != '\0' && stat(path, &info) == 0 && S_ISREG(info.st_mode) &&
           access(path, X_OK) == 0;
}

bool absolute_path(const char* path, char* out, size_t room) {
    if (path[0] == '/') {
        int n = snprintf(out, room, "%s", path);
        return n > 0 && (size_t)n < room;
    }
    static char here[4096];
    if (!getcwd(here, sizeof here)) {
        return false;
    }
    int n = snprintf(out, room, "%s/%s", here, path);
    return n > 0 && (size_t)n < room;
}

bool find_program(const char* name, char* out, size_t room) {
    const char* path = getenv("PATH");
    if (!path) {
        return false;
    }
    for (const char* entry = path; *entry;) {
        const char* end = strchr(entry, ':');
        size_t length = end ? (size_t)(end - entry) : strlen(entry);
        if (length > 0 && entry[0] == '/') {
            int n = snprintf(out, room, "%.*s/%s", (int)length, entry, name);
            if (n > 0 && (size_t)n < room && program_runs(out)) {
                return true;
            }
        }
        entry += length + (end ? 1 : 0);
    }
    return false;
}

// Makes a pipe whose both ends no child inherits, its read end non-blocking.
static bool child_pipe(int ends[2]) {
    if (pipe(ends) != 0) {
        return false;
    }
    fcntl(ends[0], F_SETFD, FD_CLOEXEC);
    fcntl(ends[1], F_SETFD, FD_CLOEXEC);
    return net_set_nonblocking(ends[0]);
}

// In the child, after fork: only async-signal-safe calls until the exec.
[[noreturn]] static void become_child(const char* program, const char* const* argv, int null,
                                      int out, int err, pid_t parent) {
    setpgid(0, 0); // Ctrl-C on the terminal is the program's to handle
#if defined(__linux__)
    // Killed with the program, even by SIGKILL; a parent gone already is caught here.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) {
        _exit(127);
    }
#else
    (void)parent;
#endif
    signal(SIGPIPE, SIG_DFL); // a broken pipe ends it at its next write
    signal(SIGCHLD, SIG_DFL);
    if (dup2(null, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
        _exit(127);
    }
#if defined(__linux__) && defined(SYS_close_range)
    if (syscall(SYS_close_range, 3U, ~0U, 0U) != 0)
#endif
    {
        const int CLOSE_MOST = 65536;
        struct rlimit limit;
        int most = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < (rlim_t)CLOSE_MOST
                       ? (int)limit.rlim_cur
                       : CLOSE_MOST;
        for (int fd = 3; fd < most; fd++) {
            close(fd);
        }
    }
    execv(program, (char* const*)argv);
    _exit(127);
}

bool child_start(const char* program, const char* const* argv, ChildProcess* child) {
    int out[2];
    int err[2];
    if (!child_pipe(out)) {
        return false;
    }
    if (!child_pipe(err)) {
        close(out[0]), close(out[1]);
        return false;
    }
    int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_t parent = getpid();
    pid_t pid = null < 0 ? -1 : fork();
    if (pid == 0) {
        become_child(program, argv, null, out[1], err[1], parent);
    }
    if (null >= 0) {
        close(null);
    }
    close(out[1]);
    close(err[1]);
    if (pid < 0) {
        close(out[0]), close(err[0]);
        return false;
    }
    setpgid(pid, pid); // as the child does, whichever runs first
    child->id = pid;
    child->out = out[0];
    child->err = err[0];
    return true;
}

long child_read(net_socket pipe, char* buf, size_t len) {
    ssize_t n = read((int)pipe, buf, len);
    if (n > 0) {
        return (long)n;
    }
    return n == 0 ? NET_CLOSED : failure_result();
}

long child_splice(net_socket pipe, net_socket s, size_t len) {
#if defined(__linux__)
    ssize_t n = splice((int)pipe, NULL, (int)s, NULL, len, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
    if (n > 0) {
        return (long)n;
    }
    if (n == 0) {
        return NET_CLOSED;
    }
    if (errno == EAGAIN || errno == EINTR) {
        return NET_WOULD_BLOCK;
    }
    return errno == EINVAL || errno == ENOSYS ? NET_UNSUPPORTED : NET_FAILED;
#else
    (void)pipe, (void)s, (void)len;
    return NET_UNSUPPORTED;
#endif
}

bool child_pipe_empty(net_socket pipe) {
    int waiting = 0;
    return ioctl((int)pipe, FIONREAD, &waiting) == 0 && waiting == 0;
}

void child_close_pipe(net_socket pipe) {
    close((int)pipe);
}

void child_end(const ChildProcess& child, bool force) {
    kill(-(pid_t)child.id, force ? SIGKILL : SIGTERM);
}

bool child_gone(const ChildProcess& child) {
    int status;
    pid_t got = waitpid((pid_t)child.id, &status, WNOHANG);
    // With SIGCHLD ignored (the opener's children), the system reaps it itself.
    return got == (pid_t)child.id || (got < 0 && errno == ECHILD);
}
