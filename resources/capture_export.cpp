#include "resources/capture_export.h"

#include "platform/platform.h"
#include "resources/blocks.h"

#include <errno.h>
#include <stdio.h>

int export_capture(const char* path, const char* theme) {
    FILE* file = file_create(path);
    if (!file) {
        perror("screenshot");
        return 1;
    }
    // A short write or a failed close (a full disk) is a failure too; the
    // half-written file is removed rather than passed off as the capture.
    errno = 0;
    size_t written = fwrite(SCREENSHOT_PNG.bytes, 1, SCREENSHOT_PNG.size, file);
    int write_error = written == SCREENSHOT_PNG.size ? 0 : errno ? errno : EIO;
    if (fclose(file) != 0 && write_error == 0) {
        write_error = errno;
    }
    if (write_error != 0) {
        // Only a regular file is ours to remove: never a device such as /dev/full.
        if (file_is_regular(path)) {
            file_remove(path);
        }
        errno = write_error;
        perror("screenshot");
        return 1;
    }
    printf("screenshot: %s (embedded demo-playing capture, theme=%s)\n", path, theme);
    return 0;
}
