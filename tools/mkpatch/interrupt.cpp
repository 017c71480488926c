/*
 * Turns SIGINT, SIGTERM and SIGHUP into one flag for polling; the handler does nothing but set it.
 */
#include "tools/mkpatch/interrupt.h"

#include <csignal>

namespace mkpatch {

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

void on_signal(int) { g_interrupted = 1; }

}  // namespace

void catch_interrupts() {
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  std::signal(SIGHUP, on_signal);
}

bool interrupted() { return g_interrupted != 0; }

}  // namespace mkpatch
