// The vertex-program assembler, splicer and machine, run on their own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/gfx/shaderdefs.h"
#include "platform/gfx/vertexprogram.h"
#include "platform/gfx/xgraphics.h"
#include "tests/support/recording.h"

namespace gfx = platform::gfx;

namespace {

// An assembled program, or the error text.
struct Assembled {
    // The code the assembler returned; the two members below are filled from its output buffers,
    // whichever way the call went.
    gfx::HRESULT result;
    // One header word followed by four words per instruction. It stays empty when the assembler
    // hands back no compiled buffer.
    std::vector<uint32_t> words;
    std::string errors;
};

// Copies the compiled words and the message out of the assembler's buffers before releasing them,
// so the result owns its data. The source name passed is null, which is why expected messages
// begin with "(text)" where a file name would stand.
Assembled Assemble(const std::string& text, uint32_t flags = gfx::XGASSEMBLE_ACCEPTED) {
    gfx::XGBUFFER* compiled = nullptr;
    gfx::XGBUFFER* errors = nullptr;
    // A non-null marker that is never dereferenced: the check after the call passes only if the
    // assembler itself stored null here, on success and on refusal alike.
    gfx::XGBUFFER* constants = reinterpret_cast<gfx::XGBUFFER*>(1);
    Assembled out;
    out.result = gfx::XGAssembleShader(nullptr, text.data(), static_cast<uint32_t>(text.size()),
                                       flags, &constants, &compiled, &errors, nullptr);
    EXPECT_EQ(constants, nullptr);
    if (compiled != nullptr) {
        const auto* w = static_cast<const uint32_t*>(compiled->GetBufferPointer());
        // The buffer size is in bytes, so dividing by 4 gives the number of 32-bit words.
        out.words.assign(w, w + compiled->GetBufferSize() / 4);
        compiled->Release();
    }
    if (errors != nullptr) {
        out.errors = static_cast<const char*>(errors->GetBufferPointer());
        errors->Release();
    }
    return out;
}

// Reads the instruction count from the header word, epilogue included. The vector must not be
// empty, so callers check that assembly succeeded or know the text to be good.
uint32_t Count(const std::vector<uint32_t>& program) {
    return program[0] & gfx::kVertexProgramCountMask;
}

// Runs a program over one vertex; constants and inputs start at zero.
struct Machine {
    // Constant rows in storage order, starting with the lowest, negative, index; go through C() to
    // use the numbers the program text uses.
    float constants[gfx::kVertexConstantCount][4] = {};
    float inputs[gfx::kVertexRegisterCount][4] = {};
    // Holds the result of the latest Run. Tests may reuse one Machine, since a run does not carry
    // over values left here by the one before.
    float outputs[gfx::kVertexOutputCount][4] = {};
    // Shifts a constant index as written in the text to a row from 0, so the first constant,
    // c[-96], is row 0. The index is not checked.
    float* C(int32_t index) { return constants[index - gfx::kVertexConstantFirst]; }
    // Places the instructions at slot 0 of an otherwise zeroed program memory, leaving out the
    // header word, which is not an instruction. The program needs its header and may hold at most
    // kProgramSlots instructions, or the copy would run past the memory. Each run also compares
    // the direct and decoded forms, so every test that calls this covers both.
    void Run(const std::vector<uint32_t>& program) {
        std::vector<uint32_t> memory(gfx::kProgramSlots * 4, 0);
        std::memcpy(memory.data(), program.data() + 1, (program.size() - 1) * 4);
        gfx::RunVertexProgram(memory.data(), 0, constants, inputs, outputs);
        ExpectDecodedRunMatches(memory.data(), 0);
    }
    // The decoded form the rasteriser runs must give the same bits.
    void ExpectDecodedRunMatches(const uint32_t* memory, uint32_t address) {
        // Neither array is initialised, so the byte comparison below also depends on both runs
        // writing every component of every output.
        float direct[gfx::kVertexOutputCount][4], decoded[gfx::kVertexOutputCount][4];
        gfx::RunVertexProgram(memory, address, constants, inputs, direct);
        auto program = std::make_unique<gfx::CompiledVertexProgram>();
        gfx::CompileVertexProgram(memory, address, program.get());
        gfx::RunVertexProgram(*program, constants, inputs, decoded);
        // Comparing bytes instead of floats lets identical NaNs match and tells 0.0 from -0.0,
        // which == would do the other way round.
        EXPECT_EQ(std::memcmp(direct, decoded, sizeof direct), 0) << "from slot " << address;
    }
};

void Set(float* reg, float x, float y, float z, float w) {
    reg[0] = x, reg[1] = y, reg[2] = z, reg[3] = w;
}

// The skinning text a one-weight key without normals generates.
const char kSkinOneWeight[] =
    "xvs.1.1\n"
    "mov a0.x, v2.x\n"
    "dp4 r3.x, v0, c[a0.x + -90]\n"
    "dp4 r3.y, v0, c[a0.x + -89]\n"
    "dp4 r3.z, v0, c[a0.x + -88]\n";

}  // namespace

// Checks sizes and the header, not the encoded instructions. The two extra instructions are the
// epilogue added when no screen-space flag is given: the one-weight skin has 4 lines, so its count
// is 6 and its size 1 + 4 * 6 = 25 words.
TEST(XGAssembleShaderTest, GeneratedTextsAssembleTwoInstructionsLonger) {
    test::RecordingDebugMonitor monitor;
    const std::string twoWeightsWithNormals =
        "xvs.1.1\n"
        "mov a0.x, v2.x\n"
        "mul r8, v1.x, c[a0.x + -88]\n"
        "mul r9, v1.x, c[a0.x + -87]\n"
        "mul r10, v1.x, c[a0.x + -86]\n"
        "mov a0.x, v2.y\n"
        "mad r8, v1.y, c[a0.x + -88], r8\n"
        "mad r9, v1.y, c[a0.x + -87], r9\n"
        "mad r10, v1.y, c[a0.x + -86], r10\n"
        "dp4 r3.x, v0, r8\n"
        "dp4 r3.y, v0, r9\n"
        "dp4 r3.z, v0, r10\n"
        "dp3 r5.x, v3, r8\n"
        "dp3 r5.y, v3, r9\n"
        "dp3 r5.z, v3, r10\n";
    // Exercises index sums and swizzled sources: c[0 + 1 + -90] has to fold to c[-89], and
    // three-letter swizzles such as .xxx must be accepted.
    const std::string directionalLight =
        "xvs.1.1\n"
        "dp3 r6.x, c[0 + -90], r5\n"
        "max r6.x, c[-90].w, -r6.x\n"
        "mad r11.xyz, c[0 + 1 + -90].xyz, r6.xxx, r11.xyz\n";
    // Adds a minus sign separated from its register by a space, and a four-letter swizzle on a
    // constant.
    const std::string pointLight =
        "xvs.1.1\n"
        "add r7.xyz, - c[1 + -90].xyz, r3.xyz\n"
        "dp3 r1.x, r7, r7\n"
        "rsq r1.x, r1.x\n"
        "max r8.x, c[0 + -90].x, r1.x\n"
        "max r6.x, c[0 + 1 + -90].wwww, -r6.x\n"
        "mul r6.x, r6.x, r8.x\n";
    // The last case has no instructions at all, so what remains is the epilogue alone, a count of
    // 2.
    const struct {
        std::string text;
        uint32_t lines;
    } cases[] = {{kSkinOneWeight, 4},
                 {twoWeightsWithNormals, 14},
                 {directionalLight, 3},
                 {pointLight, 6},
                 {"xvs.1.1\n; only a comment\n", 0}};
    for (const auto& c : cases) {
        const Assembled a = Assemble(c.text);
        ASSERT_EQ(a.result, gfx::D3D_OK) << c.text << a.errors;
        EXPECT_EQ(a.words[0] >> gfx::kVertexProgramTagShift, gfx::kVertexProgramTag);
        EXPECT_EQ(Count(a.words), c.lines + 2) << c.text;
        EXPECT_EQ(a.words.size(), 1 + 4 * size_t{Count(a.words)});
    }
    EXPECT_EQ(monitor.output, "");
}

TEST(XGAssembleShaderTest, RefusedTextNamesTheLineAndMakesNoProgram) {
    test::RecordingDebugMonitor monitor;
    std::string tooLong = "xvs.1.1\n";
    for (int i = 0; i < 135; ++i) tooLong += "mov r0, v0\n";
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {"mov r0, v0\n", "(1): error: the text does not start with xvs.1.1"},
        {"xvs.1.1\nmov r0, v0\nfoo r0, v0\n", "(3): error: unknown instruction 'foo'"},
        {"xvs.1.1\nmov r13, v0\n", "(2): error: unknown register r13"},
        {"xvs.1.1\nmov r0, v16\n", "(2): error: unknown register v16"},
        {"xvs.1.1\nmov r0, c[96]\n", "(2): error: constant index 96 is outside -96..95"},
        {"xvs.1.1\nmov r0, c[a0.x + -97]\n", "(2): error: constant index -97 is outside -96..95"},
        {"xvs.1.1\nmov r0, c[10 + 90]\n", "(2): error: constant index 100 is outside -96..95"},
        {"xvs.1.1\nmov v0, r0\n", "(2): error: cannot write to input v0"},
        {"xvs.1.1\nmov r12, r0\n", "(2): error: r12 reads back oPos and cannot be written"},
        {"xvs.1.1\nmov r0, oPos\n", "(2): error: cannot read output opos (r12 reads back oPos)"},
        {"xvs.1.1\nmov r0.yx, v0\n", "(2): error: a write mask lists x, y, z, w in order"},
        {"xvs.1.1\nmov r0, v0.xyzwx\n", "(2): error: more than four components"},
        {"xvs.1.1\nmad r0, v0, v1\n", "(2): error: 'mad' takes 3 sources"},
        {"xvs.1.1\nmad r0, v0, v1, v2 || rcp r1.x, v3.x\n",
         "(2): error: the paired instructions read more than three sources"},
        {"xvs.1.1\nmov r0.x, v0 || rcp r0.x, v1.x\n",
         "(2): error: paired instructions write the same component"},
        {"xvs.1.1\nmov a0.y, v0.x\n", "(2): error: a0 is written as a0.x"},
        {tooLong, "(136): error: more than 136 instructions"},
    };
    // Messages are compared whole, so wording, line number and the lower-cased register name in
    // "opos" are all part of what is tested.
    for (const auto& c : cases) {
        const Assembled a = Assemble(c.text);
        EXPECT_EQ(a.result, gfx::D3DERR_INVALIDCALL) << c.text;
        EXPECT_TRUE(a.words.empty());
        EXPECT_EQ(a.errors, std::string("(text)") + c.error) << c.text;
    }
    // The report also goes to the monitor, naming the file when given.
    const std::string text = "xvs.1.1\nnop\n";
    // Every output pointer is null here, so a caller that wants none of the buffers still gets the
    // return code and the monitor report.
    EXPECT_EQ(gfx::XGAssembleShader("skin.vsh", text.data(), static_cast<uint32_t>(text.size()),
                                    0, nullptr, nullptr, nullptr, nullptr),
              gfx::D3DERR_INVALIDCALL);
    // A search, not an equality check, because the monitor has been recording since the start of
    // the test and earlier refusals may be in its output too.
    EXPECT_NE(monitor.output.find("gfx: skin.vsh(2): error: unknown instruction 'nop'\n"),
              std::string::npos);
    // 134 instructions and the epilogue fill program memory exactly.
    tooLong.resize(tooLong.size() - 11);
    EXPECT_EQ(Assemble(tooLong).result, gfx::D3D_OK);
    // The text is valid by itself; the flag bit is what gets the call refused.
    EXPECT_EQ(Assemble("xvs.1.1\n", 0x80000000u).result, gfx::D3DERR_INVALIDCALL);
}

// The epilogue divides x, y and z by w and then adds the offset constant: 8 / 2 + 320 = 324, -4 /
// 2 + 240 = 238 and 2 / 2 + 100 = 101. The output w keeps the undivided 2.
TEST(VertexMachineTest, EpilogueDividesAndAddsTheViewportOffset) {
    Machine m;
    Set(m.C(gfx::kViewportOffsetConstant), 320, 240, 100, 0);
    Set(m.inputs[0], 8, -4, 2, 2);
    const Assembled clip = Assemble("xvs.1.1\nmov oPos, v0\n");
    ASSERT_EQ(clip.result, gfx::D3D_OK);
    m.Run(clip.words);
    EXPECT_FLOAT_EQ(m.outputs[gfx::kOutPos][0], 324);
    EXPECT_FLOAT_EQ(m.outputs[gfx::kOutPos][1], 238);
    EXPECT_FLOAT_EQ(m.outputs[gfx::kOutPos][2], 101);
    EXPECT_FLOAT_EQ(m.outputs[gfx::kOutPos][3], 2);
    // Without the epilogue the position stays as written.
    const Assembled screen = Assemble("xvs.1.1\nmov oPos, v0\n", gfx::XGASSEMBLE_SCREENSPACE);
    ASSERT_EQ(Count(screen.words), 1u);
    m.Run(screen.words);
    EXPECT_FLOAT_EQ(m.outputs[gfx::kOutPos][0], 8);
}

// Each line is assembled as a one-instruction program without an epilogue, so oD0 shows that
// operation alone. With the inputs below, mad gives x = 1 * -2 + 10 = 8, dph gives -2 + 1 + 12 + 8
// = 19, and lit gives z = 2 to the power 4 = 16.
TEST(VertexMachineTest, OperationsOnHandComputedValues) {
    Machine m;
    Set(m.inputs[0], 1, 2, 3, 4);
    Set(m.inputs[1], -2, 0.5f, 4, 8);
    Set(m.C(5), 10, 20, 30, 40);
    // Some rows test operand rules, not arithmetic. A scalar operation without a swizzle reads w,
    // so both rsq rows agree; a short swizzle repeats its last letter, so v0.xy reads 1, 2, 2, 2;
    // and components outside the write mask keep the output's starting value, 0 for y and 1 for w.
    const struct {
        const char* line;
        float expected[4];
    } cases[] = {
        {"mov oD0, v0.wzyx", {4, 3, 2, 1}},
        {"add oD0, v0, -v1", {3, 1.5f, -1, -4}},
        {"mad oD0, v0, v1, c5", {8, 21, 42, 72}},
        {"dp3 oD0, v0, v1", {11, 11, 11, 11}},
        {"dp4 oD0, v0, v1", {43, 43, 43, 43}},
        {"dph oD0, v0, v1", {19, 19, 19, 19}},
        {"rcp oD0, v1.z", {0.25f, 0.25f, 0.25f, 0.25f}},
        {"rsq oD0, v1.w", {1 / std::sqrt(8.0f), 1 / std::sqrt(8.0f), 1 / std::sqrt(8.0f), 1 / std::sqrt(8.0f)}},
        {"rsq oD0, v1", {1 / std::sqrt(8.0f), 1 / std::sqrt(8.0f), 1 / std::sqrt(8.0f), 1 / std::sqrt(8.0f)}},
        {"min oD0, v0, v1", {-2, 0.5f, 3, 4}},
        {"max oD0, v0, v1", {1, 2, 4, 8}},
        {"slt oD0, v0, v1", {0, 0, 1, 1}},
        {"sge oD0, v0, v1", {1, 1, 0, 0}},
        {"dst oD0, v0, v1", {1, 1, 3, 8}},
        {"lit oD0, v0", {1, 1, 16, 1}},
        {"expp oD0, v1.z", {16, 0, 16, 1}},
        {"logp oD0, v1.w", {3, 1, 3, 1}},
        {"mov oD0.xz, v0", {1, 0, 3, 1}},
        {"mov oD0, v1.x", {-2, -2, -2, -2}},
        {"mov oD0, v0.xy", {1, 2, 2, 2}},
    };
    for (const auto& c : cases) {
        const Assembled a =
            Assemble(std::string("xvs.1.1\n") + c.line + "\n", gfx::XGASSEMBLE_SCREENSPACE);
        ASSERT_EQ(a.result, gfx::D3D_OK) << c.line << a.errors;
        // The machine is shared by all cases, so outputs must start afresh on each run. Otherwise
        // the mov to oD0.xz would show y = 1 left by the logp case before it, instead of 0.
        m.Run(a.words);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(m.outputs[gfx::kOutD0][i], c.expected[i]) << c.line;
    }
}

TEST(VertexMachineTest, RccClampsAndRelativeConstantsOutsideTheFileReadZero) {
    Machine m;
    // Fills the whole constant file with 7, so that a 0 read back can come only from an index
    // outside it.
    for (int32_t c = gfx::kVertexConstantFirst; c < 96; ++c) Set(m.C(c), 7, 7, 7, 7);
    // The magnitude of the result is held between 2^-64 (about 5.42e-20) and 2^64 (about 1.84e19)
    // and the sign is kept, even that of -0. So 1e30, whose reciprocal 1e-30 is too small, gives
    // 2^-64, while -4 lies in range and gives -0.25.
    const struct {
        float input;
        float expected;
    } rcc[] = {{0.0f, 1.84467441e19f}, {-0.0f, -1.84467441e19f}, {1e30f, 5.42101086e-20f},
               {-4.0f, -0.25f}, {1e-30f, 1.84467441e19f}};
    const Assembled reciprocal = Assemble("xvs.1.1\nrcc oD0.x, v0.x\n", gfx::XGASSEMBLE_SCREENSPACE);
    for (const auto& c : rcc) {
        m.inputs[0][0] = c.input;
        m.Run(reciprocal.words);
        EXPECT_FLOAT_EQ(m.outputs[gfx::kOutD0][0], c.expected) << c.input;
    }
    // a0.x from arl (floor) or mov; indices past either end of the file read 0.
    const Assembled relative = Assemble(
        "xvs.1.1\narl a0.x, v0.x\nmov oD0, c[a0.x + 90]\nmov a0.x, v0.y\nmov oD1, c[a0.x + -90]\n",
        gfx::XGASSEMBLE_SCREENSPACE);
    ASSERT_EQ(relative.result, gfx::D3D_OK) << relative.errors;
    // The rows sit on both sides of each end of the file. 5.9 drops to 5 and 5 + 90 = 95 is the
    // last constant, while 6 + 90 = 96 is outside; -6 - 90 = -96 is the first, while -7 - 90 = -97
    // is outside. In the last row 185.5 must become 185, since rounding up to 186 would reach 96
    // and read 0.
    const struct {
        float a, b, d0, d1;
    } offsets[] = {{5.9f, -6.0f, 7, 7}, {6.0f, -7.0f, 0, 0}, {-1e9f, 1e9f, 0, 0}, {-186.0f, 185.5f, 7, 7}};
    for (const auto& c : offsets) {
        Set(m.inputs[0], c.a, c.b, 0, 0);
        m.Run(relative.words);
        EXPECT_EQ(m.outputs[gfx::kOutD0][0], c.d0) << c.a;
        EXPECT_EQ(m.outputs[gfx::kOutD1][0], c.d1) << c.b;
    }
}

TEST(VertexMachineTest, PairsReadBeforeWritingAndTemporariesStartAtZero) {
    Machine m;
    Set(m.inputs[0], 2, 4, 8, 16);
    const Assembled paired = Assemble(
        "xvs.1.1\n"
        "mov r1, v0\n"
        "mul r1.xyz, r1, v0 || rcp r2.x, r1.w\n"
        "mov oD0, r1\n"
        "mov oD1, r2.x\n"
        "add r3, r3, v0\n"
        "mov oT0, r3\n",
        gfx::XGASSEMBLE_SCREENSPACE);
    ASSERT_EQ(paired.result, gfx::D3D_OK) << paired.errors;
    // The two halves of a pair share one slot, so seven operations take six instructions.
    EXPECT_EQ(Count(paired.words), 6u);
    // In the pair, mul makes r1.x = 2 * 2 = 4 and leaves r1.w at 16, from which rcp gets 1/16. The
    // second run shows that temporaries are cleared: an r3 kept from the first would make oT0.x 4
    // instead of 2.
    for (int run = 0; run < 2; ++run) {
        m.Run(paired.words);
        EXPECT_EQ(m.outputs[gfx::kOutD0][0], 4);
        EXPECT_EQ(m.outputs[gfx::kOutD0][3], 16);
        EXPECT_EQ(m.outputs[gfx::kOutD1][0], 1.0f / 16);
        EXPECT_EQ(m.outputs[gfx::kOutT0][0], 2);  // r3 began at 0 on both runs
    }
    // Unknown operations and registers in raw words do nothing.
    std::vector<uint32_t> junk(1 + 4 * 3, 0xFFFFFFFFu);
    // Gives the filler a proper header for three instructions. Run drops this word, so the machine
    // sees three slots with every bit set.
    junk[0] = gfx::VertexProgramHeader(3);
    m.Run(junk);
    // The earlier runs left 4 in this component; 0 shows that outputs were reset and that the
    // filler wrote nothing to it.
    EXPECT_EQ(m.outputs[gfx::kOutD0][0], 0);
}

TEST(XGSpliceVertexShadersTest, JoinsPartsInOrderWithOneEnd) {
    test::RecordingDebugMonitor monitor;
    Assembled skin = Assemble(kSkinOneWeight);
    Assembled closing = Assemble("xvs.1.1\nmov oPos.xyz, r3\nmov oPos.w, v0.w\nmov oD0, c[-95]\n");
    // Four text lines plus the two epilogue instructions; the count is lowered by that 2 below.
    ASSERT_EQ(Count(skin.words), 6u);
    // As the skin generator does: each assembled part loses its epilogue.
    skin.words[0] -= 2;
    // The count sits in the low bits of the header, so lowering it hides the skin's epilogue from
    // the splicer although its words are still in the vector. The closing part keeps its own,
    // giving 4 + (3 + 2) = 9 instructions in all.
    const uint32_t* parts[] = {skin.words.data(), closing.words.data()};
    // Room for the header and nine instructions, 37 words, followed by 16 filler words that reveal
    // a write past the end.
    std::vector<uint32_t> out(1 + 4 * 9 + 16, 0xCDCDCDCDu);
    uint32_t size = 0, total = 0;
    ASSERT_EQ(gfx::XGSpliceVertexShaders(out.data(), static_cast<uint32_t>(out.size()), &size,
                                         &total, parts, 2, gfx::XGSPLICE_INSTRUCTIONORDERING),
              gfx::D3D_OK);
    EXPECT_EQ(total, 9u);
    // The size is reported in bytes, 37 words * 4 = 148, whereas the capacity passed in is counted
    // in words.
    EXPECT_EQ(size, (1 + 9 * 4) * 4u);
    EXPECT_EQ(out[0], gfx::VertexProgramHeader(9));
    // The skin's four instructions, 64 bytes, must arrive unchanged. None of them carries the end
    // mark, because the epilogue followed them when they were assembled.
    EXPECT_EQ(0, std::memcmp(out.data() + 1, skin.words.data() + 1, 4 * 4 * 4));
    for (uint32_t i = 0; i < 9; ++i)
        EXPECT_EQ((out[1 + 4 * i] & gfx::kVpLast) != 0, i == 8) << i;
    EXPECT_EQ(out[1 + 9 * 4], 0xCDCDCDCDu);

    // The spliced program skins: bone rows at c[-90 + offset].
    Machine m;
    // Input 2 supplies offset 3, so c[a0.x + -90] reads c[-87] and the two rows after it. The rows
    // give 2 * 1 + 10 = 12, 3 * 2 + 20 = 26 and 4 * 3 + 30 = 42. With w = 1 the epilogue's
    // division changes nothing, and adding c[-37] yields 112, 226 and 42.
    Set(m.inputs[0], 1, 2, 3, 1);
    Set(m.inputs[2], 3, 0, 0, 0);
    Set(m.C(-87), 2, 0, 0, 10);
    Set(m.C(-86), 0, 3, 0, 20);
    Set(m.C(-85), 0, 0, 4, 30);
    Set(m.C(-37), 100, 200, 0, 0);
    // Cuts off the filler words, since Run copies everything after the header into program memory.
    std::vector<uint32_t> spliced(out.begin(), out.begin() + 1 + 9 * 4);
    m.Run(spliced);
    EXPECT_FLOAT_EQ(m.outputs[gfx::kOutPos][0], 112);
    EXPECT_FLOAT_EQ(m.outputs[gfx::kOutPos][1], 226);
    EXPECT_FLOAT_EQ(m.outputs[gfx::kOutPos][2], 42);

    // Refusals write nothing.
    const uint32_t notAProgram[] = {0x12345678};
    // The first part is valid and the second is not, so one bad header is enough to refuse the
    // whole splice.
    const uint32_t* bad[] = {skin.words.data(), notAProgram};
    std::vector<uint32_t> small(4, 0);
    EXPECT_EQ(gfx::XGSpliceVertexShaders(out.data(), static_cast<uint32_t>(out.size()), &size,
                                         &total, bad, 2, 0),
              gfx::D3DERR_INVALIDCALL);
    // Four words cannot hold the 37 needed, and the buffer must come back untouched, without even
    // a header or a first part.
    EXPECT_EQ(gfx::XGSpliceVertexShaders(small.data(), 4, &size, &total, parts, 2, 0),
              gfx::D3DERR_INVALIDCALL);
    EXPECT_EQ(small, std::vector<uint32_t>(4, 0));
}

// There are no expected values here: the direct run is the reference and the decoded run must
// agree with it bit for bit. The generator has a fixed seed, so the same build repeats the same
// programs and a failure can be reproduced.
TEST(VertexMachineTest, DecodedProgramsMatchTheMachineOnArbitraryWords) {
    // Random words reach every operation, file, swizzle, negation, relative
    // constant, out-of-range register and pairing; values include NaN,
    // infinities, zeros and a0.x offsets in and out of range.
    std::mt19937 rng(95);
    const float special[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 3.75f, -90.0f, 200.0f,
                             1e30f, -1e-30f, INFINITY, -INFINITY, NAN};
    // Takes about half the values from the special list, because a uniform draw from -8 to 8 would
    // hardly ever produce an exact zero and never a NaN, an infinity or a large address offset.
    auto value = [&] {
        return rng() % 2 ? special[rng() % std::size(special)]
                         : std::uniform_real_distribution<float>(-8, 8)(rng);
    };
    Machine m;
    std::vector<uint32_t> memory(gfx::kProgramSlots * 4);
    for (int round = 0; round < 300; ++round) {
        for (uint32_t& w : memory) w = rng();
        // Only the first word of each slot is adjusted. Its low ten bits become two five-bit
        // fields, each from 0 to 23, and the end mark is set in about one slot in six; the other
        // three words stay fully random.
        for (uint32_t slot = 0; slot < gfx::kProgramSlots; ++slot) {
            uint32_t& op = memory[slot * 4];
            // Mostly known operations, ending every few slots.
            op = (op & ~0x3FFu) | (rng() % 24) | (rng() % 24) << 5;
            op = rng() % 6 ? op & ~gfx::kVpLast : op | gfx::kVpLast;
        }
        for (auto& c : m.constants)
            for (float& x : c) x = value();
        for (auto& v : m.inputs)
            for (float& x : v) x = value();
        // Starts at any slot, including ones near the end, where no end mark may follow. The two
        // forms must therefore also agree on what happens when program memory runs out.
        m.ExpectDecodedRunMatches(memory.data(), rng() % gfx::kProgramSlots);
    }
}
