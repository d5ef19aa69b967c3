#include "signals.h"

#include <csignal>

void IgnoreWriteSignals() {
    // These calls fail only for an invalid signal number.
    (void)std::signal(SIGPIPE, SIG_IGN);
    (void)std::signal(SIGXFSZ, SIG_IGN);
}
