#include "cli/process.h"

#include <csignal>

#include <sys/ioctl.h>
#include <unistd.h>

namespace folivane::cli {

void let_oversized_writes_fail() {
    std::signal(SIGXFSZ, SIG_IGN);
}

void let_closed_pipes_fail() {
    std::signal(SIGPIPE, SIG_IGN);
}

void write_utf8_to_console() {
    // Nothing to tell: the bytes go out as they are, and the terminal's own settings show them.
}

int terminal_columns() {
    winsize size{};
    if (isatty(STDERR_FILENO) && ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0) {
        // A terminal that does not say its width is taken as the usual 80 columns.
        return size.ws_col > 0 ? size.ws_col : 80;
    }
    return 0;
}

} // namespace folivane::cli
