// quillmar-fault-server MODE [PORT]: the tests' device server with one of its faults, on
// 127.0.0.1, for the end-to-end tests of the console. Prints the port it listens on, then
// serves until SIGTERM or SIGINT.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "net/fault_server.h"

int main(int argc, char** argv) {
  qmtest::FaultMode mode{};
  if (argc < 2 || argc > 3 || !qmtest::FaultModeNamed(argv[1], mode)) {
    std::fprintf(stderr,
                 "usage: quillmar-fault-server good|raw|silent|long-baud-answer|request-loop|"
                 "endless-subnegotiation|close-mid-reply|never-read|kick|refuse-binary [PORT]\n");
    return 2;
  }
  const int port = argc == 3 ? std::atoi(argv[2]) : 0;
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);  // before the server's thread starts
  qmtest::FaultServer server(mode, false, static_cast<uint16_t>(port));
  if (!server.Listening()) {
    std::perror("quillmar-fault-server: listen");
    return 1;
  }
  std::printf("%u\n", server.Port());
  std::fflush(stdout);
  int signal = 0;
  sigwait(&ending, &signal);
  return 0;
}
