// Preloaded ahead of libfaketime into the processes of the end-to-end test:
// hands timerfd_settime to the kernel as it is. libfaketime (0.9.10) takes an
// absolute expiry for a time on its fake clock and moves it to the real one;
// Asio arms "expire at once" as the absolute time of 1 ns, which that turns
// into a moment years ahead, so a timer due at once never fires (and with it
// no curl transfer starts). Asio's other timers are relative and so run on
// the real clock here, while the program's clocks and Qt's timers run fast.
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <unistd.h>

extern "C" int timerfd_settime(int fd, int flags, const struct itimerspec* new_value,
                               struct itimerspec* old_value) {
  return static_cast<int>(syscall(SYS_timerfd_settime, fd, flags, new_value, old_value));
}
