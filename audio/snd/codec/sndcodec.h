#pragma once

// The memory routines the sample decoders use in place of the C heap: the
// mixer installs allocation on the sound heap, its free and a byte copy when
// it starts. Inside the library lock.

#include <cstdint>

struct SNDCODECHOOKS {
    void* (*alloc)(int32_t bytes, const char* name);
    void (*free)(void* p);
    void (*copy)(void* dst, const void* src, int32_t bytes);
};

void SNDCODEC_sethooks(const SNDCODECHOOKS& hooks);
const SNDCODECHOOKS& SNDCODEC_hooks();
