#pragma once

// The engine's own process: what differs by platform (engine_linux.cpp, engine_windows.cpp), and
// what the reader's work in engine_main.cpp offers the rest of the engine (its server, above all).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace folivane::worker::engine {

inline constexpr int exit_failed = 1;
inline constexpr int exit_usage = 2;

// Writes message to standard error as one line and returns status (engine_main.cpp).
int fail(std::string_view message, int status = exit_failed);

// A reader's work: reads the PDF the arguments (without the program's name) ask for and writes
// its text to standard output; returns the exit status (engine_main.cpp).
int run_reader(const std::vector<std::string>& arguments);

// A reader's memory holds the password and the document's text: a crash must not leave them in a
// core file (in the user's current folder, or wherever the system collects them). Called first,
// so that the server and every reader forked from it inherit it.
void keep_out_of_core_dumps();

// Sets the process up as the platform needs it before anything is read or written, and gives
// its arguments after the program's name, as UTF-8 where the platform can spell more than its
// argv holds.
std::vector<std::string> start_process(int argc, char** argv);

// A reader started for one file: nobody is left to read the text once the front end is gone, so
// it ends with it.
void end_with_front_end();

// Caps the memory this process may take at mebibytes; false if the cap cannot be set. On Windows
// the reader host's Job Object holds the ceiling instead.
bool limit_memory(long mebibytes);

// Up to size bytes of standard input: how many were read, 0 at its end, below 0 on an error.
std::ptrdiff_t read_standard_input(char* buffer, std::size_t size);

// Writes all of bytes to standard output, as they are; false if that fails.
bool write_standard_output(std::string_view bytes);

} // namespace folivane::worker::engine
