#include "command.h"

#include <QCoreApplication>

#include <csignal>
#include <iostream>

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
#ifdef SIGXFSZ
    // Over a file size limit a write should fail like on a full disk, with a message for that
    // file, rather than end the whole batch.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    // The workers that read the PDFs are run and watched through Qt.
    const QCoreApplication application(argc, argv);
    const std::vector<std::string> args(argv + 1, argv + argc);
    return folivane::cli::run_convert_command(args, std::cout, std::cerr);
}
