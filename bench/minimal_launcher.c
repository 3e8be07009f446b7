/* The floor for the launcher's cost: the same system calls as a successful
 * run and nothing else. Reads "dir_data.txt" in 4 KiB blocks like the
 * launcher, drops the first line byte by byte, keeps the next two, stops
 * after the third, then getcwd, chdir, posix_spawn of <line 2>/excel.exe
 * mivo.xls in a new session with descriptors from 3 on closed and no
 * signals blocked, chdir back. No error reporting: a failure exits 1. */

#define _GNU_SOURCE
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <unistd.h>

extern char **environ;

int main(void) {
    static char buffer[4096];
    static char lines[2][PATH_MAX];
    size_t length[2] = {0, 0};
    int line = 0;

    int fd = open("dir_data.txt", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 1;
    while (line < 3) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        for (ssize_t i = 0; i < got && line < 3; ++i) {
            char c = buffer[i];
            if (c == '\n') {
                ++line;
            } else if (line > 0 && c != '\r' && length[line - 1] < PATH_MAX - 16) {
                lines[line - 1][length[line - 1]++] = c;
            }
        }
    }
    close(fd);
    if (line < 2) return 1;

    char saved[PATH_MAX];
    if (!getcwd(saved, sizeof saved)) return 1;
    if (chdir(lines[1]) != 0) return 1;

    memcpy(lines[0] + length[0], "/excel.exe", sizeof "/excel.exe");
    char argument[] = "mivo.xls";
    char *argv[] = {lines[0], argument, NULL};

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t no_signals;
    sigemptyset(&no_signals);
    posix_spawnattr_setsigmask(&attributes, &no_signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid;
    if (posix_spawn(&pid, lines[0], &actions, &attributes, argv, environ) != 0) return 1;

    if (chdir(saved) != 0) return 1;
    return 0;
}
