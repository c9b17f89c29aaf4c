/* Kills a process at an instant of its settings save, from the file system's own reports, for
 * the Wine tests (a native program: Wine's processes are Linux processes).
 *
 *   kill_at_rename DIR PID moved-from NAME        SIGKILL PID as NAME is renamed away in DIR
 *   kill_at_rename DIR PID after-create NAME US   SIGKILL PID US microseconds after NAME appears
 *
 * Prints "ready" once it watches DIR, then "killed" (exit 0), or "gone" when PID ended first or
 * nothing happened within a minute (exit 1). PID is held by a pidfd from the start: once the
 * process has ended its number may be anyone's, and that one is never signalled. */
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static void waitMicroseconds(long us) {
    struct timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    /* A busy wait: a sleep's own lateness would be as long as the window under test. */
    do {
        clock_gettime(CLOCK_MONOTONIC, &now);
    } while ((now.tv_sec - start.tv_sec) * 1000000L + (now.tv_nsec - start.tv_nsec) / 1000L < us);
}

int main(int argc, char** argv) {
    if (argc < 5 || (strcmp(argv[3], "moved-from") != 0 && strcmp(argv[3], "after-create") != 0) ||
        (strcmp(argv[3], "after-create") == 0 && argc != 6)) {
        fprintf(stderr, "usage: kill_at_rename DIR PID moved-from|after-create NAME [US]\n");
        return 2;
    }
    pid_t pid = (pid_t)atol(argv[2]);
    int movedFrom = strcmp(argv[3], "moved-from") == 0;
    const char* name = argv[4];
    long delay = argc == 6 ? atol(argv[5]) : 0;
    int process = (int)syscall(SYS_pidfd_open, pid, 0);
    if (process < 0) {
        perror("pidfd_open");
        return 2;
    }
    int watcher = inotify_init1(IN_CLOEXEC);
    if (watcher < 0 ||
        inotify_add_watch(watcher, argv[1], movedFrom ? IN_MOVED_FROM : IN_CREATE) < 0) {
        perror("inotify");
        return 2;
    }
    printf("ready\n");
    fflush(stdout);
    char buffer[64 * 1024] __attribute__((aligned(__alignof__(struct inotify_event))));
    for (int waited = 0; waited < 60000;) {
        struct pollfd ready[2] = {{watcher, POLLIN, 0}, {process, POLLIN, 0}};
        if (poll(ready, 2, 100) <= 0) {
            waited += 100;
            continue;
        }
        if (ready[1].revents != 0 && ready[0].revents == 0) {
            break; /* ended */
        }
        ssize_t got = read(watcher, buffer, sizeof buffer);
        for (char* at = buffer; got > 0 && at < buffer + got;) {
            const struct inotify_event* event = (const struct inotify_event*)at;
            if (event->len > 0 && strcmp(event->name, name) == 0) {
                waitMicroseconds(delay);
                if (syscall(SYS_pidfd_send_signal, process, SIGKILL, NULL, 0) != 0) {
                    break; /* ended meanwhile */
                }
                printf("killed\n");
                return 0;
            }
            at += sizeof *event + event->len;
        }
    }
    printf("gone\n");
    return 1;
}
