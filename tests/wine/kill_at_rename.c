/* Kills a process at an instant of its settings save, from the file system's own reports, for
 * the Wine tests (a native program: Wine's processes are Linux processes).
 *
 *   kill_at_rename DIR PID moved-from NAME        SIGKILL PID as NAME is renamed away in DIR
 *   kill_at_rename DIR PID after-create NAME US   SIGKILL PID US microseconds after NAME appears
 *
 * PID "cwd" names the one process whose working directory is DIR: a Windows test program knows
 * only the Windows process id of the gauge it started there, and Wine gives each program the
 * Linux working directory of its own.
 *
 * Prints "ready" once it watches DIR, then "killed" (exit 0), or "gone" when PID ended first or
 * nothing happened within a minute (exit 1). PID is held by a pidfd from the start: once the
 * process has ended its number may be anyone's, and that one is never signalled. */
#include <dirent.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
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

/* The process other than this one whose working directory is dir, waiting up to 10 s for it;
 * 0 when there is none, or more than one. */
static pid_t processIn(const char* dir) {
    struct stat want;
    if (stat(dir, &want) != 0) {
        return 0;
    }
    for (int tries = 0; tries < 1000; ++tries) {
        pid_t found = 0;
        int count = 0;
        DIR* proc = opendir("/proc");
        struct dirent* entry;
        while (proc != NULL && (entry = readdir(proc)) != NULL) {
            pid_t pid = (pid_t)atol(entry->d_name);
            char cwd[64];
            struct stat seen;
            if (pid <= 0 || pid == getpid()) {
                continue;
            }
            snprintf(cwd, sizeof cwd, "/proc/%ld/cwd", (long)pid);
            if (stat(cwd, &seen) == 0 && seen.st_dev == want.st_dev && seen.st_ino == want.st_ino) {
                found = pid;
                ++count;
            }
        }
        if (proc != NULL) {
            closedir(proc);
        }
        if (count == 1) {
            return found;
        }
        usleep(10000);
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 5 || (strcmp(argv[3], "moved-from") != 0 && strcmp(argv[3], "after-create") != 0) ||
        (strcmp(argv[3], "after-create") == 0 && argc != 6)) {
        fprintf(stderr, "usage: kill_at_rename DIR PID moved-from|after-create NAME [US]\n");
        return 2;
    }
    pid_t pid = strcmp(argv[2], "cwd") == 0 ? processIn(argv[1]) : (pid_t)atol(argv[2]);
    if (pid <= 0) {
        fprintf(stderr, "kill_at_rename: no single process in %s\n", argv[1]);
        return 2;
    }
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
