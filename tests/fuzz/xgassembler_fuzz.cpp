// Vertex-program text as the assembler meets it. The first byte picks the
// flags (bit 0: no epilogue); the rest is the text. What assembles is run
// over one vertex and spliced with itself, so every encoded instruction
// also goes through the machine and the splicer.
// Seeds: the skinning and light texts the skin shaders generate, a paired
// program and a screen-space program.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/gfx/shaderdefs.h"
#include "platform/gfx/vertexprogram.h"
#include "platform/gfx/xgraphics.h"
#include "tests/fuzz/fuzzsupport.h"

namespace gfx = platform::gfx;

HALDEN_FUZZ_QUIET_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint32_t flags =
        gfx::XGASSEMBLE_ACCEPTED | ((data[0] & 1) ? gfx::XGASSEMBLE_SCREENSPACE : 0);
    gfx::XGBUFFER* compiled = nullptr;
    gfx::XGBUFFER* errors = nullptr;
    const gfx::HRESULT hr = gfx::XGAssembleShader("fuzz", data + 1, static_cast<uint32_t>(size - 1),
                                                  flags, nullptr, &compiled, &errors, nullptr);
    if (errors != nullptr) errors->Release();
    if (hr != gfx::D3D_OK) {
        if (compiled != nullptr) fuzz::Fail("a refused text made a program");
        return 0;
    }
    if (compiled == nullptr) fuzz::Fail("an accepted text made no program");
    std::vector<uint32_t> program(compiled->GetBufferSize() / 4);
    std::memcpy(program.data(), compiled->GetBufferPointer(), program.size() * 4);
    compiled->Release();
    const uint32_t count = program[0] & gfx::kVertexProgramCountMask;
    if (count == 0 || count > gfx::kProgramSlots || program.size() != 1 + size_t{count} * 4)
        fuzz::Fail("the program's header and size disagree");

    // Constants and inputs from a fixed pattern; the program runs from the
    // last address it fits at, so it meets the end of memory too.
    static float constants[gfx::kVertexConstantCount][4];
    static float inputs[gfx::kVertexRegisterCount][4];
    for (int c = 0; c < gfx::kVertexConstantCount; ++c)
        for (int i = 0; i < 4; ++i) constants[c][i] = static_cast<float>((c * 7 + i) % 13) - 6.0f;
    for (uint32_t r = 0; r < gfx::kVertexRegisterCount; ++r)
        for (int i = 0; i < 4; ++i) inputs[r][i] = static_cast<float>(r) * 0.5f - static_cast<float>(i);
    std::vector<uint32_t> memory(gfx::kProgramSlots * 4, 0);
    const uint32_t address = gfx::kProgramSlots - count;
    std::memcpy(memory.data() + address * 4, program.data() + 1, size_t{count} * 16);
    float outputs[gfx::kVertexOutputCount][4];
    gfx::RunVertexProgram(memory.data(), address, constants, inputs, outputs);

    const uint32_t* parts[] = {program.data(), program.data()};
    std::vector<uint32_t> spliced(1 + 2 * size_t{count} * 4);
    uint32_t bytes = 0, total = 0;
    const gfx::HRESULT joined =
        gfx::XGSpliceVertexShaders(spliced.data(), static_cast<uint32_t>(spliced.size()), &bytes,
                                   &total, parts, 2, gfx::XGSPLICE_INSTRUCTIONORDERING);
    if ((joined == gfx::D3D_OK) != (2 * count <= gfx::kProgramSlots))
        fuzz::Fail("the splice refused a program that fits, or took one that does not");
    return 0;
}
