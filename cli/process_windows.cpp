#include "cli/process.h"

#include <cstdio>

#include <io.h>
#include <windows.h>

namespace folivane::cli {

void let_oversized_writes_fail() {
    // No signal ends a program for a write over a size limit here: there is no SIGXFSZ.
}

void let_closed_pipes_fail() {
    // No signal ends a program for writing to a pipe without a reader here: the write fails.
}

void write_utf8_to_console() {
    SetConsoleOutputCP(CP_UTF8);
}

int terminal_columns() {
    CONSOLE_SCREEN_BUFFER_INFO console{};
    if (_isatty(_fileno(stderr)) &&
        GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &console)) {
        return console.srWindow.Right - console.srWindow.Left + 1;
    }
    return 0;
}

} // namespace folivane::cli
