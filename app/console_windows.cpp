#include "app/console.h"

#include <cstdio>
#include <iostream>

#include <windows.h>

namespace folivane::app {

void write_to_starting_console() {
    // Redirected (folivane.exe > list.txt): the handle is a file or a pipe; keep it.
    if (GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) != FILE_TYPE_UNKNOWN) {
        return;
    }
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) {
        return; // started from the desktop: no console, and none is wanted
    }
    if (std::freopen("CONOUT$", "w", stdout) != nullptr) {
        std::cout.clear();
    }
    if (std::freopen("CONOUT$", "w", stderr) != nullptr) {
        std::cerr.clear();
    }
    // The lines are UTF-8 (the names of the PDFs).
    SetConsoleOutputCP(CP_UTF8);
}

} // namespace folivane::app
