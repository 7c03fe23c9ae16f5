// The entry function on POSIX: the arguments are the system's bytes already.
#include "platform/platform.h"

int main(int argc, char** argv) {
    return run_program(argc, argv);
}
