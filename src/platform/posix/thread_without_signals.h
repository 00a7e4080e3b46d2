#pragma once

#include <signal.h>

#include <thread>
#include <utility>

namespace pic2bmp {

// Starts `body` on a thread that takes no signal, so that the signals that
// end the program reach the thread that holds them back while it names
// files. Throws what std::thread throws.
template <typename Body>
std::thread ThreadWithoutSignals(Body&& body) {
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  try {
    std::thread thread(std::forward<Body>(body));
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return thread;
  } catch (...) {
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    throw;
  }
}

}  // namespace pic2bmp
