// The engine's process on Windows (see engine_process.h). Each reader is a program of its own
// here, started suspended by the reader host (reader_host_windows.cpp) and put into its Job
// Object before its first instruction: the Job Object holds the memory ceiling and ends the
// reader with the program that started it.

#include "worker/engine_process.h"

#include "convert/files/program_arguments.h"

#include <cstdio>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace folivane::worker::engine {

// Windows writes no core files; the error mode set in start_process keeps a crash away from the
// system's error reporting too.
void keep_out_of_core_dumps() {}

std::vector<std::string> start_process(int argc, char** argv) {
    // A reader that crashes must end with its exception code for the front end to report, not
    // wait behind an error dialog that no one sees; and the text and the lines the front end
    // reads are bytes, not text to be given CR LF line ends.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // The path and the languages as UTF-8, whatever the ANSI code page can spell.
    return convert::program_arguments(argc, argv);
}

// The reader host's Job Object ends the reader with the front end.
void end_with_front_end() {}

// The reader host's Job Object holds the ceiling, from before the reader's first instruction.
bool limit_memory(long mebibytes) {
    (void)mebibytes;
    return true;
}

std::ptrdiff_t read_standard_input(char* buffer, std::size_t size) {
    return _read(0, buffer, static_cast<unsigned>(size));
}

bool write_standard_output(std::string_view bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() &&
           std::fflush(stdout) == 0;
}

} // namespace folivane::worker::engine
