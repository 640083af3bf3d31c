#pragma once

namespace folivane::app {

// The window notes each converted file on standard output. On Windows (console_windows.cpp) the
// program is a window program, so a double-click opens no console window; started from a console,
// it writes its lines to that console (where a redirection to a file or a pipe, if any, still
// wins). Elsewhere (console_posix.cpp) standard output is simply inherited and there is nothing
// to do.
void write_to_starting_console();

} // namespace folivane::app
