// The entry function on Windows (linked with -municode): the arguments come
// as the system's wide text and are handed on as UTF-8, so that a file name
// outside the ANSI code page (Japanese, say) reaches the program whole; the
// console is told to show the UTF-8 the program writes.
//
// Built with TAMBOUR_WINDOWLESS, it is the program without a console: it
// always ends with its page (--exit-with-page comes first, as no App Paths
// entry can give it), and where it cannot start it shows the last line it
// wrote on standard error in a message box.
#include "platform/platform.h"

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>

#if defined(TAMBOUR_WINDOWLESS)
static const bool WINDOWLESS_ENTRY = true;
#else
static const bool WINDOWLESS_ENTRY = false;
#endif

// Arguments reach the program as the command line wrote them: the runtime
// expands no wildcards ("*", "?") into file names.
extern "C" {
int _dowildcard = 0;
}

// A command line holds at most 32767 UTF-16 units, each at most three UTF-8
// bytes, and so at most 16384 arguments.
static char text[3 * 32768 + 16384];
static char* arguments[16384 + 2];

// Standard error, where nobody sees it: a pipe a thread of its own reads,
// keeping the last line that is not empty.
static HANDLE errors_read = NULL;
static HANDLE errors_reader = NULL;
static char last_line[1024];

static DWORD WINAPI read_errors(void*) {
    char piece[512];
    char line[sizeof last_line];
    size_t length = 0;
    DWORD got = 0;
    while (ReadFile(errors_read, piece, sizeof piece, &got, NULL) && got > 0) {
        for (DWORD i = 0; i < got; i++) {
            char c = piece[i];
            if (c == '\n' || c == '\r') {
                if (length > 0) {
                    memcpy(last_line, line, length);
                    last_line[length] = '\0';
                }
                length = 0;
            } else if (length < sizeof line - 1) {
                line[length++] = c;
            }
        }
    }
    return 0;
}

static void catch_errors() {
    HANDLE write_end = NULL;
    if (!CreatePipe(&errors_read, &write_end, NULL, 0)) {
        return;
    }
    int fd = _open_osfhandle((intptr_t)write_end, _O_WRONLY | _O_BINARY);
    if (fd < 0 || (_fileno(stderr) < 0 && !freopen("NUL", "w", stderr)) ||
        _dup2(fd, _fileno(stderr)) != 0) {
        return;
    }
    _close(fd);
    setvbuf(stderr, NULL, _IONBF, 0);
    errors_reader = CreateThread(NULL, 0, read_errors, NULL, 0, NULL);
}

// The last line written on standard error, once all of it is read.
static const char* caught_line() {
    fflush(stderr);
    _close(_fileno(stderr));
    if (errors_reader) {
        WaitForSingleObject(errors_reader, 2000);
    }
    return last_line[0] ? last_line : "the Tambour Loft Player could not start";
}

int wmain(int argc, wchar_t** wargv) {
    SetConsoleOutputCP(CP_UTF8);
    size_t used = 0;
    int count = 0;
    for (int i = 0; i < argc && count < 16384; i++) {
        int n = WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, text + used,
                                    (int)(sizeof text - used), NULL, NULL);
        if (n <= 0) {
            break; // cannot happen within the limits above
        }
        arguments[count++] = text + used;
        used += (size_t)n;
        if (i == 0 && WINDOWLESS_ENTRY) {
            arguments[count++] = (char*)"--exit-with-page";
        }
    }
    arguments[count] = NULL;
    if (WINDOWLESS_ENTRY) {
        set_windowless();
        catch_errors();
    }
    int status = run_program(count, arguments);
    if (WINDOWLESS_ENTRY && status != 0) {
        tell_user(caught_line(), true);
    }
    return status;
}
