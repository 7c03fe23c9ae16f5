// Preloaded into a release build of the program by system_refusals.test.mjs:
// system calls that refuse as some systems do, so that the program's own
// answer to each refusal can be seen. What each refuses is named by the
// test's environment; without it, each call is passed on.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

// The errno named by TAMBOUR_REFUSE_SENDFILE, or 0 for none.
static int sendfile_refusal(void) {
    static const struct {
        const char* name;
        int value;
    } ERRNOS[] = {{"EINVAL", EINVAL}, {"ENOSYS", ENOSYS}, {"EOPNOTSUPP", EOPNOTSUPP}, {"EIO", EIO}};
    const char* name = getenv("TAMBOUR_REFUSE_SENDFILE");
    for (size_t i = 0; name && i < sizeof ERRNOS / sizeof ERRNOS[0]; i++) {
        if (strcmp(name, ERRNOS[i].name) == 0) {
            return ERRNOS[i].value;
        }
    }
    return 0;
}

typedef ssize_t (*sendfile_call)(int, int, off_t*, size_t);

static ssize_t refuse_or_pass(const char* real, int out, int in, off_t* offset, size_t count) {
    int refusal = sendfile_refusal();
    if (refusal) {
        errno = refusal;
        return -1;
    }
    sendfile_call call = (sendfile_call)dlsym(RTLD_NEXT, real);
    return call(out, in, offset, count);
}

// The program is built with 64-bit file offsets, so it calls sendfile64; both
// names are here, so that neither passes by.
ssize_t sendfile(int out, int in, off_t* offset, size_t count) {
    return refuse_or_pass("sendfile", out, in, offset, count);
}

ssize_t sendfile64(int out, int in, off_t* offset, size_t count) {
    return refuse_or_pass("sendfile64", out, in, offset, count);
}

// As a C library without it would: the spawn cannot close what the program
// inherited, and the program must see to it another way.
int posix_spawn_file_actions_addclosefrom_np(posix_spawn_file_actions_t* actions, int from) {
    if (getenv("TAMBOUR_REFUSE_CLOSEFROM")) {
        return ENOSYS;
    }
    typedef int (*closefrom_call)(posix_spawn_file_actions_t*, int);
    closefrom_call call =
        (closefrom_call)dlsym(RTLD_NEXT, "posix_spawn_file_actions_addclosefrom_np");
    return call(actions, from);
}
