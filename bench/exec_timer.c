/* Times programs from exec to exit. Usage:
 *   exec_timer RUNS COMMAND... [--- COMMAND...]...
 * Each round runs every command once, in turn, so that drift in the machine's
 * load affects all of them alike. Prints, per command, the median and the
 * 10th and 90th percentiles in microseconds. Any run that does not exit with
 * status 0 stops the measurement. */
#define _GNU_SOURCE
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

static int by_value(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

static double now_us(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

int main(int argc, char** argv) {
  enum { MAX_COMMANDS = 8, WARMUP = 5 };
  char** commands[MAX_COMMANDS];
  int count = 0, runs, i, round;
  if (argc < 3 || (runs = atoi(argv[1])) <= 0) {
    fprintf(stderr, "usage: exec_timer RUNS COMMAND... [--- COMMAND...]...\n");
    return 2;
  }
  commands[count++] = &argv[2];
  for (i = 2; i < argc; ++i) {
    if (strcmp(argv[i], "---") == 0) {
      argv[i] = NULL;
      if (count == MAX_COMMANDS || i + 1 == argc) return 2;
      commands[count++] = &argv[i + 1];
    }
  }
  double* times[MAX_COMMANDS];
  for (i = 0; i < count; ++i) times[i] = calloc(runs, sizeof(double));
  for (round = -WARMUP; round < runs; ++round) {
    for (i = 0; i < count; ++i) {
      pid_t pid;
      int status;
      double start = now_us();
      if (posix_spawn(&pid, commands[i][0], NULL, NULL, commands[i], environ) != 0) {
        perror(commands[i][0]);
        return 1;
      }
      waitpid(pid, &status, 0);
      double took = now_us() - start;
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "%s ended with status %d\n", commands[i][0], status);
        return 1;
      }
      if (round >= 0) times[i][round] = took;
    }
  }
  for (i = 0; i < count; ++i) {
    qsort(times[i], runs, sizeof(double), by_value);
    printf("%-16s median %8.1f us   p10 %8.1f us   p90 %8.1f us   (%d runs)\n",
           strrchr(commands[i][0], '/') ? strrchr(commands[i][0], '/') + 1 : commands[i][0],
           times[i][runs / 2], times[i][runs / 10], times[i][runs * 9 / 10], runs);
  }
  return 0;
}
