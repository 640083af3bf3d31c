#include "command.h"
#include "convert/files/program_arguments.h"
#include "interrupt.h"

#include <QCoreApplication>
#include <csignal>
#include <iostream>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

// The width of the terminal standard error writes to, 0 when it is none.
int terminal_columns() {
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO console{};
    if (_isatty(_fileno(stderr)) &&
        GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &console)) {
        return console.srWindow.Right - console.srWindow.Left + 1;
    }
#else
    winsize size{};
    if (isatty(STDERR_FILENO) && ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0) {
        // A terminal that does not say its width is taken as the usual 80 columns.
        return size.ws_col > 0 ? size.ws_col : 80;
    }
#endif
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
#ifdef SIGXFSZ
    // Over a file size limit a write should fail like on a full disk, with a message for that
    // file, rather than end the whole batch.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    // First thing, so that a Ctrl-C at any point finds the program ready to stop in order.
    folivane::cli::catch_interruptions();
    // The workers that read the PDFs are run and watched through Qt.
    const QCoreApplication application(argc, argv);
#ifdef _WIN32
    // Every line is UTF-8; a console shows it as such only when told.
    SetConsoleOutputCP(CP_UTF8);
#endif
    const std::vector<std::string> args = folivane::convert::program_arguments(argc, argv);
    const int status =
        folivane::cli::run_convert_command(args, std::cout, std::cerr, terminal_columns());
    std::cout.flush();
    folivane::cli::end_if_interrupted();
    return status;
}
