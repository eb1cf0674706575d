/* The floor of one short exchange: a C program that sends hv-cli's request to the socket named by
 * HV_CLI_QUARANTINE_SOCKET_ADDR and reads the answer's head, and nothing else. What hv-cli costs
 * beyond this is its own. */
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int main(void) {
  static const char request[] =
      "DELETE /quarantine/api/v1/accounts/bob/settings HTTP/1.1\r\nHost: localhost\r\n"
      "Content-Length: 0\r\n\r\n";
  const char *path = getenv("HV_CLI_QUARANTINE_SOCKET_ADDR");
  struct sockaddr_un address = {.sun_family = AF_UNIX};
  if (!path || strlen(path) >= sizeof(address.sun_path)) return 2;
  strcpy(address.sun_path, path);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, (struct sockaddr *)&address, sizeof(address)) != 0) return 1;
  if (write(fd, request, sizeof(request) - 1) != (ssize_t)(sizeof(request) - 1)) return 1;
  char answer[4096];
  size_t got = 0;
  ssize_t n;
  /* The fixed answer is written in one piece: reading to the end of its head reads all of it. */
  while (got < sizeof(answer) - 1 && (n = read(fd, answer + got, sizeof(answer) - 1 - got)) > 0) {
    got += (size_t)n;
    answer[got] = '\0';
    if (strstr(answer, "\r\n\r\n")) break;
  }
  close(fd);
  return strncmp(answer, "HTTP/1.1 200", 12) == 0 ? 0 : 1;
}
