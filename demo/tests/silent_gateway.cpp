// A gateway that starts and then says and does nothing until SIGTERM: the
// demo's first step that waits for it runs past its time limit.
#include <signal.h>
#include <unistd.h>

int main() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  int signal = 0;
  sigwait(&stop, &signal);
  return 0;
}
