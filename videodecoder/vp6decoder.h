#pragma once

// The VP6 decoder library's interface: start-up, one decoder per movie, one
// compressed frame at a time into a bordered YUV picture, and the picture's
// description. Every call comes from the one thread that plays the movie;
// the library's routine sets, allocator and frame counter are process-wide.
//
// A frame whose header is refused returns -1 and leaves the pictures and the
// output description as they were. After a refused size change the decoder
// has no pictures: every frame returns -1 and the description is empty.

#include <cstdint>

#include "videodecoder/vp6instance.h"  // VP6_SetAllocator, VP6_GetAllocator
#include "videodecoder/vp6types.h"

namespace Vp6 {

// The file that records frames whose first partition was read past its end.
constexpr const char* kBadFramesPath = "T:\\badframes.stt";

void VP6_InitLibrary();
void VP6_ExitLibrary();
const char* VP6_GetVersionText();

// 1 with *out the new decoder, or 0 with *out null and nothing left allocated.
int VP6_StartDecoder(PB_INST** out, uint32_t width, uint32_t height);
// 0 when the frame was decoded, -1 when it was refused; width and height
// are ignored. `data` is read only within `size` bytes.
int VP6_DecodeFrameToYUV(PB_INST* instance, const uint8_t* data, uint32_t size, uint32_t width, uint32_t height);
void VP6_GetOutputFrame(PB_INST* instance, YUV_FRAME_DESC* out);
// Parameter 7 takes the address of a YUV_FRAME_DESC in `value`'s place.
void VP6_SetParameter(PB_INST* instance, uint32_t parameter, uintptr_t value);
// Always 1; *inout is null afterwards.
int VP6_StopDecoder(PB_INST** inout);

// The first step of VP6_DecodeFrameToYUV: reads the header of `data` (kept
// alive while the frame decodes) and starts the partition readers; the
// header's result (0 refused).
int StartFrame(PB_INST* instance, const uint8_t* data, uint32_t size);

}  // namespace Vp6
