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
};

// Runs folivane-convert with its arguments (without the program name): console lines go to out,
// errors, warnings and usage text to err. Each PDF is read by a worker process found beside the
// running program, which needs a QCoreApplication.
int run_convert_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace folivane::cli
