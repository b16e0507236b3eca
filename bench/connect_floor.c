/* The floor for a later copy's launch: a plain program that connects to a
 * Unix socket and exits. Exit status 0 when the connection was made. */
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int main(int argc, char** argv) {
  struct sockaddr_un addr;
  int fd;
  if (argc != 2 || strlen(argv[1]) >= sizeof addr.sun_path) return 2;
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  strcpy(addr.sun_path, argv[1]);
  fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0 || connect(fd, (struct sockaddr*)&addr, sizeof addr) != 0) return 1;
  close(fd);
  return 0;
}
