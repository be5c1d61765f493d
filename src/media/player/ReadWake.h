#pragma once
// Wakes a thread blocked in a system call that no interrupt callback can reach (a read
// from a pipe whose writer stalls, an open of a pipe that has no writer yet). A signal
// whose handler does nothing, installed without restart, makes the call fail with EINTR;
// FFmpeg's I/O layer then asks the interrupt callback, which ends the read.

#include <pthread.h>

namespace quenza {

// Installs the handler once; false when another handler already owns the signal (then
// WakeBlockedCall does nothing).
bool InstallReadWake();

// Sends the signal to the thread (a no-op for a thread not inside a system call).
void WakeBlockedCall(pthread_t thread);

}  // namespace quenza
