#pragma once

// FOLIVANE_UNDER_ASAN is 1 in a build with AddressSanitizer (gcc or clang). Such a build reserves
// terabytes of address space up front, so no address-space ceiling can be set for the reader.
#if defined(__SANITIZE_ADDRESS__)
#define FOLIVANE_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FOLIVANE_UNDER_ASAN 1
#endif
#endif
