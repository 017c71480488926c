/* A small launcher that runs one program and reports its wall time and peak
 * memory, for the update run benchmark.
 *
 *   update_bench_runner REPORT CPUS PROGRAM [ARG...]
 *
 * Pins itself (and so the program) to CPUS ("0-7,12"; "-" for no pinning),
 * starts PROGRAM with posix_spawnp, waits for it with wait4 and writes
 * "STATUS SECONDS MAX_RSS_KIB CPU_SECONDS" to the file REPORT (CPU: user and
 * system time of the program and the children it waited for). The program's standard
 * streams are the launcher's.
 *
 * Why a process of its own: a child started from a process shares that
 * process's memory until it executes its program, and the kernel keeps the
 * larger of that memory's peak and the program's own as the child's
 * ru_maxrss. Started from the benchmark, /bin/true reports the benchmark's
 * hundred MiB; started from this launcher, about one.
 *
 * Does not implement: time limits, signals forwarded to the program. */
#define _GNU_SOURCE
#include <errno.h>
#include <sched.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

/* "0-7,12" into SET; 0 when the text is not such a list. */
static int parse_cpus(const char* text, cpu_set_t* set) {
  CPU_ZERO(set);
  const char* p = text;
  while (*p != '\0') {
    char* end = NULL;
    const long first = strtol(p, &end, 10);
    if (end == p || first < 0 || first >= CPU_SETSIZE) return 0;
    long last = first;
    p = end;
    if (*p == '-') {
      last = strtol(p + 1, &end, 10);
      if (end == p + 1 || last < first || last >= CPU_SETSIZE) return 0;
      p = end;
    }
    for (long cpu = first; cpu <= last; ++cpu) CPU_SET((int)cpu, set);
    if (*p == ',') {
      ++p;
    } else if (*p != '\0') {
      return 0;
    }
  }
  return CPU_COUNT(set) > 0;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: update_bench_runner REPORT CPUS PROGRAM [ARG...]\n");
    return 2;
  }
  if (strcmp(argv[2], "-") != 0) {
    cpu_set_t set;
    if (!parse_cpus(argv[2], &set)) {
      fprintf(stderr, "update_bench_runner: bad CPU list %s\n", argv[2]);
      return 2;
    }
    if (sched_setaffinity(0, sizeof set, &set) != 0) {
      fprintf(stderr, "update_bench_runner: cannot pin to %s: %s\n", argv[2], strerror(errno));
      return 2;
    }
  }
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, argv[3], NULL, NULL, argv + 3, environ);
  if (error != 0) {
    fprintf(stderr, "update_bench_runner: cannot start %s: %s\n", argv[3], strerror(error));
    return 2;
  }
  int status = 0;
  struct rusage usage;
  memset(&usage, 0, sizeof usage);
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      fprintf(stderr, "update_bench_runner: cannot wait for %s: %s\n", argv[3], strerror(errno));
      return 2;
    }
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  const double seconds = (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9;
  const int code = WIFEXITED(status)     ? WEXITSTATUS(status)
                   : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                         : -1;
  FILE* report = fopen(argv[1], "w");
  if (report == NULL) {
    fprintf(stderr, "update_bench_runner: cannot write %s: %s\n", argv[1], strerror(errno));
    return 2;
  }
  const double cpu = (double)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     (double)(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  fprintf(report, "%d %.6f %ld %.6f\n", code, seconds, usage.ru_maxrss, cpu);
  if (fclose(report) != 0) return 2;
  return 0;
}
