#pragma once

// The software device's rasteriser: the back end that draws each assembled
// primitive with the device's current state into its current targets.
// Vertex stage (transform, lighting, fog, texture coordinates) or the
// selected vertex program, clipping and a top-left-rule scan, point
// sprites, four texture stages or the register combiners of the current
// pixel shader (with their texture modes, depth compare and YUY2), and the
// per-pixel tests and blending. One thread; the same pixels on every run.
//
// A state value outside its enumeration is reported once (per state) and
// drawn as that state's start value. Primitives that cannot make pixels
// (NaN positions, nothing in front of the eye, an empty viewport) draw
// nothing.

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/gfx/softdevice.h"

namespace platform::gfx {

struct LevelCache;
struct ProgramCache;
struct ShadedVertex;
struct DecodedLevel;

class Rasteriser : public IBackEnd {
public:
    explicit Rasteriser(SoftDevice::Impl& device);
    ~Rasteriser() override;
    void Draw(const DrawCall& draw) override;

    // Whether a colour target of this format can be drawn into.
    static bool CanWrite(D3DFORMAT format);

    struct Frame;  // one draw's resolved state (rasteriser sources only)

private:
    SoftDevice::Impl& d_;
    std::unique_ptr<LevelCache> cache_;  // decoded texture levels, kept while their bytes match
    std::unique_ptr<ProgramCache> programs_;  // the decoded vertex program
    std::set<std::pair<uint32_t, uint32_t>> reported_;  // (kind, number) said once
    // Working memory kept from draw to draw, so a steady frame allocates
    // nothing: the shaded vertices, and a triangle's clipped polygon.
    std::vector<ShadedVertex> shaded_, polygon_, clipped_;
    std::vector<const ShadedVertex*> corners_;  // the clipped polygon's vertices
    struct ScreenVertex;
    std::vector<ScreenVertex> screen_;
    // Each stage's decoded levels for the draw (a header holds at most 15
    // levels of at most 6 faces).
    std::array<std::array<const DecodedLevel*, 16 * 6>, 4> decodedSlots_{};
    // A textured span's per-column texel pairs and weights, room made for
    // the widest target a surface can be.
    static constexpr uint32_t kMaxTargetWidth = 4096;
    std::vector<int32_t> columnTexels_;
    std::vector<float> columnWeights_;
    friend struct Frame;
};

// A depth (0..1) in depth-buffer units (zScale the largest: 65535 or
// 16777215), clamped before encoding so any depth, NaN included (which
// reads 0), lands inside the buffer's range. In double: in float,
// 16777215 + 0.5 rounds up to 2^24 and a depth of 1 would wrap to 0.
inline uint32_t EncodeDepth(float depth, float zScale) {
    const float clamped = depth > 1.0f ? 1.0f : (depth >= 0.0f ? depth : 0.0f);
    return static_cast<uint32_t>(double{clamped} * zScale + 0.5);
}

// Whether a combiner definition holds only fields the combiners know: 1 to
// 8 stages, texture modes 0-5 (dot products in their pairs), readable
// input registers and writable output ones. `why` says what is wrong.
bool ValidCombinerDefinition(const D3DPIXELSHADERDEF& def, std::string* why);

// Sends every primitive through the one-pixel-at-a-time path instead of
// the span routines chosen for its states, which must draw the same bytes:
// tests compare the two. Read as each draw starts; any thread may set it.
void ForceGeneralPath(bool force);
bool GeneralPathForced();
// Runs the span routines built for SSE2 alone even where the machine has
// AVX2, so tests draw through both builds of them. Read as each draw starts.
void ForceBaselineVectors(bool force);
bool BaselineVectorsForced();

}  // namespace platform::gfx
