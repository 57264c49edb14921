// die-with-parent PID PROGRAM [ARGUMENT...]: runs PROGRAM, which then dies
// with its parent, the process PID, even when that is killed; the test
// harness starts every program through it. Exits with 127, after saying
// why, when PROGRAM cannot be run, as a shell does.

#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char *argv[])
{
    if (argc < 3 || prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
        std::fputs("die-with-parent: usage: die-with-parent PID PROGRAM [ARGUMENT...]\n", stderr);
        return 127;
    }
    // The parent may have died before the death signal was asked for.
    if (getppid() != std::atoi(argv[1])) {
        return 127;
    }
    execv(argv[2], argv + 2);
    std::fprintf(stderr, "die-with-parent: cannot run %s: %s\n", argv[2], std::strerror(errno));
    return 127;
}
