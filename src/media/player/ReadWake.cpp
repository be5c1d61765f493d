/*
 * Installs a do-nothing handler for one real-time signal, at most once per process, and sends that
 * signal to a thread so its blocked system call returns EINTR. The handler is only installed while
 * the signal still has its default action.
 */
#include "media/player/ReadWake.h"

#include <csignal>
#include <mutex>

namespace quenza {
namespace {

bool gInstalled = false;
std::once_flag gOnce;

int WakeSignal() { return SIGRTMIN + 4; }

void NothingToDo(int) {}

}  // namespace

bool InstallReadWake() {
  std::call_once(gOnce, [] {
    struct sigaction current {};
    if (sigaction(WakeSignal(), nullptr, &current) != 0) return;
    // A handler that is already set, or an SA_SIGINFO action, means the signal is in use
    // elsewhere, so gInstalled stays false and nothing is ever sent.
    if (current.sa_handler != SIG_DFL || (current.sa_flags & SA_SIGINFO)) return;  // someone else's
    struct sigaction action {};
    action.sa_handler = NothingToDo;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the blocked call returns EINTR
    gInstalled = sigaction(WakeSignal(), &action, nullptr) == 0;
  });
  return gInstalled;
}

void WakeBlockedCall(pthread_t thread) {
  if (InstallReadWake()) pthread_kill(thread, WakeSignal());
}

}  // namespace quenza
