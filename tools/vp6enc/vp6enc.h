#pragma once

// A small VP6 encoder of ours, for benchmarks and test data: a forward
// transform and quantiser, intra macroblocks and whole-pixel motion (a search
// of a few pixels around the zero vector) against the picture the decoder
// will hold, closed loop through the decoder itself. Frames come out as the
// decoder reads them. Not thread-safe: the decoder library is process-wide.

#include <cstdint>
#include <string>
#include <vector>

namespace vp6enc {

// A 4:2:0 picture; width and height are multiples of 16.
struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> y, u, v;
};

struct Options {
    uint32_t q = 30;           // quantiser index 0..63 (63 finest)
    uint32_t useHuffman = 0;
    uint32_t profile = 0;      // 0: two-tap only; 3: the filter choice and edge smoothing
    uint32_t filterMode = 0;   // profile 3: 0, 1 or 2
    uint32_t deblock = 0;      // profile 3: inter frames smooth the reference's edges
    uint32_t keyInterval = 0;  // a key frame every this many frames (0: only the first)
    int32_t searchRange = 4;   // whole pixels each way
};

// What the last frame coded, as the decoder will reconstruct it: per
// macroblock its mode and vector (quarter pixels), per block the 64
// coefficients in storage order with the DC after prediction, and the
// highest storage position that is not zero.
struct FrameRecord {
    bool keyFrame = false;
    std::vector<uint8_t> modes;
    std::vector<int16_t> vectors;  // x, y per macroblock
    std::vector<int16_t> coefficients;
    std::vector<uint8_t> counts;
};

class Encoder {
public:
    explicit Encoder(const Options& options);
    ~Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;
    // The next frame of the stream; false with `error` set when the picture
    // does not fit the stream (its size changed or is not a multiple of 16)
    // or the decoder could not take it.
    bool Encode(const Picture& picture, std::vector<uint8_t>& frame, std::string& error);
    const FrameRecord& Record() const;

private:
    struct State;
    State* m_state;
};

// A synthetic moving picture, frame `index`: a textured gradient drifting
// left by two pixels a frame and a bright square moving across it.
Picture MakeMovingPicture(uint32_t width, uint32_t height, uint32_t index);

// Frames as a file holds them: each behind its size, 32-bit little-endian.
std::vector<uint8_t> JoinFrames32(const std::vector<std::vector<uint8_t>>& frames);

}  // namespace vp6enc
