#pragma once

#include <string>
#include <vector>

namespace folivane::convert {

// The arguments a program was started with, after its own name, as UTF-8. On Windows they come
// from the wide command line, since argv holds them in the ANSI code page, which cannot spell
// most names ("résumé-שלום.pdf" becomes "r?sum?-????.pdf" and names no file); elsewhere they
// are argv's bytes as given, which need not be UTF-8 at all.
std::vector<std::string> program_arguments(int argc, char** argv);

} // namespace folivane::convert
