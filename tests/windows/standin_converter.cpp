// A stand-in for the converter under wine, where there is no Windows ffmpeg:
// it writes the file TAMBOUR_STANDIN_OUTPUT names (a fragmented MP4 made by
// the real ffmpeg) to its standard output, 16 KiB every 20 ms, and exits 0;
// without the file it says so on its standard error and exits 1. Its
// arguments, the converter's, are passed over.
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

int main(void) {
    const char* name = getenv("TAMBOUR_STANDIN_OUTPUT");
    FILE* in = name ? fopen(name, "rb") : NULL;
    if (!in) {
        fputs("stand-in: no output file to write\n", stderr);
        return 1;
    }
    _setmode(_fileno(stdout), _O_BINARY);
    static char piece[16384];
    size_t n;
    while ((n = fread(piece, 1, sizeof piece, in)) > 0) {
        if (fwrite(piece, 1, n, stdout) != n || fflush(stdout) != 0) {
            return 2; // the pipe is broken: the reader has gone
        }
        Sleep(20);
    }
    return 0;
}
