#pragma once

namespace folivane::app {

// The window notes each converted file on standard output. On Windows the program is a window
// program, so a double-click opens no console window; started from a console, it writes its
// lines to that console (where a redirection to a file or a pipe, if any, still wins).
// Elsewhere standard output is simply inherited and there is nothing to do.
#ifdef _WIN32
void write_to_starting_console();
#else
inline void write_to_starting_console() {}
#endif

} // namespace folivane::app
