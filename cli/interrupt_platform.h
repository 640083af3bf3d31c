#pragma once

// What the interruption rules shared by every platform (interrupt.cpp) and each platform's way of
// catching them (interrupt_posix.cpp, interrupt_windows.cpp) have in common, private to this
// folder. catch_interruptions() itself is in the platform's file.

#include <atomic>

namespace folivane::cli::interrupt_platform {

// In interrupt.cpp: the signal that interrupted the program, or 0, and the cancelling of every
// extraction watched at the moment (it takes a lock). When none is, the program ends at once by
// the signal: it is not converting (it may be waiting on a list or a password file that is a
// pipe nobody writes yet), so there is nothing to finish, and a signal noted for later would be
// swallowed by a wait that never ends.
extern std::atomic<int> received;
void cancel_watched();

// In each platform's file: lets signal through to this thread, which is about to raise it to end
// the program by it.
void unblock(int signal);

} // namespace folivane::cli::interrupt_platform
