#include "cli/command.h"
#include "cli/interrupt.h"
#include "cli/process.h"
#include "convert/files/program_arguments.h"
#include "worker/front_end.h"

#include <QCoreApplication>
#include <iostream>

int main(int argc, char** argv) {
    folivane::worker::keep_out_of_core_dumps();
    std::ios::sync_with_stdio(false);
    folivane::cli::let_oversized_writes_fail();
    folivane::cli::let_closed_pipes_fail();
    // First thing, so that a Ctrl-C at any point finds the program ready to stop in order.
    folivane::cli::catch_interruptions();
    // The workers that read the PDFs are run and watched through Qt.
    const QCoreApplication application(argc, argv);
    folivane::cli::write_utf8_to_console();
    const std::vector<std::string> args = folivane::convert::program_arguments(argc, argv);
    const int status = folivane::cli::run_convert_command(args, std::cout, std::cerr,
                                                          folivane::cli::terminal_columns());
    std::cout.flush();
    folivane::cli::end_if_interrupted();
    return status;
}
