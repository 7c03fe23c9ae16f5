// Windows implementation of platform.h: Winsock 2.2, WSAPoll, the shell's start command.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0600 // WSAPoll needs Windows Vista or later
#endif
#include "platform/platform.h"

// winsock2.h must come before windows.h.
#include <winsock2.h>

#include <windows.h>

#include <bcrypt.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

static SOCKET native(net_socket s) {
    return (SOCKET)s;
}

bool net_startup() {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

// system() starts the command processor with handle inheritance on, and start
// may pass that on to the browser: a socket it inherited would keep our port
// taken after we have gone. No socket of ours is inheritable.
net_socket net_stream_socket() {
    SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, 0, NULL, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    return s == INVALID_SOCKET ? NO_SOCKET : (net_socket)s;
}

void net_hold_address(net_socket s) {
    // SO_REUSEADDR here would let a second program bind our port and take
    // connections meant for us; the exclusive form forbids exactly that.
    BOOL one = TRUE;
    setsockopt(native(s), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, (const char*)&one, sizeof one);
}

bool net_bind_loopback(net_socket s, uint16_t port) {
    sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return bind(native(s), (sockaddr*)&address, sizeof address) == 0;
}

bool net_listen(net_socket s, int backlog) {
    return listen(native(s), backlog) == 0;
}

int net_local_port(net_socket s) {
    sockaddr_in address;
    int size = sizeof address;
    if (getsockname(native(s), (sockaddr*)&address, &size) != 0) {
        return -1;
    }
    return ntohs(address.sin_port);
}

bool net_address_in_use() {
    // Ports the system has reserved (for Hyper-V, say) refuse with WSAEACCES.
    int code = WSAGetLastError();
    return code == WSAEADDRINUSE || code == WSAEACCES;
}

void net_report_error(const char* prefix) {
    // Winsock keeps its error apart from errno, so perror would name the wrong one.
    int code = WSAGetLastError();
    char text[256];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL,
                                  (DWORD)code, 0, text, sizeof text, NULL);
    while (length > 0 &&
           (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' ')) {
        length--;
    }
    if (length == 0) {
        snprintf(text, sizeof text, "Winsock error %d", code);
    } else {
        text[length] = '\0';
    }
    fprintf(stderr, "%s: %s\n", prefix, text);
}

bool net_set_nonblocking(net_socket s) {
    u_long on = 1;
    return ioctlsocket(native(s), FIONBIO, &on) == 0;
}

AcceptResult net_accept(net_socket listener, net_socket* accepted) {
    for (;;) {
        SOCKET s = accept(native(listener), NULL, NULL);
        if (s == INVALID_SOCKET) {
            int code = WSAGetLastError();
            if (code == WSAECONNRESET || code == WSAEINTR) {
                continue; // the peer gave up while it waited
            }
            return code == WSAEWOULDBLOCK ? NONE_PENDING : ACCEPT_REFUSED;
        }
        // Best effort: the opener runs before the first connection is
        // accepted, so no child can inherit this socket in any case.
        SetHandleInformation((HANDLE)s, HANDLE_FLAG_INHERIT, 0);
        u_long on = 1;
        if (ioctlsocket(s, FIONBIO, &on) != 0) {
            closesocket(s);
            continue;
        }
        *accepted = (net_socket)s;
        return ACCEPTED;
    }
}

// Maps a failed call's Winsock error to our result codes.
static long failure_result() {
    int code = WSAGetLastError();
    return code == WSAEWOULDBLOCK || code == WSAEINTR ? NET_WOULD_BLOCK : NET_FAILED;
}

long net_recv(net_socket s, char* buf, size_t len) {
    int n = recv(native(s), buf, (int)len, 0);
    return n >= 0 ? (long)n : failure_result();
}

long net_send(net_socket s, const char* buf, size_t len) {
    int n = send(native(s), buf, (int)len, 0);
    if (n > 0) {
        return (long)n;
    }
    return n == 0 ? NET_FAILED : failure_result();
}

long net_send_more(net_socket s, const char* buf, size_t len) {
    return net_send(s, buf, len);
}

long net_send_pair(net_socket s, const char* first, size_t first_len, const char* second,
                   size_t second_len) {
    WSABUF parts[2] = {{(ULONG)first_len, (CHAR*)first}, {(ULONG)second_len, (CHAR*)second}};
    DWORD sent = 0;
    if (WSASend(native(s), parts, 2, &sent, 0, NULL, NULL) != 0) {
        return failure_result();
    }
    return sent > 0 ? (long)sent : NET_FAILED;
}

long net_pending(net_socket s) {
    char byte;
    int n = recv(native(s), &byte, 1, MSG_PEEK);
    return n >= 0 ? (long)n : failure_result();
}

void net_shutdown_send(net_socket s) {
    shutdown(native(s), SD_SEND);
}

void net_close(net_socket s) {
    closesocket(native(s));
}

int net_poll(net_poll_entry* entries, size_t count, int timeout_ms) {
    WSAPOLLFD fds[NET_POLL_MOST];
    if (count > NET_POLL_MOST) {
        count = NET_POLL_MOST;
    }
    for (size_t i = 0; i < count; i++) {
        fds[i].fd = native(entries[i].socket);
        fds[i].events = (SHORT)((entries[i].want_read ? POLLRDNORM : 0) |
                                (entries[i].want_write ? POLLWRNORM : 0));
        fds[i].revents = 0;
    }
    int ready = WSAPoll(fds, (ULONG)count, timeout_ms);
    if (ready < 0) {
        return WSAGetLastError() == WSAENOBUFS ? NET_POLL_BUSY : NET_POLL_FAILED;
    }
    for (size_t i = 0; i < count; i++) {
        SHORT trouble = fds[i].revents & (POLLERR | POLLHUP | POLLNVAL);
        entries[i].readable = (fds[i].revents & POLLRDNORM) || trouble;
        entries[i].writable = (fds[i].revents & POLLWRNORM) || trouble;
    }
    return ready;
}

void pause_ms(int ms) {
    Sleep((DWORD)ms);
}

// The path in the system's wide form, in one buffer that the next call
// overwrites (the program has one thread); an empty text where it does not
// convert, which names no file.
static const wchar_t* wide(const char* path) {
    static wchar_t converted[32768];
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, converted, 32768) <= 0) {
        converted[0] = L'\0';
    }
    return converted;
}

FILE* file_create(const char* path) {
    return _wfopen(wide(path), L"wb");
}

void file_remove(const char* path) {
    _wremove(wide(path));
}

bool folder_opens(const char* path) {
    DWORD attributes = GetFileAttributesW(wide(path));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool path_exists(const char* path) {
    return GetFileAttributesW(wide(path)) != INVALID_FILE_ATTRIBUTES;
}

const bool COMMANDS_FOR_POWERSHELL = true;

const char* const PATH_SEPARATORS = "/\\";

bool folder_files(const char* path, FolderVisit visit, void* context) {
    if (!folder_opens(path)) {
        return false;
    }
    // The pattern FOLDER\*, in the system's wide form.
    static wchar_t pattern[32768];
    int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, pattern, 32760);
    if (length <= 0) {
        return false;
    }
    wcscpy(pattern + length - 1, L"\\*");
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) {
        return true; // nothing in it (a root has no "." either)
    }
    do {
        static char name[MAX_PATH * 3 + 1];
        if (!(found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) &&
            WideCharToMultiByte(CP_UTF8, 0, found.cFileName, -1, name, sizeof name, NULL, NULL) >
                0) {
            visit(name, context);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return true;
}

bool file_is_regular(const char* path) {
    DWORD attributes = GetFileAttributesW(wide(path));
    return attributes != INVALID_FILE_ATTRIBUTES &&
           !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
}

// The problem a failed call's error stands for.
static FileProblem problem_of(DWORD error) {
    if (error == ERROR_TOO_MANY_OPEN_FILES || error == ERROR_SHARING_VIOLATION) {
        return FILE_BUSY;
    }
    return error == ERROR_ACCESS_DENIED ? FILE_NO_ACCESS : FILE_MISSING;
}

opened_file file_open_regular(const char* path, uint64_t* size, FileProblem* problem) {
    FileProblem ignored;
    FileProblem* why = problem ? problem : &ignored;
    // CreateFileW says ERROR_ACCESS_DENIED of a folder too: what the path
    // names is looked at first.
    const wchar_t* name = wide(path);
    DWORD attributes = GetFileAttributesW(name);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        *why = problem_of(GetLastError());
        return NO_FILE;
    }
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) {
        *why = FILE_IRREGULAR;
        return NO_FILE;
    }
    // Not inheritable (no security attributes); a folder does not open without
    // backup semantics, and GetFileType refuses pipes and character devices.
    HANDLE f =
        CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (f == INVALID_HANDLE_VALUE) {
        *why = problem_of(GetLastError());
        return NO_FILE;
    }
    LARGE_INTEGER length;
    if (GetFileType(f) != FILE_TYPE_DISK || !GetFileSizeEx(f, &length)) {
        CloseHandle(f);
        *why = FILE_IRREGULAR;
        return NO_FILE;
    }
    *why = FILE_OPENED;
    *size = (uint64_t)length.QuadPart;
    return (opened_file)f;
}

int64_t file_modified(opened_file f) {
    FILETIME written;
    if (!GetFileTime((HANDLE)f, NULL, NULL, &written)) {
        return 0;
    }
    return (int64_t)((uint64_t)written.dwHighDateTime << 32 | written.dwLowDateTime);
}

long file_read_at(opened_file f, uint64_t offset, char* buf, size_t len) {
    OVERLAPPED at;
    memset(&at, 0, sizeof at);
    at.Offset = (DWORD)offset;
    at.OffsetHigh = (DWORD)(offset >> 32);
    DWORD n = 0;
    if (!ReadFile((HANDLE)f, buf, (DWORD)len, &n, &at)) {
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    }
    return (long)n;
}

void file_close(opened_file f) {
    CloseHandle((HANDLE)f);
}

long net_send_file(net_socket, opened_file, uint64_t, size_t) {
    return NET_UNSUPPORTED;
}

opened_file file_holding_bytes(const char*, size_t, uint64_t*) {
    return NO_FILE;
}

bool random_bytes(unsigned char* buf, size_t len) {
    return BCryptGenRandom(NULL, buf, (ULONG)len, BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

int64_t clock_ms() {
    return (int64_t)GetTickCount64();
}

void open_url_in_browser(const char* url) {
    // start takes its first quoted word as the window title, hence the empty
    // pair; the URL is quoted so that "&" inside it is no command separator.
    // The URL holds only the launcher's checked characters, never a quote.
    char command[512];
    snprintf(command, sizeof command, "start \"\" \"%s\"", url);
    system(command);
}

const char* const CONVERTER_NAME = "ffmpeg.exe";
const bool CHILDREN_CONVERT = false;

bool program_runs(const char* path) {
    size_t length = strlen(path);
    return length > 4 && _stricmp(path + length - 4, ".exe") == 0 && file_is_regular(path);
}

bool absolute_path(const char* path, char* out, size_t room) {
    static wchar_t full[32768];
    DWORD n = GetFullPathNameW(wide(path), 32768, full, NULL);
    if (n == 0 || n >= 32768) {
        return false;
    }
    int written = WideCharToMultiByte(CP_UTF8, 0, full, -1, out, (int)room, NULL, NULL);
    return written > 0;
}

// True for a folder written from a drive's root (C:\, C:/) or a share (\\host\).
static bool absolute_folder(const char* folder, size_t length) {
    bool drive = length >= 3 && folder[1] == ':' && (folder[2] == '\\' || folder[2] == '/');
    bool share = length >= 2 && folder[0] == '\\' && folder[1] == '\\';
    return drive || share;
}

bool find_program(const char* name, char* out, size_t room) {
    static char path[32768];
    static wchar_t value[32768];
    DWORD n = GetEnvironmentVariableW(L"PATH", value, 32768);
    if (n == 0 || n >= 32768 ||
        WideCharToMultiByte(CP_UTF8, 0, value, -1, path, sizeof path, NULL, NULL) <= 0) {
        return false;
    }
    for (const char* entry = path; *entry;) {
        const char* end = strchr(entry, ';');
        size_t length = end ? (size_t)(end - entry) : strlen(entry);
        if (absolute_folder(entry, length)) {
            bool slash = entry[length - 1] == '\\' || entry[length - 1] == '/';
            int written =
                snprintf(out, room, "%.*s%s%s", (int)length, entry, slash ? "" : "\\", name);
            if (written > 0 && (size_t)written < room && program_runs(out)) {
                return true;
            }
        }
        entry += length + (end ? 1 : 0);
    }
    return false;
}

// No converter is started on this system yet: a run without one.
bool child_start(const char*, const char* const*, ChildProcess*) {
    return false;
}

long child_read(net_socket, char*, size_t) {
    return NET_FAILED;
}

long child_splice(net_socket, net_socket, size_t) {
    return NET_UNSUPPORTED;
}

bool child_pipe_empty(net_socket) {
    return true;
}

void child_close_pipe(net_socket) {}

void child_end(const ChildProcess&, bool) {}

bool child_gone(const ChildProcess&) {
    return true;
}
