#pragma once

// What every fuzz target stands on. Loaders report bad input through the
// debug monitor, the assert handler and the runtime's abort path; here those
// stay quiet and return, as the game's own handlers may, so that refusing an
// input is never mistaken for a fault. A fatal stop is different: no outside
// bytes may lead there, so it ends the run as a crash the fuzzer keeps.
//
// Targets call InstallQuietHandlers once, from LLVMFuzzerInitialize, before
// anything of the program runs. It also points the temporary directory at
// memory (/dev/shm) when TMPDIR is unset, for the targets that write their
// input to a file.

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

void InstallQuietHandlers();

// Stops the run with `what` on stderr; for a broken promise that no
// sanitizer sees (a loader that hands on a negative length, say).
[[noreturn]] void Fail(const char* what);

// The input as a terminated text.
std::string AsText(const uint8_t* data, size_t size);

}  // namespace fuzz

// The start of a target that needs nothing but the quiet handlers.
#define HALDEN_FUZZ_QUIET_START()                                                             \
    extern "C" int LLVMFuzzerInitialize(int*, char***) {                                      \
        fuzz::InstallQuietHandlers();                                                         \
        return 0;                                                                             \
    }
