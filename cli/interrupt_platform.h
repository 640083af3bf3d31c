#pragma once

// What the interruption rules shared by every platform (interrupt.cpp) and each platform's way of
// catching them (interrupt_posix.cpp, interrupt_windows.cpp) have in common, private to this
// folder. catch_interruptions() itself is in the platform's file.

#include <atomic>

namespace folivane::cli::interrupt_platform {

// In interrupt.cpp: the signal that interrupted the program, or 0, and the cancelling of every
// extraction watched at the moment (it takes a lock).
extern std::atomic<int> received;
void cancel_watched();

// In each platform's file: lets signal through to this thread, which is about to raise it to end
// the program by it.
void unblock(int signal);

} // namespace folivane::cli::interrupt_platform
