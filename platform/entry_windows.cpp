// The entry function on Windows (linked with -municode): the arguments come
// as the system's wide text and are handed on as UTF-8, so that a file name
// outside the ANSI code page (Japanese, say) reaches the program whole; the
// console is told to show the UTF-8 the program writes.
#include "platform/platform.h"

#include <windows.h>

// Arguments reach the program as the command line wrote them: the runtime
// expands no wildcards ("*", "?") into file names.
extern "C" {
int _dowildcard = 0;
}

// A command line holds at most 32767 UTF-16 units, each at most three UTF-8
// bytes, and so at most 16384 arguments.
static char text[3 * 32768 + 16384];
static char* arguments[16384 + 1];

int wmain(int argc, wchar_t** wargv) {
    SetConsoleOutputCP(CP_UTF8);
    size_t used = 0;
    int count = 0;
    for (; count < argc && count < 16384; count++) {
        int n = WideCharToMultiByte(CP_UTF8, 0, wargv[count], -1, text + used,
                                    (int)(sizeof text - used), NULL, NULL);
        if (n <= 0) {
            break; // cannot happen within the limits above
        }
        arguments[count] = text + used;
        used += (size_t)n;
    }
    arguments[count] = NULL;
    return run_program(count, arguments);
}
