#pragma once

// What folivane-convert's main does differently by platform (process_posix.cpp,
// process_windows.cpp); each is nothing where the platform needs nothing.

namespace folivane::cli {

// Over a file size limit a write should fail like on a full disk, with a message for that file,
// rather than end the whole batch.
void let_oversized_writes_fail();

// Likewise a reader of standard output that has gone ("| head" with its lines, "| less" quit):
// the batch goes on and says once that its lines were not shown, as on a full disk.
void let_closed_pipes_fail();

// Every line is UTF-8; a console shows it as such only when told.
void write_utf8_to_console();

// The width of the terminal standard error writes to, 0 when it is none.
int terminal_columns();

} // namespace folivane::cli
