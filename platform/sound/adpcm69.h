#pragma once

// The voice sample format 0x69: 4-bit IMA ADPCM in blocks of 36 bytes that
// hold 64 mono frames. A block opens with a 4-byte header {predictor (i16,
// little-endian), step index (u8), 0}, which sets the decoder's state and is
// not itself a frame; 32 code bytes follow, two codes a byte, low nibble
// first. Every block decodes on its own, so a voice may start or loop on any
// block boundary.
//
// Pure functions: any thread may call them.

#include <cstddef>
#include <cstdint>

namespace platform::sound {

inline constexpr uint32_t kAdpcmBlockBytes = 36;
inline constexpr uint32_t kAdpcmBlockFrames = 64;
inline constexpr uint32_t kAdpcmHeaderBytes = 4;
inline constexpr uint8_t kAdpcmMaxStepIndex = 88;

// The running state of an encoder: the predictor and step index that the
// next block's header carries.
struct AdpcmState {
    int16_t predictor = 0;
    uint8_t stepIndex = 0;
};

// Decodes one block into 64 frames. A header step index above 88 is taken as
// 88; the reserved header byte is ignored.
void DecodeAdpcmBlock(const uint8_t block[kAdpcmBlockBytes], int16_t frames[kAdpcmBlockFrames]);

// Decodes `count` consecutive blocks into count x 64 frames; the same frames
// as DecodeAdpcmBlock on each, faster.
void DecodeAdpcmBlocks(const uint8_t* blocks, size_t count, int16_t* frames);

// Encodes 64 frames into one block. The header carries `state` as it is on
// entry; on return `state` holds the encoder's running predictor and index,
// which the next block starts from, so a sound encoded block after block has
// no seams. Each code is chosen against the decoder's own reconstruction, so
// DecodeAdpcmBlock gives back exactly what the encoder tracked.
void EncodeAdpcmBlock(const int16_t frames[kAdpcmBlockFrames], AdpcmState& state,
                      uint8_t block[kAdpcmBlockBytes]);

}  // namespace platform::sound
