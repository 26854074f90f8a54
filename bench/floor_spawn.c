/* The least that running checks in child processes can cost: start one executable COUNT times,
 * at most WORKERS at a time, and wait for each; nothing is read from it. The child is given its
 * environment unchanged, so the caller names a check that returns at once through TEST_INVOKE.
 *
 *   floor_spawn PROGRAM COUNT WORKERS
 */
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

extern char** environ;

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: floor_spawn PROGRAM COUNT WORKERS\n");
        return 2;
    }
    char* child_argv[] = {argv[1], NULL};
    const long count = strtol(argv[2], NULL, 10);
    const long workers = strtol(argv[3], NULL, 10);
    long started = 0;
    long running = 0;
    while (started < count || running > 0) {
        while (running < workers && started < count) {
            pid_t pid;
            if (posix_spawn(&pid, argv[1], NULL, NULL, child_argv, environ) != 0) {
                perror("posix_spawn");
                return 1;
            }
            ++started;
            ++running;
        }
        int status;
        if (wait(&status) < 0) {
            perror("wait");
            return 1;
        }
        --running;
    }
    return 0;
}
