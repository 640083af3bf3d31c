#pragma once

// The engine as a server, on Linux (engine_server_linux.cpp): each file is still read in a new
// process, forked from the server with the PDF reader's libraries already loaded, which saves
// loading them again for every file. The readers it forks count the cores they use on a board
// they share with it (core_board.h), so a document is split among threads only on cores that the
// other files leave idle. Windows, which has no fork, has no server (engine_server_windows.cpp):
// every reader there is a program of its own.

#include "convert/reading/page_text.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace folivane::worker::engine {

// When the arguments ask for a server ("--serve FD"): serves requests on the socket FD until no
// launcher can send more, and gives the exit status. Nothing when they ask for one file.
std::optional<int> serve_when_asked(const std::vector<std::string>& arguments);

// What a reader hands its document so that it takes extra threads only on cores the server's
// other readers leave idle, up to jobs in all; null in a reader that no server forked.
std::unique_ptr<convert::core_gate> spare_cores(int jobs);

} // namespace folivane::worker::engine
