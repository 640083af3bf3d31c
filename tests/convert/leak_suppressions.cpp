// LeakSanitizer's rules for the conversion tests in a sanitizer build.

#include "worker/address_sanitizer.h"

#ifdef FOLIVANE_UNDER_ASAN
// A page rendered with a font the PDF names but does not embed (Helvetica, on the scans with a
// stamp) makes the PDF reader ask fontconfig for a system font in its place. Fontconfig loads its
// configuration then and keeps it for the life of the process, where LeakSanitizer finds no
// pointer to part of it. It is not ours to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
#endif
