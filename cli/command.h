#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace folivane::cli {

// Exit statuses of folivane-convert.
enum exit_status : int {
    all_converted = 0,
    some_failed = 1,
    usage_error = 2,
    could_not_start = 3, // a list, a folder, the output folder or the report
};

// Runs folivane-convert with its arguments (without the program name): console lines go to out,
// errors, warnings and usage text to err. Each PDF is read by a worker process found beside the
// running program, which needs a QCoreApplication. terminal_columns is the width of the terminal
// err writes to, 0 when it is none (then the progress is shown only when asked for).
int run_convert_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                        int terminal_columns = 0);

} // namespace folivane::cli
