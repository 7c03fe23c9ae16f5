// Windows implementation of platform.h: Winsock 2.2, WSAPoll, the shell's ShellExecuteW.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0600 // WSAPoll needs Windows Vista or later
#endif
#include "platform/platform.h"

// winsock2.h must come before windows.h.
#include <winsock2.h>

#include <windows.h>

#include <bcrypt.h>
#include <objbase.h>
#include <shellapi.h>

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

bool state_folder(char* out, size_t room) {
    wchar_t folder[MAX_PATH + 64];
    DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        return false;
    }
    wcscat(folder, L"\\Tambour Loft Player");
    if (!CreateDirectoryW(folder, NULL) && GetLastError() != ERROR_ALREADY_EXISTS) {
        return false;
    }
    wcscat(folder, L"\\");
    int length = WideCharToMultiByte(CP_UTF8, 0, folder, -1, out, (int)room, NULL, NULL);
    return length > 0;
}

bool runtime_folder(char* out, size_t room) {
    return state_folder(out, room); // the user's own, as LOCALAPPDATA is
}

bool file_claim(const char* path) {
    HANDLE file =
        CreateFileW(wide(path), GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(file);
    return true;
}

static wchar_t removed_on_signal[32768];

static BOOL WINAPI remove_and_end(DWORD) {
    if (removed_on_signal[0]) {
        DeleteFileW(removed_on_signal);
    }
    return FALSE; // and on to the default: the process ends
}

void remove_on_signal(const char* path) {
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, removed_on_signal, 32768) <=
        0) {
        removed_on_signal[0] = L'\0';
    }
    SetConsoleCtrlHandler(remove_and_end, TRUE);
}

int64_t own_process_id() {
    return (int64_t)GetCurrentProcessId();
}

bool process_is_ours(int64_t pid) {
    if (pid <= 0 || pid > 0xFFFFFFFFll) {
        return false;
    }
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, (DWORD)pid);
    if (!process) {
        return false;
    }
    DWORD code = 0;
    wchar_t image[32768];
    DWORD length = 32768;
    bool ours = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE &&
                QueryFullProcessImageNameW(process, 0, image, &length) &&
                wcsstr(image, L"lumafox-tambourloft") != NULL;
    CloseHandle(process);
    return ours;
}

bool path_is_absolute(const char* path) {
    bool drive = ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                 path[1] == ':' && (path[2] == '\\' || path[2] == '/');
    bool share = (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/');
    return drive || share;
}

net_socket net_connect_loopback(uint16_t port) {
    net_socket made = net_stream_socket();
    if (made == NO_SOCKET) {
        return NO_SOCKET;
    }
    SOCKET s = native(made);
    sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, (sockaddr*)&address, sizeof address) != 0) {
        closesocket(s);
        return NO_SOCKET;
    }
    return (net_socket)s;
}

bool file_replace(const char* path, const char* bytes, size_t length) {
    wchar_t target[32768];
    wchar_t part[32768];
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, target, 32760) <= 0) {
        return false;
    }
    wcscpy(part, target);
    wcscat(part, L".part");
    HANDLE file =
        CreateFileW(part, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    bool ok = WriteFile(file, bytes, (DWORD)length, &written, NULL) && written == length;
    ok = FlushFileBuffers(file) && ok;
    ok = CloseHandle(file) && ok;
    if (!ok || !MoveFileExW(part, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(part);
        return false;
    }
    return true;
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

int64_t file_modified_seconds(opened_file f) {
    FILETIME written;
    if (!GetFileTime((HANDLE)f, NULL, NULL, &written)) {
        return 0;
    }
    // In 100 ns units since 1601.
    uint64_t units = (uint64_t)written.dwHighDateTime << 32 | written.dwLowDateTime;
    return units > 116444736000000000ull ? (int64_t)((units - 116444736000000000ull) / 10000000)
                                         : 0;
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

static bool windowless = false;

void set_windowless() {
    windowless = true;
}

static DWORD WINAPI show_box(void* text) {
    MessageBoxW(NULL, (const wchar_t*)text, L"Tambour Loft Player",
                MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND | MB_TOPMOST);
    return 0;
}

void tell_user(const char* line, bool wait) {
    if (!windowless) {
        return;
    }
    const char* log = getenv("TAMBOUR_MESSAGE_LOG");
    if (log && log[0]) {
        FILE* file = _wfopen(wide(log), L"ab");
        if (file) {
            fprintf(file, "%s\n", line);
            fclose(file);
        }
        return;
    }
    // Each box its own text, for as long as it may stay open.
    static wchar_t texts[8][1024];
    static int next = 0;
    wchar_t* text = texts[next++ % 8];
    if (MultiByteToWideChar(CP_UTF8, 0, line, -1, text, 1024) <= 0) {
        wcscpy(text, L"Tambour Loft Player");
    }
    HANDLE thread = CreateThread(NULL, 0, show_box, text, 0, NULL);
    if (thread) {
        if (wait) {
            WaitForSingleObject(thread, INFINITE);
        }
        CloseHandle(thread);
    }
}

void open_url_in_browser(const char* url) {
    // The shell opens the URL with the user's browser and starts no console
    // (as "start" would); it wants COM ready on the thread that asks.
    static bool ready = false;
    if (!ready) {
        CoInitializeEx(NULL, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        ready = true;
    }
    wchar_t target[2048];
    bool opened = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, url, -1, target, 2048) > 0 &&
                  (INT_PTR)ShellExecuteW(NULL, L"open", target, NULL, NULL, SW_SHOWNORMAL) > 32;
    if (!opened) {
        char words[1200];
        snprintf(words, sizeof words, "Tambour Loft Player: no browser opened; open %s", url);
        tell_user(words, false);
    }
}

const char* const CONVERTER_NAME = "ffmpeg.exe";
const bool CHILDREN_CONVERT = true;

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

// A child's pipes are no sockets, and WSAPoll takes only sockets: a small
// thread for each pipe copies it into one end of a loopback connection, whose
// other end the loop polls. The thread's send blocks while the loop reads
// nothing, so the thread stops reading the pipe and the child blocks in its
// write; a closed end fails the thread's send, and it closes the pipe, which
// the child then finds broken.
struct PipeCopy {
    volatile LONG taken; // until the thread has copied what it is given
    HANDLE pipe;
    SOCKET socket; // the thread's end
};
// What each new thread is given: a few at once at most (two a converter).
static PipeCopy copies[16];

static DWORD WINAPI copy_pipe(void* given) {
    PipeCopy* slot = (PipeCopy*)given;
    PipeCopy copy = {0, slot->pipe, slot->socket};
    InterlockedExchange(&slot->taken, 0);
    char buf[16384];
    DWORD n;
    while (ReadFile(copy.pipe, buf, sizeof buf, &n, NULL) && n > 0) {
        for (DWORD sent = 0; sent < n;) {
            int m = send(copy.socket, buf + sent, (int)(n - sent), 0);
            if (m <= 0) {
                goto done;
            }
            sent += (DWORD)m;
        }
    }
done:
    shutdown(copy.socket, SD_SEND);
    closesocket(copy.socket);
    CloseHandle(copy.pipe);
    return 0;
}

// A connected pair of loopback sockets, neither inheritable; false on failure.
static bool socket_pair(SOCKET* ours, SOCKET* theirs) {
    SOCKET listener = WSASocketW(AF_INET, SOCK_STREAM, 0, NULL, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (listener == INVALID_SOCKET) {
        return false;
    }
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    bool ok = bind(listener, (sockaddr*)&address, sizeof address) == 0 &&
              listen(listener, 1) == 0 && getsockname(listener, (sockaddr*)&address, &length) == 0;
    *theirs = ok ? WSASocketW(AF_INET, SOCK_STREAM, 0, NULL, 0, WSA_FLAG_NO_HANDLE_INHERIT)
                 : INVALID_SOCKET;
    ok = ok && *theirs != INVALID_SOCKET &&
         connect(*theirs, (sockaddr*)&address, sizeof address) == 0;
    *ours = ok ? accept(listener, NULL, NULL) : INVALID_SOCKET;
    closesocket(listener);
    if (*ours == INVALID_SOCKET) {
        if (*theirs != INVALID_SOCKET) {
            closesocket(*theirs);
        }
        return false;
    }
    SetHandleInformation((HANDLE)*ours, HANDLE_FLAG_INHERIT, 0);
    return net_set_nonblocking((net_socket)*ours);
}

// Starts the copying thread of a pipe: the loop's end of it, or NO_SOCKET.
static net_socket start_copy(HANDLE pipe) {
    SOCKET ours;
    SOCKET theirs;
    PipeCopy* copy = nullptr;
    for (PipeCopy& slot : copies) {
        if (!copy && InterlockedCompareExchange(&slot.taken, 1, 0) == 0) {
            copy = &slot;
        }
    }
    if (!copy || !socket_pair(&ours, &theirs)) {
        if (copy) {
            InterlockedExchange(&copy->taken, 0);
        }
        CloseHandle(pipe);
        return NO_SOCKET;
    }
    copy->pipe = pipe;
    copy->socket = theirs;
    HANDLE thread = CreateThread(NULL, 64 << 10, copy_pipe, copy, 0, NULL);
    if (!thread) {
        InterlockedExchange(&copy->taken, 0);
        closesocket(theirs);
        closesocket(ours);
        CloseHandle(pipe);
        return NO_SOCKET;
    }
    CloseHandle(thread);
    return (net_socket)ours;
}

// Appends an argument by the C runtime's rules for reading a command line:
// quoted where it holds a blank or a quote or is empty, a quote escaped, and
// backslashes doubled where a quote follows them.
static bool append_argument(wchar_t* line, size_t room, size_t* at, const wchar_t* arg) {
    bool quoted = arg[0] == L'\0' || wcspbrk(arg, L" \t\"") != NULL;
    auto put = [&](wchar_t c) {
        if (*at + 1 >= room) {
            return false;
        }
        line[(*at)++] = c;
        line[*at] = L'\0';
        return true;
    };
    if (*at > 0 && !put(L' ')) {
        return false;
    }
    if (quoted && !put(L'"')) {
        return false;
    }
    for (const wchar_t* c = arg;; c++) {
        size_t slashes = 0;
        while (*c == L'\\') {
            slashes++, c++;
        }
        if (*c == L'\0') {
            for (size_t i = 0; i < (quoted ? 2 * slashes : slashes); i++) {
                if (!put(L'\\')) {
                    return false;
                }
            }
            break;
        }
        for (size_t i = 0; i < (*c == L'"' ? 2 * slashes + 1 : slashes); i++) {
            if (!put(L'\\')) {
                return false;
            }
        }
        if (!put(*c)) {
            return false;
        }
    }
    return !quoted || put(L'"');
}

// The job every converter is put in: it ends them all when the program ends,
// however it ends, since the system closes the job's last handle then.
static HANDLE converters_job() {
    static HANDLE job = NULL;
    if (!job) {
        job = CreateJobObjectW(NULL, NULL);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (job) {
            SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        }
    }
    return job;
}

bool child_start(const char* program, const char* const* argv, ChildProcess* child) {
    static wchar_t line[32768];
    static wchar_t arg[32768];
    static wchar_t application[32768];
    size_t at = 0;
    line[0] = L'\0';
    for (const char* const* a = argv; *a; a++) {
        if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, *a, -1, arg, 32768) <= 0 ||
            !append_argument(line, 32768, &at, arg)) {
            return false;
        }
    }
    // The program by its absolute path: CreateProcessW searches nothing,
    // least of all the current folder.
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, program, -1, application, 32768) <= 0) {
        return false;
    }
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
    HANDLE out_read, out_write, err_read, err_write;
    if (!CreatePipe(&out_read, &out_write, &inherit, 1 << 16)) {
        return false;
    }
    if (!CreatePipe(&err_read, &err_write, &inherit, 1 << 12)) {
        CloseHandle(out_read), CloseHandle(out_write);
        return false;
    }
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
    HANDLE null = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              OPEN_EXISTING, 0, NULL);
    // Only its three handles reach it, whatever else is inheritable here.
    HANDLE handles[3] = {null, out_write, err_write};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(NULL, 1, 0, &size);
    static char attribute_room[256];
    LPPROC_THREAD_ATTRIBUTE_LIST attributes = (LPPROC_THREAD_ATTRIBUTE_LIST)attribute_room;
    bool ok = null != INVALID_HANDLE_VALUE && size <= sizeof attribute_room &&
              InitializeProcThreadAttributeList(attributes, 1, 0, &size) &&
              UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                        sizeof handles, NULL, NULL);
    STARTUPINFOEXW start = {};
    start.StartupInfo.cb = sizeof start;
    start.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    start.StartupInfo.hStdInput = null;
    start.StartupInfo.hStdOutput = out_write;
    start.StartupInfo.hStdError = err_write;
    start.lpAttributeList = attributes;
    PROCESS_INFORMATION process = {};
    ok = ok && CreateProcessW(application, line, NULL, NULL, TRUE,
                              CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP |
                                  EXTENDED_STARTUPINFO_PRESENT,
                              NULL, NULL, &start.StartupInfo, &process);
    if (size <= sizeof attribute_room) {
        DeleteProcThreadAttributeList(attributes);
    }
    if (null != INVALID_HANDLE_VALUE) {
        CloseHandle(null);
    }
    CloseHandle(out_write);
    CloseHandle(err_write);
    if (!ok) {
        CloseHandle(out_read), CloseHandle(err_read);
        return false;
    }
    HANDLE job = converters_job();
    if (job && !AssignProcessToJobObject(job, process.hProcess)) {
        TerminateProcess(process.hProcess, 1); // it would outlive us
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        CloseHandle(out_read), CloseHandle(err_read);
        return false;
    }
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    child->id = (intptr_t)process.hProcess;
    child->out = start_copy(out_read);
    child->err = start_copy(err_read);
    if (child->out == NO_SOCKET || child->err == NO_SOCKET) {
        TerminateProcess(process.hProcess, 1);
        if (child->out != NO_SOCKET) {
            closesocket(native(child->out));
        }
        if (child->err != NO_SOCKET) {
            closesocket(native(child->err));
        }
        WaitForSingleObject(process.hProcess, 1000);
        CloseHandle(process.hProcess);
        return false;
    }
    return true;
}

long child_read(net_socket pipe, char* buf, size_t len) {
    return net_recv(pipe, buf, len);
}

long child_splice(net_socket, net_socket, size_t) {
    return NET_UNSUPPORTED;
}

bool child_pipe_empty(net_socket) {
    return true;
}

void child_close_pipe(net_socket pipe) {
    net_close(pipe);
}

// The system has no signal that asks a process to end: either way it ends now.
void child_end(const ChildProcess& child, bool) {
    TerminateProcess((HANDLE)child.id, 1);
}

bool child_gone(const ChildProcess& child) {
    if (WaitForSingleObject((HANDLE)child.id, 0) != WAIT_OBJECT_0) {
        return false;
    }
    CloseHandle((HANDLE)child.id);
    return true;
}
