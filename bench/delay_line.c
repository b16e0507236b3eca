// A delay line between two network namespaces: one TUN device in each, every
// packet read from one written to the other after a fixed delay (the same
// each way), in order. The kernel here has no netem; this gives the bench a
// path with a round trip of twice the delay.
//
//     delay_line NEAR_DEVICE FAR_DEVICE FAR_NETNS_PATH DELAY_MS
//
// NEAR_DEVICE is made in the namespace the program starts in, FAR_DEVICE in
// the one at FAR_NETNS_PATH (/proc/PID/ns/net of a process living there).
// The caller gives the devices their addresses and routes. "ready" on the
// standard output once both exist; a line with a number of milliseconds on
// the standard input sets a new delay (packets already held keep theirs);
// the end of the standard input ends the program. It asks for a real-time
// priority (SCHED_FIFO) and runs without one when it is refused.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sched.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

enum { SLOTS = 4096, PACKET = 2048 };

// One direction: packets in arrival order, each with the time it may leave.
struct queue {
  unsigned char data[SLOTS][PACKET];
  size_t size[SLOTS];
  int64_t due[SLOTS];
  unsigned head, count;
  unsigned long dropped;
};

static int64_t now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

static int open_tun(const char* name) {
  int fd = open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct ifreq ifr;
  memset(&ifr, 0, sizeof ifr);
  ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
  snprintf(ifr.ifr_name, IFNAMSIZ, "%s", name);
  if (ioctl(fd, TUNSETIFF, &ifr) < 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads every packet waiting on `fd` into `q`, due `delay` from now.
static void take(int fd, struct queue* q, int64_t delay) {
  for (;;) {
    unsigned tail = (q->head + q->count) % SLOTS;
    unsigned char scratch[PACKET];
    unsigned char* into = q->count < SLOTS ? q->data[tail] : scratch;
    ssize_t n = read(fd, into, PACKET);
    if (n <= 0) return;  // EAGAIN: nothing more for now
    if (into == scratch) {
      q->dropped++;  // a full line drops, as a full link would
      continue;
    }
    q->size[tail] = (size_t)n;
    q->due[tail] = now_ns() + delay;
    q->count++;
  }
}

// Writes the packets of `q` that are due to `fd`.
static void give(int fd, struct queue* q) {
  int64_t now = now_ns();
  while (q->count && q->due[q->head] <= now) {
    if (write(fd, q->data[q->head], q->size[q->head]) < 0 && errno == EAGAIN) return;
    q->head = (q->head + 1) % SLOTS;
    q->count--;
  }
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: delay_line NEAR_DEVICE FAR_DEVICE FAR_NETNS_PATH DELAY_MS\n");
    return 2;
  }
  int near = open_tun(argv[1]);
  if (near < 0) {
    perror("delay_line: near device");
    return 1;
  }
  int ns = open(argv[3], O_RDONLY | O_CLOEXEC);
  if (ns < 0 || setns(ns, CLONE_NEWNET) < 0) {
    perror("delay_line: far namespace");
    return 1;
  }
  close(ns);
  int far = open_tun(argv[2]);
  if (far < 0) {
    perror("delay_line: far device");
    return 1;
  }
  // A real-time priority keeps the line's timing steady on a loaded
  // machine; without the right to it (not root) the line runs as it is.
  struct sched_param priority = {.sched_priority = 20};
  sched_setscheduler(0, SCHED_FIFO, &priority);
  int64_t delay = (int64_t)(atof(argv[4]) * 1e6);
  static struct queue outward, inward;  // near -> far, far -> near
  printf("ready\n");
  fflush(stdout);
  char line[64];
  size_t line_len = 0;
  for (;;) {
    // Sleep until a packet comes or the earliest held one is due.
    int64_t next = -1;
    if (outward.count) next = outward.due[outward.head];
    if (inward.count && (next < 0 || inward.due[inward.head] < next)) next = inward.due[inward.head];
    struct timespec wait, *timeout = NULL;
    if (next >= 0) {
      int64_t left = next - now_ns();
      if (left < 0) left = 0;
      wait.tv_sec = left / 1000000000;
      wait.tv_nsec = left % 1000000000;
      timeout = &wait;
    }
    struct pollfd fds[3] = {{near, POLLIN, 0}, {far, POLLIN, 0}, {0, POLLIN, 0}};
    if (ppoll(fds, 3, timeout, NULL) < 0 && errno != EINTR) {
      perror("delay_line: poll");
      return 1;
    }
    if (fds[0].revents & POLLIN) take(near, &outward, delay);
    if (fds[1].revents & POLLIN) take(far, &inward, delay);
    if (fds[2].revents & (POLLIN | POLLHUP)) {
      char c;
      ssize_t n = read(0, &c, 1);
      if (n <= 0) break;  // the caller has gone
      if (c == '\n') {
        line[line_len] = 0;
        delay = (int64_t)(atof(line) * 1e6);
        line_len = 0;
      } else if (line_len + 1 < sizeof line) {
        line[line_len++] = c;
      }
    }
    give(far, &outward);
    give(near, &inward);
  }
  if (outward.dropped || inward.dropped)
    fprintf(stderr, "delay_line: dropped %lu outward, %lu inward\n", outward.dropped, inward.dropped);
  return 0;
}
