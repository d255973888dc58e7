// Entry of the quillmar program on Linux: the few command-line flags, then the console.
#include <cstdio>
#include <cstring>

#include "app/host_binding.h"

#ifndef QM_VERSION
#define QM_VERSION "0"
#endif

namespace {

constexpr const char* kUsage =
    "Usage: quillmar [--help | --version]\n"
    "\n"
    "Full-screen test and configuration console for the Quillmarch bar-code reader.\n"
    "Run it in a terminal of at least 80 x 25; it is driven from the keyboard.\n"
    "\n"
    "The interface settings are kept in QUILLMAR.CFG in the current directory\n"
    "(read at start-up, written by \"Save Settings\").\n"
    "\n"
    "Serial devices:\n"
    "  QUILLMAR_COM1   device used as COM1 (default /dev/ttyS0)\n"
    "  QUILLMAR_COM2   device used as COM2 (default /dev/ttyS1)\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
      std::printf("quillmar %s\n", QM_VERSION);
      return 0;
    }
    std::fprintf(stderr, "quillmar: unknown argument '%s' (try --help)\n", argv[1]);
    return 2;
  }
  app::RunHostConsole();
}
