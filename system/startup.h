#pragma once

// The program's start-up and shutdown: the framework clock first, then the
// rendering engine (init over the global heap, the engine debug handler, the
// file-system manager with the console file system ("d:") as its default, the
// animation toolkit, open, the video mode, start, and the "bmp" and "png"
// image formats); shutdown stops the clock last.

#include <cstdint>

#include "vandre/src/plcore/qvmemory.h"

// The global heap's four functions as the engine's memory table: what
// start-up hands the engine unless it is given another.
extern const QvMemoryFuncTable GlobalHeapEngineMemoryTable;

// The video mode the program asks for: width, height, depth in bits and
// video-mode flags. Start-up may change width and height to those of the
// mode it chose.
struct VideoParams {
    int32_t width;
    int32_t height;
    int32_t depth;
    int32_t flags;
};

// memoryFuncs null: the global heap's table. displayNumber goes to the
// engine's open unchanged. On failure whatever was brought up is taken down
// again, in reverse order.
bool Startup(const QvMemoryFuncTable* memoryFuncs, uint32_t resArenaSize, VideoParams* videoParams,
             uintptr_t displayNumber);
// Stops and closes the engine, closes the file-system manager and ends the
// engine; only after a successful Startup.
void Shutdown();

// Registers the "bmp" and "png" image formats with the started engine.
bool RegisterImageLoaders();

// Picks the mode that best matches the request over every sub-system and
// sets it; an exclusive mode's width and height are written back. False when
// the device offers no mode.
bool ChooseVideoMode(int32_t* width, int32_t* height, int32_t depth, int32_t flags);
