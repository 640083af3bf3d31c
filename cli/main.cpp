#include "command.h"

#include <iostream>

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> args(argv + 1, argv + argc);
    return folivane::cli::run_convert_command(args, std::cout, std::cerr);
}
