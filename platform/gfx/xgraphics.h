#pragma once

// The graphics library beside the device: the vertex-program assembler for
// "xvs.1.1" text and the splicing of assembled programs. Pure functions
// over caller memory; any thread.
//
// The assembler appends an epilogue to every program, turning what the
// text left in oPos (clip space scaled by the viewport) into a screen
// position: `rcc r1.x, r12.w` then `mad oPos.xyz, r12, r1.x, c[-37]`, c[-37]
// holding the viewport offset the device loads. XGASSEMBLE_SCREENSPACE
// leaves it out, for programs that write screen positions themselves.

#include <cstdint>
#include <vector>

#include "platform/gfx/d3dtypes.h"

namespace platform::gfx {

// A buffer the library hands out; the caller releases it.
class XGBUFFER {
public:
    explicit XGBUFFER(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    void* GetBufferPointer() { return bytes_.data(); }
    uint32_t GetBufferSize() const { return static_cast<uint32_t>(bytes_.size()); }
    // Deletes the buffer; answers 0.
    uint32_t Release();

private:
    std::vector<uint8_t> bytes_;
};

// Flags: the bits 0x6006 that callers pass are accepted and change
// nothing; XGASSEMBLE_SCREENSPACE is this library's own.
inline constexpr uint32_t XGASSEMBLE_ACCEPTED = 0x6006;
inline constexpr uint32_t XGASSEMBLE_SCREENSPACE = 0x00010000;
inline constexpr uint32_t kVertexEpilogueInstructions = 2;

// Assembles `length` bytes of text. On success `compiled` gets the program
// container (header word, four words an instruction); `constants` and
// `listing`, when given, get null (the text defines no constants and no
// listing is made). On failure the answer is D3DERR_INVALIDCALL, no
// program is made, `errors` (when given) gets the report text,
// "<file>(<line>): error: <what>", and the same line goes to the debug
// monitor. Refused: a missing "xvs.1.1" header, an unknown instruction or
// register, a constant index outside -96..95, a write to an input or a
// read of an output, a bad mask or swizzle, a pair that reads more than
// three distinct sources, more than 136 instructions in all, or unknown
// flag bits.
HRESULT XGAssembleShader(const char* fileName, const void* source, uint32_t length, uint32_t flags,
                         XGBUFFER** constants, XGBUFFER** compiled, XGBUFFER** errors,
                         XGBUFFER** listing);

// Splices programs in order into `output` (room for `outputWords` words):
// one header and every instruction of each, the last one alone marked as
// the end. `outputSize` gets the bytes written, `totalInstructions` the
// instruction count. Refused (nothing written) for a header that is not a
// program, a total past 136 instructions or an output too small.
inline constexpr uint32_t XGSPLICE_INSTRUCTIONORDERING = 0x1;
HRESULT XGSpliceVertexShaders(uint32_t* output, uint32_t outputWords, uint32_t* outputSize,
                              uint32_t* totalInstructions, const uint32_t* const* programs,
                              uint32_t count, uint32_t flags);

}  // namespace platform::gfx
