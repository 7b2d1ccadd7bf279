#pragma once

// The graphics device: headless and deterministic. It owns the video memory,
// an arena whose blocks are named by 32-bit offsets (so that address
// arithmetic on device surfaces never leaves the arena), and the frame
// buffer, 640 x 480 pixels of 32 bits that a presentation fills. Nothing is
// shown anywhere: tests and tools read the frame buffer back.
//
// The device is used from the render thread only; nothing is locked.

#include <cstdint>

namespace platform::gfx {

inline constexpr int32_t kFrameWidth = 640;
inline constexpr int32_t kFrameHeight = 480;

// Offset 0 is never handed out, so it can mean "no video memory".
inline constexpr uint32_t kNoVideoMemory = 0;
// Every block starts on this boundary (or on a larger one asked for).
inline constexpr uint32_t kVideoMemoryAlignment = 128;

// ---------------------------------------------------------------- device side

// Creates the video memory (size bytes) and a black frame buffer. True when
// the device is open afterwards; a second open changes nothing.
bool Open(uint32_t videoMemorySize);
// Releases the video memory and the frame buffer; every offset handed out
// becomes invalid.
void Close();
bool IsOpen();

// A zero-filled block of at least size bytes, on a boundary of `alignment`
// (a power of two; smaller than kVideoMemoryAlignment means that). Its
// offset, or kNoVideoMemory when the device is closed, size is 0 or no free
// range fits.
uint32_t AllocVideoMemory(uint32_t size, uint32_t alignment = kVideoMemoryAlignment);
// Gives a block back; kNoVideoMemory and offsets that start no live block
// are ignored (false).
bool FreeVideoMemory(uint32_t offset);
// The bytes [offset, offset + size) of video memory, or null unless they lie
// inside one live block.
uint8_t* VideoMemory(uint32_t offset, uint32_t size);

enum class PresentInterval : uint8_t {
    kImmediate,      // a presentation replaces the frame at once
    kVerticalBlank,  // a presentation waits for the next vertical blank
};
void SetPresentInterval(PresentInterval interval);
PresentInterval GetPresentInterval();

// Makes a surface of 32-bit pixels in video memory the displayed frame: its
// top-left width x height pixels (rows `pitch` bytes apart) are copied into
// the frame buffer, clipped to the frame; the rest of the frame is black.
// False, with the frame unchanged, when the device is closed or the surface
// does not lie inside one live block.
bool Present(uint32_t offset, int32_t width, int32_t height, int32_t pitch);

// ---------------------------------------------------------------- test side

// The displayed frame, kFrameWidth x kFrameHeight pixels row by row, or null
// while the device is closed.
const uint32_t* FrameBuffer();
// Presentations since the open, and calls of SetPresentInterval (each of
// which would cost a real device a reprogramming).
uint32_t PresentCount();
uint32_t PresentIntervalChanges();
// Bytes of video memory in live blocks.
uint32_t VideoMemoryInUse();
// Makes the next Open of a closed device fail as it does when the host has
// not the memory for it; the open after that behaves again.
void FailNextOpen();

}  // namespace platform::gfx
