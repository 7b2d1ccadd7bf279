// The programmable tier drawing: vertex programs, register combiners and
// their texture modes, point sprites, depth compare and depth read as
// colour, YUY2, the screen-space offset and state blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <bit>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/gfx/xgraphics.h"
#include "tests/platform/gfx/rasterfixture.h"

namespace gfxtest {
namespace {

// A vertex for programs: v0 position, v2 palette offsets, v3 colour, v9 a set.
struct ProgramVertex {
    // The fields lie in the order of kDeclaration's tokens and take 52 bytes without padding: 16
    // for the position, 16 for the offsets, 4 for the colour and 16 for the set. Draws pass sizeof
    // of this type as the stride.
    float pos[4];
    float offsets[4];
    uint32_t colour;
    float t[4];
};
// The low bits of each token name the input register and the bits from 16 up its type. Offsets are
// not written anywhere: each element starts where the one before it ends, so v3 is found at byte
// 32 only because two FLOAT4 elements come first.
constexpr uint32_t kDeclaration[] = {
    gfx::D3DVSD_STREAM_TOKEN,
    gfx::D3DVSD_REG_TOKEN | gfx::D3DVSDT_FLOAT4 << 16 | 0,
    gfx::D3DVSD_REG_TOKEN | gfx::D3DVSDT_FLOAT4 << 16 | 2,
    gfx::D3DVSD_REG_TOKEN | gfx::D3DVSDT_D3DCOLOR << 16 | 3,
    gfx::D3DVSD_REG_TOKEN | gfx::D3DVSDT_FLOAT4 << 16 | 9,
    gfx::D3DVSD_END_TOKEN};

constexpr float kZs = 16777215.0f;  // the depth buffer's largest value

// Returns the assembled program as words, the first of which holds the instruction count in its
// low bits. Tests rely on that when they shorten or splice programs. On failure the assembler's
// message is reported through EXPECT and the result is empty, so the caller continues with no
// program words.
std::vector<uint32_t> AssembleText(const std::string& text, uint32_t flags) {
    gfx::XGBUFFER* compiled = nullptr;
    gfx::XGBUFFER* errors = nullptr;
    const gfx::HRESULT hr = gfx::XGAssembleShader("test", text.data(),
                                                  static_cast<uint32_t>(text.size()), flags,
                                                  nullptr, &compiled, &errors, nullptr);
    EXPECT_EQ(hr, gfx::D3D_OK) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    if (errors != nullptr) errors->Release();
    if (compiled == nullptr) return {};
    // The buffer's size is in bytes, hence the division by 4. The words are copied out before
    // Release, since the pointer belongs to the buffer.
    const auto* w = static_cast<const uint32_t*>(compiled->GetBufferPointer());
    std::vector<uint32_t> words(w, w + compiled->GetBufferSize() / 4);
    compiled->Release();
    return words;
}

// One combiner stage: AB into r0 for colour and alpha; the final combiner
// left empty, so r0 is the pixel.
gfx::D3DPIXELSHADERDEF OneStage(uint32_t rgbInputs, uint32_t alphaInputs, uint32_t rgbOutput,
                                uint32_t alphaOutput) {
    // Value initialisation clears the texture modes, the constants and the final combiner. Callers
    // that need more stages raise PSCombinerCount afterwards and fill the entries from index 1.
    gfx::D3DPIXELSHADERDEF def{};
    def.PSCombinerCount = 1;
    def.PSRGBInputs[0] = rgbInputs;
    def.PSAlphaInputs[0] = alphaInputs;
    def.PSRGBOutputs[0] = rgbOutput;
    def.PSAlphaOutputs[0] = alphaOutput;
    return def;
}

// The zero register through the invert mapping is 1 - 0 = 1. Multiplying by it passes the other
// input through unchanged, which is how a stage that only knows products can copy or add.
constexpr uint32_t kOne = gfx::PSInput(gfx::PS_REG_ZERO, gfx::PS_MAP_INVERT);
constexpr uint32_t kToR0 = gfx::PS_REG_R0 << gfx::PS_OUTPUT_AB_SHIFT;
// The sum output is A x B + C x D, so with B and D set to kOne a stage computes A + C.
constexpr uint32_t kSumToR0 = gfx::PS_REG_R0 << gfx::PS_OUTPUT_SUM_SHIFT;

// Adds vertex programs and combiner shaders to the base fixture and tracks what it creates. The
// tests mix both tiers: a Quad drawn with the fixed vertex format can still be shaded by
// combiners, and a program can draw without them.
class ProgramTest : public RasterTest {
protected:
    void SetUp() override {
        RasterTest::SetUp();
        // The 192-constant mode gives programs the registers from c[-96] to c[95], and the tests
        // below use both ends of that range.
        gfx::D3DDevice_SetShaderConstantMode(gfx::D3DSCM_192CONSTANTS);
        // With depth testing off, the z that a program writes does not decide whether its pixels
        // appear, so most programs here can leave it at zero or at any convenient value.
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_ZENABLE, 0);
        Clear(0);
    }
    void TearDown() override {
        // Nothing may be current when it is deleted: the pixel shader is unset before its objects
        // go, and the fixed vertex format is selected before the handles go. The base class comes
        // last, because it releases the device on which these calls work.
        gfx::D3DDevice_SetPixelShader(nullptr);
        for (gfx::D3DPixelShader* s : pixelShaders_) gfx::D3DDevice_DeletePixelShader(s);
        gfx::D3DDevice_SetVertexShader(kScreenFvf);
        for (uint32_t h : handles_) gfx::D3DDevice_DeleteVertexShader(h);
        RasterTest::TearDown();
    }
    // Creates a shader from the declaration and a program, and sets it.
    uint32_t UseProgram(const std::vector<uint32_t>& program) {
        uint32_t handle = 0;
        EXPECT_EQ(gfx::D3DDevice_CreateVertexShader(kDeclaration, program.data(), &handle, 0),
                  gfx::D3D_OK);
        // The handle is recorded before it is made current, so TearDown deletes it even if the
        // selection below fails.
        handles_.push_back(handle);
        EXPECT_EQ(gfx::D3DDevice_SetVertexShader(handle), gfx::D3D_OK);
        return handle;
    }
    // With the default flags the assembler appends the epilogue that divides by w and adds the
    // viewport offset. Texts assembled with XGASSEMBLE_SCREENSPACE get none and must write pixel
    // positions themselves.
    uint32_t UseText(const std::string& text, uint32_t flags = gfx::XGASSEMBLE_ACCEPTED) {
        return UseProgram(AssembleText(text, flags));
    }
    // A screen-space program: v0 is the pixel position, v3 the colour and
    // c[0]..c[3] the four texture sets.
    void UseScreenProgram() {
        // The texture sets come from constants, not from the vertices, so they are equal over the
        // whole quad and all its pixels sample the same place. That makes a single pixel enough to
        // check a draw.
        UseText("xvs.1.1\nmov oPos, v0\nmov oD0, v3\nmov oT0, c0\nmov oT1, c1\nmov oT2, c2\n"
                "mov oT3, c3\n",
                gfx::XGASSEMBLE_SCREENSPACE);
    }
    void SetConstant(int32_t reg, float x, float y, float z, float w) {
        // Negative registers are accepted as they stand. The count of 1 is in registers of four
        // floats, not in floats.
        const float v[4] = {x, y, z, w};
        gfx::D3DDevice_SetVertexShaderConstant(reg, v, 1);
    }
    void ProgramQuad(float x0, float y0, float x1, float y1, uint32_t colour) {
        // Corners are in pixels with depth 0 and w 1. The palette offsets and v9 are zero, so a
        // program that needs its own texture coordinates per vertex has to build its vertices
        // itself.
        const ProgramVertex v[4] = {{{x0, y0, 0, 1}, {}, colour, {}},
                                    {{x1, y0, 0, 1}, {}, colour, {}},
                                    {{x1, y1, 0, 1}, {}, colour, {}},
                                    {{x0, y1, 0, 1}, {}, colour, {}}};
        ASSERT_EQ(gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_QUADLIST, 4, v, sizeof(ProgramVertex)),
                  gfx::D3D_OK);
    }
    gfx::D3DPixelShader* UseCombiners(const gfx::D3DPIXELSHADERDEF& def) {
        gfx::D3DPixelShader* shader = nullptr;
        EXPECT_EQ(gfx::D3DDevice_CreatePixelShader(&def, &shader), gfx::D3D_OK);
        // A null return lets the test go on after the EXPECT has failed, without a null entry in
        // the list that TearDown deletes.
        if (shader == nullptr) return nullptr;
        pixelShaders_.push_back(shader);
        EXPECT_EQ(gfx::D3DDevice_SetPixelShader(shader), gfx::D3D_OK);
        return shader;
    }
    // Pixels of the frame that are not black.
    std::vector<std::pair<uint32_t, uint32_t>> Lit(const test::Image& image) {
        std::vector<std::pair<uint32_t, uint32_t>> lit;
        // The scan goes row by row, left to right, so expected lists must be written in that
        // order: (9, 9), (10, 9), then (9, 10). The whole word is compared with 0, so opaque
        // black, 0xFF000000, is listed as lit while the cleared value 0 is not.
        for (uint32_t y = 0; y < image.height; ++y)
            for (uint32_t x = 0; x < image.width; ++x)
                if (At(image, x, y) != 0) lit.push_back({x, y});
        return lit;
    }

    // Both lists are emptied of meaning by TearDown, which deletes what they name. A handle made
    // without UseProgram must be added here by the test.
    std::vector<uint32_t> handles_;
    std::vector<gfx::D3DPixelShader*> pixelShaders_;
};

using Pixels = std::vector<std::pair<uint32_t, uint32_t>>;

// ------------------------------------------------------------ vertex programs

TEST_F(ProgramTest, ClipSpaceWithEpilogueAndScreenSpaceWithoutLandOnOnePixel) {
    // Clip space scaled by the viewport (c[-38]); the epilogue divides and
    // adds the offset (c[-37]). (40, 20) on the 64 x 64 target, w = 2.
    UseText("xvs.1.1\nmul oPos, v0, c[-38]\nmov oD0, v3\n");
    // The viewport scale is 32 in x and -32 in y. So x = 0.5 * 32 / 2 + 32 = 40 and y = 0.75 * -32
    // / 2 + 32 = 20. A w other than 1 shows that the epilogue really divides.
    const ProgramVertex clip{{0.5f, 0.75f, 1.0f, 2.0f}, {}, 0xFFFF0000, {}};
    ASSERT_EQ(gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_POINTLIST, 1, &clip, sizeof clip),
              gfx::D3D_OK);
    EXPECT_EQ(Lit(Frame()), (Pixels{{40, 20}}));
    // The viewport's constants serve in the 96 mode too.
    Clear(0);
    // The program is not set again after the switch, so this draw also shows that the current
    // program survives a change of constant mode.
    gfx::D3DDevice_SetShaderConstantMode(gfx::D3DSCM_96CONSTANTS);
    ASSERT_EQ(gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_POINTLIST, 1, &clip, sizeof clip),
              gfx::D3D_OK);
    EXPECT_EQ(Lit(Frame()), (Pixels{{40, 20}}));

    Clear(0);
    UseText("xvs.1.1\nmov oPos, v0\nmov oD0, v3\n", gfx::XGASSEMBLE_SCREENSPACE);
    // Here the position is already in pixels and the depth in buffer units, as no epilogue
    // follows. The colour differs from the first draw's, so the check below can tell that this
    // program ran.
    const ProgramVertex screen{{40, 20, 0.5f * kZs, 1.0f}, {}, 0xFF00FF00, {}};
    ASSERT_EQ(gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_POINTLIST, 1, &screen, sizeof screen),
              gfx::D3D_OK);
    const test::Image f = Frame();
    EXPECT_EQ(Lit(f), (Pixels{{40, 20}}));
    EXPECT_EQ(At(f, 40, 20), 0xFF00FF00u);
}

// Checks the path a skinning renderer takes: two separately assembled programs are joined into
// one, created as a shader, loaded at a chosen slot and run from there. One vertex drawn as a
// point is enough, since its pixel shows the whole transform.
TEST_F(ProgramTest, SplicedSkinningPutsTheVertexAtItsScreenPosition) {
    // The one-weight skinning text without its epilogue, then a closing
    // fragment that divides and adds c[-96] itself, loaded at slot 12.
    std::vector<uint32_t> skin = AssembleText(
        "xvs.1.1\nmov a0.x, v2.x\ndp4 r3.x, v0, c[a0.x + -90]\n"
        "dp4 r3.y, v0, c[a0.x + -89]\ndp4 r3.z, v0, c[a0.x + -88]\n",
        0x6006);
    // Four instructions are written in the text and the assembler adds two for the epilogue.
    // Lowering the count in the header by 2 cuts them off the end, so the closing fragment can
    // follow directly. The assertion guards that subtraction: with another epilogue length it
    // would cut real instructions.
    ASSERT_EQ(skin[0] & gfx::kVertexProgramCountMask, 6u);
    skin[0] -= 2;
    // The fragment writes oPos first and then reads it back as r12, so the order of its lines
    // matters: the reciprocal needs the w, and the last mad needs the x, y and z written above it.
    const std::vector<uint32_t> closing = AssembleText(
        "xvs.1.1\nmov oPos.xyz, r3\nmov oPos.w, v0.w\nmov oD0, v3\n"
        "rcc r1.x, r12.w\nmad oPos.xyz, r12, r1.x, c[-96]\n",
        gfx::XGASSEMBLE_SCREENSPACE);
    const uint32_t* parts[] = {skin.data(), closing.data()};
    // One header word, four words for each of the 4 + 5 = 9 instructions, and 16 words to spare.
    // The splicer is told the vector's size in words.
    std::vector<uint32_t> program(1 + 9 * 4 + 16);
    uint32_t size = 0, total = 0;
    ASSERT_EQ(gfx::XGSpliceVertexShaders(program.data(), static_cast<uint32_t>(program.size()),
                                         &size, &total, parts, 2, gfx::XGSPLICE_INSTRUCTIONORDERING),
              gfx::D3D_OK);
    ASSERT_EQ(total, 9u);
    uint32_t handle = 0;
    ASSERT_EQ(gfx::D3DDevice_CreateVertexShader(kDeclaration, program.data(), &handle, 0), gfx::D3D_OK);
    handles_.push_back(handle);
    // The shader is loaded at slot 12 and then selected there. UseProgram is not used, because it
    // would set the shader through SetVertexShader instead, so the handle was added to handles_ by
    // hand.
    ASSERT_EQ(gfx::D3DDevice_LoadVertexShader(handle, 12), gfx::D3D_OK);
    ASSERT_EQ(gfx::D3DDevice_SelectVertexShader(handle, 12), gfx::D3D_OK);
    // Bone 3's rows: (1, 2, 3) -> (2 + 10, 6 + 14, 3 + 0) pixels; offset (20, 10).
    SetConstant(-87, 2, 0, 0, 10);
    // The vertex carries the offset 3 in v2.x, which the program moves to a0. The rows are then
    // read from c[3 - 90] = c[-87], c[-86] and c[-85], three registers per bone. The w of 1 makes
    // the final multiplication by 1 / w neutral, leaving (12, 20) + (20, 10) = (32, 30).
    SetConstant(-86, 0, 3, 0, 14);
    SetConstant(-85, 0, 0, 1, 0);
    SetConstant(-96, 20, 10, 0, 0);
    const ProgramVertex v{{1, 2, 3, 1}, {3, 0, 0, 0}, 0xFFFFFFFF, {}};
    ASSERT_EQ(gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_POINTLIST, 1, &v, sizeof v), gfx::D3D_OK);
    EXPECT_EQ(Lit(Frame()), (Pixels{{32, 30}}));
}

// The skin shaders' generated texts for two keys, spliced with their fixed
// fragments, place a skinned vertex and colour it as computed by hand.
TEST_F(ProgramTest, GeneratedSkinShadersPlaceAndLightAVertex) {
    // Matches the declaration below element for element, in 72 bytes without padding. All six
    // registers from v0 to v5 are fed, though the one-weight program reads only the position, the
    // first offset and the uv.
    struct SkinVertex {
        float pos[4], weights[4], offsets[4], normal[3];
        uint32_t prelit;
        float uv[2];
    };
    const uint32_t declaration[] = {
        gfx::D3DVSD_STREAM_TOKEN,
        gfx::D3DVSD_REG_TOKEN | gfx::D3DVSDT_FLOAT4 << 16 | 0,
        gfx::D3DVSD_REG_TOKEN | gfx::D3DVSDT_FLOAT4 << 16 | 1,
        gfx::D3DVSD_REG_TOKEN | gfx::D3DVSDT_FLOAT4 << 16 | 2,
        gfx::D3DVSD_REG_TOKEN | gfx::D3DVSDT_FLOAT3 << 16 | 3,
        gfx::D3DVSD_REG_TOKEN | gfx::D3DVSDT_D3DCOLOR << 16 | 4,
        gfx::D3DVSD_REG_TOKEN | gfx::D3DVSDT_FLOAT2 << 16 | 5,
        gfx::D3DVSD_END_TOKEN};
    // Fixed fragments, written out in the assembler's syntax.
    const std::string normal = "xvs.1.1\ndp3 r5.w, r5, r5\nrsq r5.w, r5.w\nmul r5.xyz, r5, r5.w\n";
    // The fragments work together through fixed registers: r3 is the skinned position, r5 the
    // normal, r11 the colour gathered so far. Each program needs exactly one of colour and prelit
    // to start r11 before a light adds to it, and closing must come last, as it turns r3 and r11
    // into outputs.
    const std::string colour = "xvs.1.1\nmov r11, c[-91]\n";
    const std::string prelit = "xvs.1.1\nadd r11, v4, c[-91]\n";
    const std::string effect0 = "xvs.1.1\nmov oT0, v5\n";
    const std::string closing =
        "xvs.1.1\ndph oPos.x, r3, c[-95]\ndph oPos.w, r3, c[-92]\ndph oPos.y, r3, c[-94]\n"
        "dph oPos.z, r3, c[-93]\nmov oFog.x, r12.w || rcc r1.x, r12.w\nmul oD0, c[95], r11\n"
        "mad oPos.xyz, r12, r1.x, c[-96]\n";
    // Key {1, 0, 0, 0}: B = -90.
    const std::string skin1 =
        "xvs.1.1\nmov a0.x, v2.x\ndp4 r3.x, v0, c[a0.x + -90]\ndp4 r3.y, v0, c[a0.x + -89]\n"
        "dp4 r3.z, v0, c[a0.x + -88]\n";
    // Key {2, 1, 0, 0x80}: normals, B = -88, one directional light, pre-lit.
    std::string skin2 = "xvs.1.1\n";
    // Builds the blended matrix rows in r8 to r10. The first bone's pass uses mul, which starts
    // each row, and the second uses mad, which adds to it; a mad in the first pass would add to
    // whatever the registers held. That is 4 instructions per bone, 8 in all, and the 6 dot
    // products bring the program to 14.
    for (int j = 0; j < 2; ++j) {
        const char c = "xy"[j];
        skin2 += std::string("mov a0.x, v2.") + c + "\n";
        for (int row = 0; row < 3; ++row) {
            const std::string reg = "r" + std::to_string(8 + row);
            const std::string constant = "c[a0.x + " + std::to_string(-88 + row) + "]";
            skin2 += j == 0 ? "mul " + reg + ", v1." + c + ", " + constant + "\n"
                            : "mad " + reg + ", v1." + c + ", " + constant + ", " + reg + "\n";
        }
    }
    // The position is transformed with dp4, so the translation in each row's w counts; the normal
    // uses dp3, which leaves it out.
    skin2 += "dp4 r3.x, v0, r8\ndp4 r3.y, v0, r9\ndp4 r3.z, v0, r10\n"
             "dp3 r5.x, v3, r8\ndp3 r5.y, v3, r9\ndp3 r5.z, v3, r10\n";
    // The stored direction is the way the light travels, so the dot product is negated: a normal
    // pointing against it gives a positive amount. The max takes its lower bound from the
    // direction's w, which must therefore be 0 for surfaces facing away to stay unlit. Only
    // r11.xyz is written, so alpha keeps its earlier value.
    const std::string light =
        "xvs.1.1\ndp3 r6.x, c[0 + -90], r5\nmax r6.x, c[-90].w, -r6.x\n"
        "mad r11.xyz, c[0 + 1 + -90].xyz, r6.xxx, r11.xyz\n";

    // In splice order; generated parts lose their epilogue, fragments have none.
    struct Part {
        // A reference, so the strings must outlive the call to build. They are locals of the test,
        // and the lists passed in live until the call returns.
        const std::string& text;
        bool generated;
    };
    // Assembles the parts, splices them in the order given, and leaves the result loaded and
    // selected at slot 12. The returned total lets the caller check the length against a sum
    // written out by part.
    auto build = [&](const std::vector<Part>& order) {
        std::vector<std::vector<uint32_t>> parts;
        for (const Part& part : order) {
            parts.push_back(AssembleText(part.text, part.generated ? 0x6006 : gfx::XGASSEMBLE_SCREENSPACE));
            // The same cut as in the test above: the two epilogue instructions at the end of a
            // generated part would otherwise run in the middle of the joined program.
            if (part.generated) parts.back()[0] -= 2;
        }
        std::vector<const uint32_t*> pointers;
        uint32_t instructions = 0;
        for (const auto& part : parts) {
            pointers.push_back(part.data());
            // The count is read after the cut, so it covers only the instructions that are to be
            // joined, and the splicer's own total must agree with it.
            instructions += part[0] & gfx::kVertexProgramCountMask;
        }
        std::vector<uint32_t> program(instructions * 4 + 16);
        uint32_t size = 0, total = 0;
        EXPECT_EQ(gfx::XGSpliceVertexShaders(program.data(), static_cast<uint32_t>(program.size()), &size,
                                             &total, pointers.data(), static_cast<uint32_t>(pointers.size()),
                                             gfx::XGSPLICE_INSTRUCTIONORDERING),
                  gfx::D3D_OK);
        EXPECT_EQ(total, instructions);
        uint32_t handle = 0;
        EXPECT_EQ(gfx::D3DDevice_CreateVertexShader(declaration, program.data(), &handle, 0), gfx::D3D_OK);
        // Recorded for TearDown even though the shader is selected through its slot and never
        // passed to SetVertexShader.
        handles_.push_back(handle);
        EXPECT_EQ(gfx::D3DDevice_LoadVertexShader(handle, 12), gfx::D3D_OK);
        EXPECT_EQ(gfx::D3DDevice_SelectVertexShader(handle, 12), gfx::D3D_OK);
        return total;
    };
    // The projection rows: x = (2 x + 4) / w, y = 2 y / w, w = 2; the
    // offset (20, 10); the material colour white.
    SetConstant(-95, 2, 0, 0, 4);
    SetConstant(-94, 0, 2, 0, 0);
    // The row is constant, so every vertex gets the same z of 1000 before the divide. Depth
    // testing is off, and the position checked is x and y only.
    SetConstant(-93, 0, 0, 0, 1000);
    // The w row is also constant: 2 for any vertex, which makes the perspective divide visible in
    // the results without depending on the bones.
    SetConstant(-92, 0, 0, 0, 2);
    SetConstant(-96, 20, 10, 0, 0);
    SetConstant(95, 1, 1, 1, 1);
    SetConstant(-91, 0.25f, 0.25f, 0.25f, 1);  // ambient

    // Key 1: bone 3 moves by (-3, 5, 0): (5, 6, 7) -> (2, 11, 7) -> (24, 21).
    EXPECT_EQ(build({{skin1, true}, {colour, false}, {effect0, false}, {closing, false}}), 4u + 1 + 1 + 7);
    // The offset 3 leads to c[-87] as before. The skinned point (2, 11, 7) gives x = (2 * 2 + 4) /
    // 2 + 20 = 24 and y = 2 * 11 / 2 + 10 = 21. The colour is the ambient alone: 0.25 * 255 =
    // 63.75, rounded to 0x40.
    SetConstant(-87, 1, 0, 0, -3);
    SetConstant(-86, 0, 1, 0, 5);
    SetConstant(-85, 0, 0, 1, 0);
    const SkinVertex one{{5, 6, 7, 1}, {1, 0, 0, 0}, {3, 0, 0, 0}, {0, 0, -1}, 0, {0, 0}};
    ASSERT_EQ(gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_POINTLIST, 1, &one, sizeof one), gfx::D3D_OK);
    test::Image f = Frame();
    EXPECT_EQ(Lit(f), (Pixels{{24, 21}}));
    EXPECT_EQ(At(f, 24, 21), 0xFF404040u);

    // Key 2: a quarter of bone 0 (by (8, 0, 0)) and three quarters of bone 3
    // (by (0, 4, 0)): (5, 6, 7) -> (7, 9, 7) -> (29, 19). The normal (0, 0,
    // -1) faces the light along +z fully: ambient + light colour.
    Clear(0);
    EXPECT_EQ(build({{skin2, true}, {normal, false}, {prelit, false}, {light, true}, {effect0, false},
                     {closing, false}}),
              14u + 3 + 1 + 3 + 1 + 7);
    // The palette now starts at c[-88], since the light takes c[-90] and c[-89]. Bone 0 fills
    // c[-88] to c[-86] and bone 3 fills c[-85] to c[-83], which overwrites the rows left from the
    // first program.
    SetConstant(-88, 1, 0, 0, 8);
    SetConstant(-87, 0, 1, 0, 0);
    SetConstant(-86, 0, 0, 1, 0);
    SetConstant(-85, 1, 0, 0, 0);
    SetConstant(-84, 0, 1, 0, 4);
    SetConstant(-83, 0, 0, 1, 0);
    SetConstant(-90, 0, 0, 1, 0);     // the light's direction, and 0 in w
    SetConstant(-89, 0.5f, 0.25f, 0, 0);  // its colour
    // The weights mix the two moved points: 0.25 * (13, 6, 7) + 0.75 * (5, 10, 7) = (7, 9, 7).
    // Projected, x = (14 + 4) / 2 + 20 = 29 and y = 18 / 2 + 10 = 19. The colour sums to (0.75,
    // 0.5, 0.25), that is 0xBF, 0x80 and 0x40, as the pre-lit colour is 0.
    const SkinVertex two{{5, 6, 7, 1}, {0.25f, 0.75f, 0, 0}, {0, 3, 0, 0}, {0, 0, -1}, 0, {0, 0}};
    ASSERT_EQ(gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_POINTLIST, 1, &two, sizeof two), gfx::D3D_OK);
    f = Frame();
    EXPECT_EQ(Lit(f), (Pixels{{29, 19}}));
    EXPECT_EQ(At(f, 29, 19), 0xFFBF8040u);
}

// Covers loading a bare program, which has no handle and brings no declaration. The inputs are
// described either by the shader that was set before or by a format structure passed directly.
TEST_F(ProgramTest, ProgramsLoadedAtSlot12RunWithTheDeclarationOrAStaticFormat) {
    // A placeholder shader gives the declaration; the program comes alone.
    UseText("xvs.1.1\nmov oPos, c[0]\n", gfx::XGASSEMBLE_SCREENSPACE);
    const std::vector<uint32_t> screen =
        AssembleText("xvs.1.1\nmov oPos, v0\nmov oD0, v3\n", gfx::XGASSEMBLE_SCREENSPACE);
    ASSERT_EQ(gfx::D3DDevice_LoadVertexShaderProgram(screen.data(), 12), gfx::D3D_OK);
    // Handle 0 selects the slot without naming a shader, so the vertex layout is still that of the
    // placeholder set above. The placeholder's own program reads only a constant, so the point at
    // (5, 6) can come only from the program loaded here.
    ASSERT_EQ(gfx::D3DDevice_SelectVertexShader(0, 12), gfx::D3D_OK);
    const ProgramVertex v{{5, 6, 0, 1}, {}, 0xFF00FF00, {}};
    ASSERT_EQ(gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_POINTLIST, 1, &v, sizeof v), gfx::D3D_OK);
    EXPECT_EQ(Lit(Frame()), (Pixels{{5, 6}}));

    // A static format: position (two floats) at 4, colour at 0.
    struct Packed {
        // The colour comes first and the position second, the reverse of ProgramVertex, so a
        // layout taken over from the earlier declaration would not give the expected pixel.
        uint32_t colour;
        float x, y;
    };
    gfx::D3DVERTEXATTRIBUTEFORMAT format{};
    // The index into Input is the program's register; the values are the type, the byte offset and
    // the stream. The two floats are widened to (x, y, 0, 1), so the program can copy v0 straight
    // to oPos.
    format.Input[0] = {gfx::D3DVSDT_FLOAT2, 4, 0};
    format.Input[3] = {gfx::D3DVSDT_D3DCOLOR, 0, 0};
    ASSERT_EQ(gfx::D3DDevice_SelectVertexShaderDirect(&format, 12), gfx::D3D_OK);
    Clear(0);
    const Packed p{0xFFFF0000, 9, 3};
    ASSERT_EQ(gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_POINTLIST, 1, &p, sizeof p), gfx::D3D_OK);
    const test::Image f = Frame();
    EXPECT_EQ(Lit(f), (Pixels{{9, 3}}));
    EXPECT_EQ(At(f, 9, 3), 0xFFFF0000u);

    // Refused: a program that does not fit, an unknown type, a third stream.
    EXPECT_EQ(gfx::D3DDevice_LoadVertexShaderProgram(screen.data(), gfx::kProgramSlots - 1),
              gfx::D3DERR_INVALIDCALL);
    // The program in use reads v0 and v3 only. An entry for v5 is refused all the same, so the
    // structure is checked as a whole and not just where the program reads it.
    format.Input[5] = {0x77, 0, 0};
    EXPECT_EQ(gfx::D3DDevice_SelectVertexShaderDirect(&format, 12), gfx::D3DERR_INVALIDCALL);
    format.Input[5] = {gfx::D3DVSDT_FLOAT1, 0, 2};
    EXPECT_EQ(gfx::D3DDevice_SelectVertexShaderDirect(&format, 12), gfx::D3DERR_INVALIDCALL);
}

// The second triangle has one vertex whose x is not a number, while the first is valid and in the
// same draw call. The valid one must still appear.
TEST_F(ProgramTest, ANaNPositionDropsOnlyItsPrimitive) {
    UseText("xvs.1.1\nmov oPos, v0\nmov oD0, v3\n", gfx::XGASSEMBLE_SCREENSPACE);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const ProgramVertex v[6] = {
        {{0, 0, 0, 1}, {}, 0xFFFFFFFF, {}},  {{4, 0, 0, 1}, {}, 0xFFFFFFFF, {}},
        {{0, 4, 0, 1}, {}, 0xFFFFFFFF, {}},  {{10, 10, 0, 1}, {}, 0xFFFFFFFF, {}},
        {{nan, 10, 0, 1}, {}, 0xFFFFFFFF, {}}, {{10, 14, 0, 1}, {}, 0xFFFFFFFF, {}}};
    ASSERT_EQ(gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_TRIANGLELIST, 6, v, sizeof v[0]), gfx::D3D_OK);
    const test::Image f = Frame();
    EXPECT_EQ(At(f, 1, 1), 0xFFFFFFFFu);
    // The valid triangle lies on or above the line x + y = 4, so its pixels satisfy the bound. The
    // other triangle's finite corners start at x + y = 20, so a single pixel from it would break
    // the check.
    for (const auto& [x, y] : Lit(f)) EXPECT_LT(x + y, 5u) << x << ", " << y;
}

// ------------------------------------------------------------ combiners

TEST_F(ProgramTest, CombinerStagesMatchHandComputedPixels) {
    using gfx::PSInput;
    using gfx::PSInputs;
    // One row of the table. The definition is a function so that it is built when the row runs;
    // the lambdas capture the locals below by reference and must be called while this test's scope
    // is alive. v0 is the quad's colour, c0 and c1 the constants.
    struct Case {
        const char* name;
        std::function<gfx::D3DPIXELSHADERDEF()> def;
        uint32_t v0, c0, c1, expected;
    };
    // The plain forms read a register's colour, and those whose third argument is true read its
    // alpha. The colour and alpha halves of a stage have separate inputs, so most cases need both
    // forms.
    const uint32_t v0 = PSInput(gfx::PS_REG_V0), c0 = PSInput(gfx::PS_REG_C0);
    const uint32_t v0a = PSInput(gfx::PS_REG_V0, gfx::PS_MAP_IDENTITY, true);
    const uint32_t c0a = PSInput(gfx::PS_REG_C0, gfx::PS_MAP_IDENTITY, true);
    // The first case shows how to read a row. Red is 0x40 x 0xFF = 0x40, green 0xFF x 0x80 = 0x80,
    // blue 0x80 x 0x40 = 128 * 64 / 255 = 32 = 0x20, and alpha 0xFF x 0x80 = 0x80.
    const Case cases[] = {
        {"modulate", [&] { return OneStage(PSInputs(v0, c0, 0, 0), PSInputs(v0a, c0a, 0, 0), kToR0, kToR0); },
         0xFF40FF80, 0x80FF8040, 0, 0x80408020},
        {"invert", [&] {
             // Each channel becomes 1 - v0: 0x40 turns into 0xBF, 0xFF into 0 and 0x80 into 0x7F.
             // The alpha input is inverted too, so the opaque colour gives alpha 0.
             return OneStage(PSInputs(PSInput(gfx::PS_REG_V0, gfx::PS_MAP_INVERT), kOne, 0, 0),
                             PSInputs(PSInput(gfx::PS_REG_V0, gfx::PS_MAP_INVERT, true), kOne, 0, 0),
                             kToR0, kToR0);
         },
         0xFF40FF80, 0, 0, 0x00BF007F},
        {"sum, bias and scale 2, clamped", [&] {
             // Computes (v0 + c0 - 0.5) * 2. Blue stays in range: (0.502 + 0.251 - 0.5) * 2 =
             // 0.506, which is 0x81. Red is about 1.5 and green about 2, so both are clamped to
             // 0xFF, and so is alpha.
             const uint32_t out = kSumToR0 | gfx::PS_OUTPUT_BIAS | gfx::PS_SCALE_2 << gfx::PS_OUTPUT_SCALE_SHIFT;
             return OneStage(PSInputs(v0, kOne, c0, kOne), PSInputs(v0a, kOne, c0a, kOne), out, out);
         },
         0xFF40FF80, 0x80FF8040, 0, 0xFFFFFF81},
        {"greyscale dot product", [&] {
             // The dot product puts one value in all three channels: 1 * 77 / 255 + 128 / 255 *
             // 150 / 255 = 0.597, or 0x98. Alpha is computed separately as an ordinary product.
             return OneStage(PSInputs(v0, c0, 0, 0), PSInputs(v0a, kOne, 0, 0),
                             kToR0 | gfx::PS_OUTPUT_AB_DOT, kToR0);
         },
         0xFFFF8000, 0x004D961C, 0, 0xFF989898},
        {"intermediates clamp to -1..1", [&] {
             // Stage 0: r1 = -(2 v0 - 1) x 4, clamped; stage 1: r0 = -r1 / 2.
             // Red: -4 clamps to -1, giving 0.5 (unclamped it would give 1).
             const uint32_t neg = PSInput(gfx::PS_REG_V0, gfx::PS_MAP_EXPAND, false, true);
             gfx::D3DPIXELSHADERDEF def =
                 OneStage(PSInputs(neg, kOne, 0, 0), PSInputs(v0a, kOne, 0, 0),
                          gfx::PS_REG_R1 | gfx::PS_SCALE_4 << gfx::PS_OUTPUT_SCALE_SHIFT, kToR0);
             def.PSCombinerCount = 2;
             def.PSRGBInputs[1] =
                 PSInputs(PSInput(gfx::PS_REG_R1, gfx::PS_MAP_IDENTITY, false, true), kOne, 0, 0);
             def.PSRGBOutputs[1] = kToR0 | gfx::PS_SCALE_HALF << gfx::PS_OUTPUT_SCALE_SHIFT;
             return def;
         },
         0xFFFF0000, 0, 0, 0xFF800000},
        {"half bias, scale 2", [&] {
             // Subtracts 0.5 and doubles. Red 0xFF gives 1, blue 0xC1 gives (0.757 - 0.5) * 2 =
             // 0.514 or 0x83, and green 0x40 gives about -0.5, which the pixel shows as 0.
             return OneStage(PSInputs(PSInput(gfx::PS_REG_C0, gfx::PS_MAP_HALFBIAS), kOne, 0, 0),
                             PSInputs(v0a, kOne, 0, 0),
                             kToR0 | gfx::PS_SCALE_2 << gfx::PS_OUTPUT_SCALE_SHIFT, kToR0);
         },
         0xFFFFFFFF, 0x00FF40C1, 0, 0xFFFF0083},
        {"mux on r0 alpha", [&] {
             // Stage 0 puts v0's alpha in r0; stage 1 picks C x D (c1) when
             // its top bit is set, A x B (c0) otherwise.
             gfx::D3DPIXELSHADERDEF def = OneStage(0, PSInputs(v0a, kOne, 0, 0), 0, kToR0);
             def.PSCombinerCount = 2;
             // Both candidates are formed as products with 1 and the selection happens in the
             // output flags. The choice depends on the r0 alpha left by stage 0, so the alpha that
             // stage 1 writes to the same register does not affect it.
             def.PSRGBInputs[1] = PSInputs(c0, kOne, PSInput(gfx::PS_REG_C1), kOne);
             def.PSAlphaInputs[1] = PSInputs(v0a, kOne, 0, 0);
             def.PSRGBOutputs[1] = kSumToR0 | gfx::PS_OUTPUT_MUX;
             def.PSAlphaOutputs[1] = kToR0;
             return def;
         },
         0x80000000, 0x00FF0000, 0x000000FF, 0x800000FF},
    };
    // Takes its definition from the last entry of the table, so the mux case has to stay last.
    // Alpha 0x7F is the largest value with the top bit clear, next to 0x80 in the case above, so
    // the two together fix the threshold.
    const Case muxLow = {"mux, top bit clear", cases[std::size(cases) - 1].def, 0x7F000000,
                         0x00FF0000, 0x000000FF, 0x7FFF0000};
    std::vector<Case> all(std::begin(cases), std::end(cases));
    all.push_back(muxLow);
    for (const Case& c : all) {
        SCOPED_TRACE(c.name);
        Clear(0);
        // A new shader is created for each case and stays in pixelShaders_ until TearDown.
        UseCombiners(c.def());
        // Constants written after the shader is set reach the draw.
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_PSCONSTANT0_0, c.c0);
        // The offset from each constant's first state is the stage number. Stage 0 gets c0 and
        // stage 1 gets both, which covers the cases that read c0 in one stage and the mux that
        // reads both in the other.
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_PSCONSTANT1_0 + 1, c.c1);
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_PSCONSTANT0_0 + 1, c.c0);
        Quad(0, 0, 8, 8, c.v0);
        EXPECT_EQ(At(Frame(), 3, 3), c.expected) << std::hex << At(Frame(), 3, 3);
    }
}

// Draws the same fogged pixel by two routes: once with the blend spelled out in the final
// combiner's inputs, once with the definition's fog flag asking for it. Both must give the same
// colour.
TEST_F(ProgramTest, FinalCombinerBlendsFog) {
    // Fog factor 0.5 (linear, 0 to 2, at w = 1), fog colour blue, r0 red.
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_FOGENABLE, 1);
    // Linear fog gives (end - w) / (end - start) = (2 - 1) / (2 - 0) = 0.5, because Quad's rhw of
    // 1 means w = 1.
    const float start = 0.0f, end = 2.0f;
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_FOGSTART, std::bit_cast<uint32_t>(start));
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_FOGEND, std::bit_cast<uint32_t>(end));
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_FOGCOLOR, 0xFF0000FF);
    const uint32_t v0 = gfx::PSInput(gfx::PS_REG_V0);
    const uint32_t v0a = gfx::PSInput(gfx::PS_REG_V0, gfx::PS_MAP_IDENTITY, true);
    const uint32_t r0 = gfx::PSInput(gfx::PS_REG_R0);
    const uint32_t r0a = gfx::PSInput(gfx::PS_REG_R0, gfx::PS_MAP_IDENTITY, true);
    gfx::D3DPIXELSHADERDEF lerp = OneStage(gfx::PSInputs(v0, kOne, 0, 0), gfx::PSInputs(v0a, kOne, 0, 0), kToR0, kToR0);
    // The final combiner computes A x B + (1 - A) x C + D. With A the fog factor, B the shaded
    // colour and C the fog colour, red and blue each come out at half, 0x80. The alpha is taken
    // from input G, here r0's alpha.
    lerp.PSFinalCombinerInputsABCD =
        gfx::PSInputs(gfx::PSInput(gfx::PS_REG_FOG, gfx::PS_MAP_IDENTITY, true), r0,
                      gfx::PSInput(gfx::PS_REG_FOG), 0);
    lerp.PSFinalCombinerInputsEFG = gfx::PSInputs(0, 0, r0a, 0);
    gfx::D3DPIXELSHADERDEF flag = lerp;
    // Only D is used here, which passes r0 through unblended, so the fog in the result can come
    // only from the flag. The G input copied from lerp is kept by or-ing the flag in.
    flag.PSFinalCombinerInputsABCD = gfx::PSInputs(0, 0, 0, r0);
    flag.PSFinalCombinerInputsEFG |= gfx::PS_FINAL_FOG;
    for (const gfx::D3DPIXELSHADERDEF& def : {lerp, flag}) {
        Clear(0);
        UseCombiners(def);
        Quad(0, 0, 8, 8, 0xFFFF0000);
        EXPECT_EQ(At(Frame(), 3, 3), 0xFF800080u);
    }
}

// Runs two colour effects over one solid texel, each ending in the final combiner. Since the
// texture is a single colour, the place where the quad samples it has no influence on the result.
TEST_F(ProgramTest, GreyscaleAndSepiaOverATexture) {
    // L(t0) = (77 r + 150 g + 28 b) / 255 of the texel (1, 128/255, 0) is 0.5972.
    gfx::D3DTexture* texture = Texture(gfx::D3DFMT_A8R8G8B8, 2, 2, 1, [](uint32_t, uint32_t, uint32_t) {
        return 0x80FF8000u;
    });
    gfx::D3DDevice_SetTexture(0, texture);
    const uint32_t t0 = gfx::PSInput(gfx::PS_REG_T0);
    const uint32_t t0a = gfx::PSInput(gfx::PS_REG_T0, gfx::PS_MAP_IDENTITY, true);
    const uint32_t c0 = gfx::PSInput(gfx::PS_REG_C0), c1 = gfx::PSInput(gfx::PS_REG_C1);
    const uint32_t r0 = gfx::PSInput(gfx::PS_REG_R0), r1 = gfx::PSInput(gfx::PS_REG_R1);
    // The three colour bytes are 77, 150 and 28, the weights of the formula above. They add up to
    // 255, so a white texel would give a luminance of 1.
    const uint32_t weights = 0x004D961C;

    // Greyscale: r0 = L(t0); r0 = r0 + k1; r1 = r0 - k2; the output r1
    // with t0's alpha.
    gfx::D3DPIXELSHADERDEF grey = OneStage(gfx::PSInputs(t0, c0, 0, 0), 0, kToR0 | gfx::PS_OUTPUT_AB_DOT, 0);
    grey.PSTextureModes = gfx::PSTextureModes(gfx::PS_TEXTUREMODES_PROJECT2D, 0, 0, 0);
    grey.PSCombinerCount = 3;
    grey.PSRGBInputs[1] = gfx::PSInputs(r0, kOne, c0, kOne);
    grey.PSRGBOutputs[1] = kSumToR0;
    // D is the zero register inverted and then negated, which is -1. The sum r0 x 1 + c0 x -1 is
    // therefore a subtraction.
    grey.PSRGBInputs[2] = gfx::PSInputs(r0, kOne, c0, gfx::PSInput(gfx::PS_REG_ZERO, gfx::PS_MAP_INVERT, false, true));
    grey.PSRGBOutputs[2] = gfx::PS_REG_R1 << gfx::PS_OUTPUT_SUM_SHIFT;
    grey.PSFinalCombinerInputsABCD = gfx::PSInputs(0, 0, 0, r1);
    grey.PSFinalCombinerInputsEFG = gfx::PSInputs(0, 0, t0a, 0);
    UseCombiners(grey);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_PSCONSTANT0_0, weights);
    // Each stage reads its own c0, so the same register name stands for the weights in stage 0, k1
    // in stage 1 and k2 in stage 2. The result is (0.597 + 0.2, 0.597 + 0.102, 0.597 - 0.2) =
    // (0.797, 0.699, 0.397), or 0xCB, 0xB2 and 0x65.
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_PSCONSTANT0_0 + 1, 0x00331A00);  // k1: 0.2, 0.1, 0
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_PSCONSTANT0_0 + 2, 0x00000033);  // k2: 0, 0, 0.2
    Quad(0, 0, 8, 8, 0xFFFFFFFF);
    EXPECT_EQ(At(Frame(), 3, 3), 0x80CBB265u);

    // Sepia: r1 = L(t0); r1 x light + (1 - r1) x dark in the final combiner.
    gfx::D3DPIXELSHADERDEF sepia =
        OneStage(gfx::PSInputs(t0, c0, 0, 0), 0, (gfx::PS_REG_R1 << gfx::PS_OUTPUT_AB_SHIFT) | gfx::PS_OUTPUT_AB_DOT, 0);
    sepia.PSTextureModes = grey.PSTextureModes;
    // In the final combiner c0 and c1 are not a stage's constants but the two states set below.
    // Red is 0.597 * 1 + 0.403 * 0.2 = 0.678, or 0xAD, and green and blue follow in the same way.
    sepia.PSFinalCombinerInputsABCD = gfx::PSInputs(r1, c0, c1, 0);
    sepia.PSFinalCombinerInputsEFG = gfx::PSInputs(0, 0, t0a, 0);
    Clear(0);
    UseCombiners(sepia);
    // Set once more because a new shader has been made current since the weights were last
    // written.
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_PSCONSTANT0_0, weights);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_PSFINALCOMBINERCONSTANT0, 0xFFFFE580);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_PSFINALCOMBINERCONSTANT1, 0xFF330D00);
    Quad(0, 0, 8, 8, 0xFFFFFFFF);
    EXPECT_EQ(At(Frame(), 3, 3), 0x80AD8E4Cu);
    gfx::D3DDevice_SetTexture(0, nullptr);
}

// Combines four textures in three stages, with two different sets of weights. Alpha takes the same
// path as colour in both parts, and as the texels are opaque and the weights add up to 1 it must
// come out as 0xFF.
TEST_F(ProgramTest, WeightedSumAndAverageOfFourTextures) {
    const uint32_t texels[4] = {0xFF336699, 0xFFCC0033, 0xFF00FF66, 0xFF993300};
    for (uint32_t s = 0; s < 4; ++s) {
        // Copied into a local so that the lambda can capture the value itself.
        const uint32_t texel = texels[s];
        gfx::D3DDevice_SetTexture(s, Texture(gfx::D3DFMT_A8R8G8B8, 2, 2, 1,
                                             [texel](uint32_t, uint32_t, uint32_t) { return texel; }));
        // Points set s at the middle of the texture, with 1 in the last component so that the
        // projective divide changes nothing.
        SetConstant(static_cast<int32_t>(s), 0.5f, 0.5f, 0, 1);
    }
    UseScreenProgram();
    using gfx::PSInput;
    using gfx::PSInputs;
    const uint32_t t[4] = {PSInput(gfx::PS_REG_T0), PSInput(gfx::PS_REG_T1), PSInput(gfx::PS_REG_T2),
                           PSInput(gfx::PS_REG_T3)};
    const uint32_t ta[4] = {PSInput(gfx::PS_REG_T0, 0, true), PSInput(gfx::PS_REG_T1, 0, true),
                            PSInput(gfx::PS_REG_T2, 0, true), PSInput(gfx::PS_REG_T3, 0, true)};
    const uint32_t c0 = PSInput(gfx::PS_REG_C0), c1 = PSInput(gfx::PS_REG_C1);
    const uint32_t c0a = PSInput(gfx::PS_REG_C0, 0, true), c1a = PSInput(gfx::PS_REG_C1, 0, true);
    const uint32_t r0 = PSInput(gfx::PS_REG_R0), r1 = PSInput(gfx::PS_REG_R1);
    const uint32_t r0a = PSInput(gfx::PS_REG_R0, 0, true), r1a = PSInput(gfx::PS_REG_R1, 0, true);
    const uint32_t toR1 = gfx::PS_REG_R1 << gfx::PS_OUTPUT_SUM_SHIFT;
    const uint32_t modes = gfx::PSTextureModes(1, 1, 1, 1);

    // Weighted sum: r0 = t0 c0 + t1 c1; r1 = t2 c2 + t3 c3; r0 = r0 + r1.
    gfx::D3DPIXELSHADERDEF sum{};
    sum.PSTextureModes = modes;
    sum.PSCombinerCount = 3;
    sum.PSRGBInputs[0] = PSInputs(t[0], c0, t[1], c1);
    sum.PSAlphaInputs[0] = PSInputs(ta[0], c0a, ta[1], c1a);
    sum.PSRGBOutputs[0] = sum.PSAlphaOutputs[0] = kSumToR0;
    sum.PSRGBInputs[1] = PSInputs(t[2], c0, t[3], c1);
    sum.PSAlphaInputs[1] = PSInputs(ta[2], c0a, ta[3], c1a);
    // The second pair goes to r1, because r0 still holds the first pair's sum, which the last
    // stage needs.
    sum.PSRGBOutputs[1] = sum.PSAlphaOutputs[1] = toR1;
    sum.PSRGBInputs[2] = PSInputs(r0, kOne, r1, kOne);
    sum.PSAlphaInputs[2] = PSInputs(r0a, kOne, r1a, kOne);
    sum.PSRGBOutputs[2] = sum.PSAlphaOutputs[2] = kSumToR0;
    UseCombiners(sum);
    // 0x33 is 0.2 and 0x66 is 0.4. Red is 0.2 * 0.2 + 0.8 * 0.4 + 0 * 0.2 + 0.6 * 0.2 = 0.48.
    // Stage 0 takes the first two weights and stage 1 the others; stage 2 only adds and reads no
    // constant.
    const uint32_t weights[4] = {0x33333333, 0x66666666, 0x33333333, 0x33333333};
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_PSCONSTANT0_0, weights[0]);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_PSCONSTANT1_0, weights[1]);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_PSCONSTANT0_0 + 1, weights[2]);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_PSCONSTANT1_0 + 1, weights[3]);
    ProgramQuad(0, 0, 8, 8, 0xFFFFFFFF);
    EXPECT_EQ(At(Frame(), 3, 3), 0xFF7A5247u);  // (0.48, 0.32, 0.28)

    // Average with a = 128/255: r0 = a t0 + (1 - a) t1; r1 = a t2 + (1 - a)
    // t3; r0 = a r0 + (1 - a) r1.
    const uint32_t a = c0, notA = PSInput(gfx::PS_REG_C0, gfx::PS_MAP_INVERT);
    const uint32_t aa = c0a, notAa = PSInput(gfx::PS_REG_C0, gfx::PS_MAP_INVERT, true);
    gfx::D3DPIXELSHADERDEF average{};
    average.PSTextureModes = modes;
    average.PSCombinerCount = 3;
    const uint32_t pairs[3][2] = {{t[0], t[1]}, {t[2], t[3]}, {r0, r1}};
    const uint32_t alphaPairs[3][2] = {{ta[0], ta[1]}, {ta[2], ta[3]}, {r0a, r1a}};
    for (int s = 0; s < 3; ++s) {
        // Each pass pairs two inputs: first the textures 0 and 1, then 2 and 3, then the two
        // results. Only the middle pass writes r1, so the last one finds both halves. Red runs 0.2
        // and 0.8 to 0.499, 0 and 0.6 to 0.299, and those two to 0.399.
        average.PSRGBInputs[s] = PSInputs(pairs[s][0], a, pairs[s][1], notA);
        average.PSAlphaInputs[s] = PSInputs(alphaPairs[s][0], aa, alphaPairs[s][1], notAa);
        average.PSRGBOutputs[s] = average.PSAlphaOutputs[s] = s == 1 ? toR1 : kSumToR0;
    }
    Clear(0);
    UseCombiners(average);
    // All three stages need the factor, and each has its own copy of the constant.
    for (uint32_t s = 0; s < 3; ++s) gfx::D3DDevice_SetRenderState(gfx::D3DRS_PSCONSTANT0_0 + s, 0x80808080);
    ProgramQuad(0, 0, 8, 8, 0xFFFFFFFF);
    EXPECT_EQ(At(Frame(), 3, 3), 0xFF66664Du);  // (0.399, 0.400, 0.301)
    for (uint32_t s = 0; s < 4; ++s) gfx::D3DDevice_SetTexture(s, nullptr);
}

// The lighting and the mixing are done in two stages, with both texels lit at once in the first.
// The quad's colour has a blue and an alpha of about a half, so a lost factor shows in those
// channels.
TEST_F(ProgramTest, BumpProgramMixesTwoLitTexelsByTheirAlphas) {
    // r0 = t0 x diff, r1 = t1 x diff; r0.rgb = r0 (1 - t0.a) + r1 t1.a;
    // r0.a = diff.a.
    const uint32_t texels[2] = {0x40CC8844, 0xC0336699};
    for (uint32_t s = 0; s < 2; ++s) {
        const uint32_t texel = texels[s];
        gfx::D3DDevice_SetTexture(s, Texture(gfx::D3DFMT_A8R8G8B8, 2, 2, 1,
                                             [texel](uint32_t, uint32_t, uint32_t) { return texel; }));
        SetConstant(static_cast<int32_t>(s), 0.5f, 0.5f, 0, 1);
    }
    UseScreenProgram();
    using gfx::PSInput;
    using gfx::PSInputs;
    const uint32_t v0 = PSInput(gfx::PS_REG_V0), v0a = PSInput(gfx::PS_REG_V0, 0, true);
    gfx::D3DPIXELSHADERDEF bump{};
    bump.PSTextureModes = gfx::PSTextureModes(1, 1, 0, 0);
    bump.PSCombinerCount = 2;
    bump.PSRGBInputs[0] = PSInputs(PSInput(gfx::PS_REG_T0), v0, PSInput(gfx::PS_REG_T1), v0);
    // One stage can write its two products to different registers. The second stage then needs
    // both and may overwrite r0, as it reads its inputs before it writes.
    bump.PSRGBOutputs[0] = gfx::PS_REG_R0 << gfx::PS_OUTPUT_AB_SHIFT | gfx::PS_REG_R1 << gfx::PS_OUTPUT_CD_SHIFT;
    // The first texel is weighted by one minus its own alpha and the second by its own alpha, so
    // the weights need not add up to 1: here they are 0.749 and 0.753. Red is 0.8 * 0.749 + 0.2 *
    // 0.753 = 0.750.
    bump.PSRGBInputs[1] = PSInputs(PSInput(gfx::PS_REG_R0), PSInput(gfx::PS_REG_T0, gfx::PS_MAP_INVERT, true),
                                   PSInput(gfx::PS_REG_R1), PSInput(gfx::PS_REG_T1, 0, true));
    bump.PSRGBOutputs[1] = kSumToR0;
    bump.PSAlphaInputs[1] = PSInputs(v0a, kOne, 0, 0);
    bump.PSAlphaOutputs[1] = kToR0;
    UseCombiners(bump);
    ProgramQuad(0, 0, 8, 8, 0x80FFFF80);
    EXPECT_EQ(At(Frame(), 3, 3), 0x80BFB353u);  // (0.750, 0.701, 0.327), alpha 0.502
    for (uint32_t s = 0; s < 2; ++s) gfx::D3DDevice_SetTexture(s, nullptr);
}

// Each case starts from a valid definition and changes one field, so the refusal can be put down
// to that field. Creation must fail, leave the pointer null and report the reason through the
// recording monitor.
TEST_F(ProgramTest, DefinitionsOutOfRangeAreRefusedAtCreation) {
    const struct {
        const char* name;
        std::function<void(gfx::D3DPIXELSHADERDEF&)> spoil;
        const char* report;
    } cases[] = {
        {"no stages", [](auto& d) { d.PSCombinerCount = 0; }, "holds 0 combiner stages (1 to 8 run)"},
        {"nine stages", [](auto& d) { d.PSCombinerCount = 9; }, "holds 9 combiner stages (1 to 8 run)"},
        {"mode 6", [](auto& d) { d.PSTextureModes = gfx::PSTextureModes(0, 6, 0, 0); },
         "gives stage 1 texture mode 6"},
        {"lone dot-ST", [](auto& d) { d.PSTextureModes = gfx::PSTextureModes(1, 1, 5, 0); },
         "gives stage 2 a dot-product mode without its pair"},
        {"register 7", [](auto& d) { d.PSRGBInputs[0] = 7; }, "reads an unknown register in stage 0"},
        {"sum register in a stage", [](auto& d) { d.PSAlphaInputs[0] = gfx::PS_REG_EF_PROD << 8; },
         "reads an unknown register in stage 0"},
        {"write to c0", [](auto& d) { d.PSRGBOutputs[0] = gfx::PS_REG_C0 << 4; },
         "writes a register stage 0 cannot write"},
        {"final G from the sum", [](auto& d) { d.PSFinalCombinerInputsEFG = gfx::PS_REG_V1R0_SUM << 16; },
         "reads an unknown register in the final combiner's E, F or G"},
    };
    for (const auto& c : cases) {
        gfx::D3DPIXELSHADERDEF def = OneStage(0, 0, kToR0, kToR0);
        c.spoil(def);
        gfx::D3DPixelShader* shader = nullptr;
        EXPECT_EQ(gfx::D3DDevice_CreatePixelShader(&def, &shader), gfx::D3DERR_INVALIDCALL) << c.name;
        EXPECT_EQ(shader, nullptr);
        // The whole text is compared, so the wording of these reports is part of what is tested,
        // including the stage number and the value found.
        EXPECT_EQ(device_.LastReport(), std::string("pixel-shader definition ") + c.report);
    }
}

// ------------------------------------------------------------ texture modes

TEST_F(ProgramTest, PassThroughProjectionAndDotStModes) {
    UseScreenProgram();
    // t0: a 2 x 2 texture read with q = 2; t1 and t2: t0's texel dotted
    // with two coordinate sets, looking up t2's 4 x 4 texture; t3: its
    // coordinates as a colour.
    gfx::D3DTexture* picture = Texture(gfx::D3DFMT_A8R8G8B8, 2, 2, 1, [](uint32_t x, uint32_t y, uint32_t) {
        return x == 1 && y == 0 ? 0xFFC04080u : 0xFF000000u;
    });
    // Each texel holds its own column in red and its row in green, in steps of 0x40, so the
    // resulting colour tells which texel was read.
    gfx::D3DTexture* lookup = Texture(gfx::D3DFMT_A8R8G8B8, 4, 4, 1, [](uint32_t x, uint32_t y, uint32_t) {
        return 0xFF000000u | (x * 0x40u) << 16 | (y * 0x40u) << 8;
    });
    gfx::D3DDevice_SetTexture(0, picture);
    gfx::D3DDevice_SetTexture(2, lookup);
    SetConstant(0, 1.5f, 0.5f, 0.0f, 2.0f);        // (0.75, 0.25) after the divide
    // Stages 1 and 2 work as a pair. The first forms s as the dot product of its coordinates with
    // stage 0's texel, the second forms t and does the lookup, so the texture belongs on stage 2
    // and stage 1 needs none.
    SetConstant(1, 1.0f, 0.0f, 0.0f, 1.0f);        // s = n.x
    SetConstant(2, 0.0f, 1.0f, 0.0f, 1.0f);        // t = n.y
    SetConstant(3, 0.25f, 0.5f, 0.75f, 1.0f);
    const uint32_t modes = gfx::PSTextureModes(gfx::PS_TEXTUREMODES_PROJECT2D,
                                               gfx::PS_TEXTUREMODES_DOTPRODUCT,
                                               gfx::PS_TEXTUREMODES_DOT_ST,
                                               gfx::PS_TEXTUREMODES_PASSTHRU);
    const uint32_t stage[] = {gfx::PS_REG_T0, gfx::PS_REG_T2, gfx::PS_REG_T3};
    // t0's texel (0xC0, 0x40, 0x80) / 255 gives (s, t) = (0.753, 0.251):
    // texel (3, 1) of the 4 x 4 lookup.
    const uint32_t expected[] = {0xFFC04080, 0xFFC04000, 0xFF4080BF};
    // The texture modes are the same in every round; only the register shown as the pixel's colour
    // changes. Stage 3 passes its coordinates through, so (0.25, 0.5, 0.75, 1) becomes 0x40, 0x80,
    // 0xBF and alpha 0xFF.
    for (int i = 0; i < 3; ++i) {
        Clear(0);
        gfx::D3DPIXELSHADERDEF def = OneStage(
            gfx::PSInputs(gfx::PSInput(stage[i]), kOne, 0, 0),
            gfx::PSInputs(gfx::PSInput(stage[i], gfx::PS_MAP_IDENTITY, true), kOne, 0, 0), kToR0, kToR0);
        def.PSTextureModes = modes;
        UseCombiners(def);
        ProgramQuad(0, 0, 8, 8, 0xFFFFFFFF);
        EXPECT_EQ(At(Frame(), 3, 3), expected[i]) << i;
    }
    gfx::D3DDevice_SetTexture(0, nullptr);
    gfx::D3DDevice_SetTexture(2, nullptr);
}

// A normal-mapped, environment-mapped quad in the shape of the normal-map
// pipelines: stages 2D (normal map), 2D (base), dot product, dot-ST (the
// environment map looked up with the unexpanded normal); the combiners
// light the base by N . L, add the ambient and the environment term.
TEST_F(ProgramTest, NormalMappedQuadMatchesItsGolden) {
    // Normals of a row of domes, stored as 0.5 + 0.5 n.
    gfx::D3DTexture* normals = Texture(gfx::D3DFMT_A8R8G8B8, 16, 16, 1, [](uint32_t x, uint32_t y, uint32_t) {
        // The components run from -0.7 to 0.7. In a dome's corner nx * nx + ny * ny is 0.98, which
        // leaves nz at about 0.14, so the normals still point towards the viewer.
        const float nx = (static_cast<float>(x % 8) - 3.5f) / 5.0f, ny = (static_cast<float>(y % 8) - 3.5f) / 5.0f;
        const float nz = std::sqrt(std::max(0.0f, 1.0f - nx * nx - ny * ny));
        auto byte = [](float v) { return static_cast<uint32_t>(std::lround((0.5f + 0.5f * v) * 255.0f)); };
        return 0xFF000000u | byte(nx) << 16 | byte(ny) << 8 | byte(nz);
    });
    gfx::D3DTexture* base = Texture(gfx::D3DFMT_A8R8G8B8, 16, 16, 1, [](uint32_t x, uint32_t y, uint32_t) {
        return (x / 4 + y / 4) % 2 ? 0xFFE0C080u : 0xFF8090E0u;
    });
    gfx::D3DTexture* environment = Texture(gfx::D3DFMT_A8R8G8B8, 8, 8, 1, [](uint32_t x, uint32_t y, uint32_t) {
        return 0xFF000000u | (x * 32) << 16 | (y * 32) << 8 | 0x40;
    });
    gfx::D3DDevice_SetTexture(0, normals);
    gfx::D3DDevice_SetTexture(1, base);
    gfx::D3DDevice_SetTexture(3, environment);
    // Neighbouring texels are blended, so the image depends on the filtering as well as on the
    // combiners.
    for (uint32_t s = 0; s < 4; ++s) {
        gfx::D3DDevice_SetTextureStageState(s, gfx::D3DTSS_MAGFILTER, gfx::D3DTEXF_LINEAR);
        gfx::D3DDevice_SetTextureStageState(s, gfx::D3DTSS_MINFILTER, gfx::D3DTEXF_LINEAR);
    }
    using gfx::PSInput;
    using gfx::PSInputs;
    gfx::D3DPIXELSHADERDEF def{};
    // Stages 2 and 3 form a dot-product pair on the normal map's texel, and the environment map
    // therefore sits on stage 3. Stage 2 has no texture of its own.
    def.PSTextureModes = gfx::PSTextureModes(gfx::PS_TEXTUREMODES_PROJECT2D, gfx::PS_TEXTUREMODES_PROJECT2D,
                                             gfx::PS_TEXTUREMODES_DOTPRODUCT, gfx::PS_TEXTUREMODES_DOT_ST);
    def.PSCombinerCount = 3;
    // r0 = (2 t0 - 1) . (2 v0 - 1)
    def.PSRGBInputs[0] = PSInputs(PSInput(gfx::PS_REG_T0, gfx::PS_MAP_EXPAND), PSInput(gfx::PS_REG_V0, gfx::PS_MAP_EXPAND), 0, 0);
    def.PSRGBOutputs[0] = kToR0 | gfx::PS_OUTPUT_AB_DOT;
    // r0 = r0 x c0 (light) + c1 (ambient)
    def.PSRGBInputs[1] = PSInputs(PSInput(gfx::PS_REG_R0), PSInput(gfx::PS_REG_C0), PSInput(gfx::PS_REG_C1), kOne);
    def.PSRGBOutputs[1] = kSumToR0;
    // r0 = r0 x t1 + t3 x c1.a; alpha t1's
    def.PSRGBInputs[2] = PSInputs(PSInput(gfx::PS_REG_R0), PSInput(gfx::PS_REG_T1), PSInput(gfx::PS_REG_T3),
                                  PSInput(gfx::PS_REG_C1, gfx::PS_MAP_IDENTITY, true));
    def.PSRGBOutputs[2] = kSumToR0;
    def.PSAlphaInputs[2] = PSInputs(PSInput(gfx::PS_REG_T1, gfx::PS_MAP_IDENTITY, true), kOne, 0, 0);
    def.PSAlphaOutputs[2] = kToR0;
    def.PSFinalCombinerInputsABCD = PSInputs(0, 0, 0, PSInput(gfx::PS_REG_R0));
    def.PSFinalCombinerInputsEFG = PSInputs(0, 0, PSInput(gfx::PS_REG_R0, gfx::PS_MAP_IDENTITY, true), 0) | gfx::PS_FINAL_FOG;
    UseCombiners(def);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_PSCONSTANT0_0 + 1, 0x00FFF0D0);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_PSCONSTANT1_0 + 1, 0x00303040);
    // Stage 2 reads only the alpha of its c1, which weights the environment term: 0x60 / 255 =
    // 0.376. The ambient colour used by stage 1 is the separate state above.
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_PSCONSTANT1_0 + 2, 0x60303040);

    // The program passes the normal-map and base sets, the light carrier
    // in the diffuse colour and the two environment rows.
    UseText("xvs.1.1\nmov oPos, v0\nmov oD0, v3\nmov oT0, v9\nmov oT1, v9\nmov oT2, c0\nmov oT3, c1\n",
            gfx::XGASSEMBLE_SCREENSPACE);
    // The two rows pick out the texel's red and green, so the environment map is looked up with
    // the stored normal's x and y.
    SetConstant(0, 1.0f, 0.0f, 0.0f, 0.0f);
    SetConstant(1, 0.0f, 1.0f, 0.0f, 0.0f);
    const uint32_t light = 0xFFB0B0E0;  // a light from the upper left, towards the viewer
    // Coordinates run to 2 over 56 pixels, so the 16-texel textures are covered twice in each
    // direction.
    const ProgramVertex quad[4] = {{{4, 4, 0, 1}, {}, light, {0, 0, 0, 1}},
                                   {{60, 4, 0, 1}, {}, light, {2, 0, 0, 1}},
                                   {{60, 60, 0, 1}, {}, light, {2, 2, 0, 1}},
                                   {{4, 60, 0, 1}, {}, light, {0, 2, 0, 1}}};
    ASSERT_EQ(gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_QUADLIST, 4, quad, sizeof quad[0]), gfx::D3D_OK);
    EXPECT_TRUE(test::MatchesGolden("normalmap", Frame()));
    for (uint32_t s = 0; s < 4; ++s) gfx::D3DDevice_SetTexture(s, nullptr);
}

// ------------------------------------------------------------ sprites

TEST_F(ProgramTest, PointSpritesCoverTheirSquareWithStageThreeCoordinates) {
    // Shows stage 3's coordinates as a colour, so each sprite pixel tells where in the sprite it
    // lies.
    gfx::D3DPIXELSHADERDEF def = OneStage(
        gfx::PSInputs(gfx::PSInput(gfx::PS_REG_T3), kOne, 0, 0),
        gfx::PSInputs(gfx::PSInput(gfx::PS_REG_T3, gfx::PS_MAP_IDENTITY, true), kOne, 0, 0), kToR0,
        kToR0);
    def.PSTextureModes = gfx::PSTextureModes(0, 0, 0, gfx::PS_TEXTUREMODES_PASSTHRU);
    UseCombiners(def);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_POINTSPRITEENABLE, 1);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_POINTSIZE, std::bit_cast<uint32_t>(4.0f));
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_POINTSIZE_MAX, std::bit_cast<uint32_t>(64.0f));
    // On a pixel corner: the square's 4 x 4 pixel centres lie inside it.
    const ScreenVertex point{20.5f, 20.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0};
    ASSERT_EQ(gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_POINTLIST, 1, &point, sizeof point), gfx::D3D_OK);
    test::Image f = Frame();
    // With size 4 the square reaches from 18.5 to 22.5. Pixel centres lie on whole numbers, so 19
    // to 22 are inside, and the list is built in the row order that Lit returns.
    Pixels square;
    for (uint32_t y = 19; y < 23; ++y)
        for (uint32_t x = 19; x < 23; ++x) square.push_back({x, y});
    EXPECT_EQ(Lit(f), square);
    EXPECT_EQ(At(f, 19, 19), 0xFF202000u);  // (0.125, 0.125)
    // The coordinate is the distance from the square's edge over its size: (22 - 18.5) / 4 =
    // 0.875, or 0xDF.
    EXPECT_EQ(At(f, 22, 19), 0xFFDF2000u);  // (0.875, 0.125)
    EXPECT_EQ(At(f, 22, 22), 0xFFDFDF00u);

    // The size comes from the vertex program's oPts and is clamped to the maximum.
    Clear(0);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_POINTSIZE_MAX, std::bit_cast<uint32_t>(2.0f));
    UseText("xvs.1.1\nmov oPos, v0\nmov oPts.x, v9.x\n", gfx::XGASSEMBLE_SCREENSPACE);
    // The program asks for 6 and the maximum of 2 wins. The square from 9 to 11 then covers pixels
    // 9 and 10: a centre on the left or top edge counts, one on the right or bottom edge does not.
    const ProgramVertex sized{{10, 10, 0, 1}, {}, 0, {6, 0, 0, 0}};
    ASSERT_EQ(gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_POINTLIST, 1, &sized, sizeof sized), gfx::D3D_OK);
    EXPECT_EQ(Lit(Frame()), (Pixels{{9, 9}, {10, 9}, {9, 10}, {10, 10}}));

    // Scaled by distance: 64 (the viewport's height) x 1 / sqrt(C d^2) at
    // d = w = 16 is 4 pixels.
    Clear(0);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_POINTSIZE_MAX, std::bit_cast<uint32_t>(64.0f));
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_POINTSCALEENABLE, 1);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_POINTSCALE_A, 0);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_POINTSCALE_B, 0);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_POINTSCALE_C, std::bit_cast<uint32_t>(1.0f));
    // The w of 16 is the distance and v9.x the unscaled size of 1. With A and B zero only the
    // squared term is left: 64 / 16 = 4 pixels, so the square runs from 8 to 12 and its first
    // pixel is (8, 8).
    const ProgramVertex far{{10, 10, 0, 16}, {}, 0, {1, 0, 0, 0}};
    ASSERT_EQ(gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_POINTLIST, 1, &far, sizeof far), gfx::D3D_OK);
    EXPECT_EQ(Lit(Frame()).size(), 16u);
    EXPECT_EQ(Lit(Frame()).front(), (std::pair<uint32_t, uint32_t>{8, 8}));
}

// ------------------------------------------------------------ depth

TEST_F(ProgramTest, DepthSamplesAsACompareOrAsRawWords) {
    // A quad writes depth 0.25 over the left half; then the depth buffer is
    // read through headers of its own memory.
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_ZENABLE, 1);
    // With ALWAYS the quad's depth is stored whatever the buffer holds, so the left half is known
    // to be 0.25 and the right half keeps the cleared 1.0.
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_ZFUNC, gfx::D3DCMP_ALWAYS);
    Clear(0, 1.0f);
    Quad(0, 0, 32, 64, 0xFF000000, 0.25f);
    // Depth is off again from here, so the quads drawn below do not change the buffer they are
    // reading.
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_ZENABLE, 0);
    gfx::D3DSurface* depth = nullptr;
    ASSERT_EQ(gfx::D3DDevice_GetDepthStencilSurface(&depth), gfx::D3D_OK);
    gfx::D3DLOCKED_RECT locked{};
    ASSERT_EQ(gfx::D3DSurface_LockRect(depth, &locked, nullptr, gfx::D3DLOCK_READONLY), gfx::D3D_OK);
    const uint32_t pitch = static_cast<uint32_t>(locked.Pitch);
    // The address and the pitch are taken before the surface reference is released. The memory
    // itself belongs to the device's depth buffer, which stays.
    const uint32_t data = depth->Data | gfx::kPhysicalAlias;  // the alias bit is ignored
    gfx::D3DResource_Release(depth);

    UseScreenProgram();
    gfx::D3DPIXELSHADERDEF def = OneStage(
        gfx::PSInputs(gfx::PSInput(gfx::PS_REG_T0), kOne, 0, 0),
        gfx::PSInputs(gfx::PSInput(gfx::PS_REG_T0, gfx::PS_MAP_IDENTITY, true), kOne, 0, 0), kToR0, kToR0);
    def.PSTextureModes = gfx::PSTextureModes(gfx::PS_TEXTUREMODES_PROJECT2D, 0, 0, 0);
    UseCombiners(def);

    // Two headers on the stack describe the same memory with different formats, and nothing is
    // copied. The format decides the meaning: a depth format is compared with the third
    // coordinate, a colour format returns the word's bytes. They must be unbound before the test
    // returns, as the stage would otherwise name dead objects.
    gfx::D3DTexture shadow{}, raw{};
    ASSERT_NE(gfx::XGSetTextureHeader(64, 64, 1, 0, gfx::D3DFMT_LIN_D24S8, 0, &shadow, data, pitch), 0u);
    ASSERT_NE(gfx::XGSetTextureHeader(64, 64, 1, 0, gfx::D3DFMT_LIN_B8G8R8A8, 0, &raw, data, pitch), 0u);
    gfx::D3DDevice_SetTexture(0, &shadow);
    // Texel (8, 8) holds 0.25; r / q = 0.3 in depth units.
    SetConstant(0, 2 * 8.5f, 2 * 8.5f, 2 * 0.3f * kZs, 2);
    const struct {
        uint32_t func, expected;
    } compares[] = {{gfx::D3DCMP_LESS, 0x00000000}, {gfx::D3DCMP_GREATER, 0xFFFFFFFF},
                    {gfx::D3DCMP_ALWAYS, 0xFFFFFFFF}, {gfx::D3DCMP_NEVER, 0x00000000},
                    {gfx::D3DCMP_NOTEQUAL, 0xFFFFFFFF}};
    // The reference stands on the left of the comparison: 0.3 LESS than 0.25 is false and gives 0,
    // 0.3 GREATER than 0.25 is true and gives all ones.
    for (const auto& c : compares) {
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_SHADOWFUNC, c.func);
        // The clear colour differs from both possible results, so a draw that wrote nothing would
        // be noticed.
        gfx::D3DDevice_Clear(0, nullptr, gfx::D3DCLEAR_TARGET, 0x12345678, 0, 0);  // depth kept
        ProgramQuad(40, 40, 48, 48, 0xFFFFFFFF);
        EXPECT_EQ(At(Frame(), 44, 44), c.expected) << std::hex << c.func;
    }
    // Texel (40, 8) still holds the cleared 1.0: nothing is greater.
    SetConstant(0, 40.5f, 8.5f, 0.3f * kZs, 1);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_SHADOWFUNC, gfx::D3DCMP_GREATER);
    ProgramQuad(40, 40, 48, 48, 0xFFFFFFFF);
    EXPECT_EQ(At(Frame(), 44, 44), 0x00000000u);

    // As colour: the top depth byte (0.25 -> 0x40) in blue, stencil in alpha.
    gfx::D3DDevice_SetTexture(0, &raw);
    // The stored word holds depth in its upper 24 bits and stencil in the low 8. 0.25 makes it
    // 0x40000000, and this format takes blue from the top byte and alpha from the lowest.
    SetConstant(0, 8.5f, 8.5f, 0, 1);
    ProgramQuad(40, 40, 48, 48, 0xFFFFFFFF);
    EXPECT_EQ(At(Frame(), 44, 44), 0x00000040u);
    gfx::D3DDevice_SetTexture(0, nullptr);
}

// ------------------------------------------------------------ bump environment

TEST_F(ProgramTest, BumpEnvironmentLookupsMatchTheTable) {
    // Stage 0 perturbs stage 1's coordinates by its texel's blue (u) and
    // green (v) as signed bytes / 128, through the matrix (1, 0; 0, 0.5);
    // stage 1 reads a 128 x 256 table whose texels name their cell.
    struct BumpVertex {
        // Two coordinate sets follow the colour, as the vertex format set below requires;
        // kScreenFvf describes only one.
        float x, y, z, rhw;
        uint32_t diffuse;
        float u0, v0, u1, v1;
    };
    const struct {
        uint8_t blue, green;
        uint32_t expected;
    } cases[] = {
        {200, 10, 0xFF480A00},   // column 72, row 10 + 256 wrapped
        {128, 255, 0xFF00FF00},  // column 0, row 255
        {255, 128, 0xFF7F8000},  // column 127, row 128
        {100, 50, 0xFF000000},   // past the right edge: the border
    };
    // The bump texture is linear, so the quad's first set runs from 0 to 4 in texels and each of
    // the four pixels reads its own case.
    gfx::D3DTexture* bumps = Texture(gfx::D3DFMT_LIN_A8R8G8B8, 4, 1, 1, [&](uint32_t x, uint32_t, uint32_t) {
        return 0xFF000000u | uint32_t{cases[x].green} << 8 | cases[x].blue;
    });
    gfx::D3DTexture* table = Texture(gfx::D3DFMT_A8R8G8B8, 128, 256, 1, [](uint32_t x, uint32_t y, uint32_t) {
        return 0xFF000000u | x << 16 | y << 8;
    });
    gfx::D3DDevice_SetVertexShader(gfx::D3DFVF_XYZRHW | gfx::D3DFVF_DIFFUSE | 2 * gfx::D3DFVF_TEX1);
    gfx::D3DDevice_SetTexture(0, bumps);
    gfx::D3DDevice_SetTexture(1, table);
    gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_BUMPENVMAP);
    // The third value scales green's effect on v by a half. A table of 256 rows then moves by one
    // row per step of the byte, as the 128 columns do at full scale.
    const float matrix[4] = {1.0f, 0.0f, 0.5f, 0.0f};  // 00, 01, 11, 10
    for (uint32_t i = 0; i < 4; ++i)
        gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_BUMPENVMAT00 + i, std::bit_cast<uint32_t>(matrix[i]));
    gfx::D3DDevice_SetTextureStageState(1, gfx::D3DTSS_COLOROP, gfx::D3DTOP_SELECTARG1);
    gfx::D3DDevice_SetTextureStageState(1, gfx::D3DTSS_COLORARG1, gfx::D3DTA_TEXTURE);
    // Only u gets the border. In v the coordinate still wraps, which the first case needs for its
    // row 10.
    gfx::D3DDevice_SetTextureStageState(1, gfx::D3DTSS_ADDRESSU, gfx::D3DTADDRESS_BORDER);
    gfx::D3DDevice_SetTextureStageState(1, gfx::D3DTSS_BORDERCOLOR, 0);
    // The base lies one whole table past the origin, so negative offsets land inside it. The
    // fractions are 17 / 32 of a cell in both directions, which keeps each lookup near a cell's
    // middle and away from rounding at its edge.
    const float u1 = 1.0f + 17.0f / 4096, v1 = 1.0f + 17.0f / 8192;
    const BumpVertex quad[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0, u1, v1},
                                {4, 0, 0.5f, 1, 0xFFFFFFFF, 4, 0, u1, v1},
                                {4, 1, 0.5f, 1, 0xFFFFFFFF, 4, 1, u1, v1},
                                {0, 1, 0.5f, 1, 0xFFFFFFFF, 0, 1, u1, v1}};
    ASSERT_EQ(gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_QUADLIST, 4, quad, sizeof quad[0]), gfx::D3D_OK);
    const test::Image f = Frame();
    for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(At(f, x, 0), cases[x].expected) << x;
    gfx::D3DDevice_SetTexture(0, nullptr);
    gfx::D3DDevice_SetTexture(1, nullptr);
}

// ------------------------------------------------------------ aliases

TEST_F(ProgramTest, AHeaderOnTheBackBufferReadsOneRegionWhileDrawingAnother) {
    // The left half holds a pattern; a header on the back buffer's own
    // memory copies it to the right half in one draw.
    gfx::D3DSurface* back = nullptr;
    ASSERT_EQ(gfx::D3DDevice_GetBackBuffer(0, &back), gfx::D3D_OK);
    gfx::D3DLOCKED_RECT locked{};
    ASSERT_EQ(gfx::D3DSurface_LockRect(back, &locked, nullptr, 0), gfx::D3D_OK);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 32; ++x) {
            // Each pixel names its own column and row, so a copy shifted by even one pixel would
            // not match.
            const uint32_t texel = 0xFF000000u | x << 16 | y << 8 | 0x55;
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, &texel, 4);
        }
    // The header takes the address and pitch of the locked back buffer, so the draw reads and
    // writes the same memory. The two regions do not overlap: columns 0 to 31 are read, 32 to 63
    // written.
    gfx::D3DTexture alias{};
    ASSERT_NE(gfx::XGSetTextureHeader(64, 64, 1, 0, gfx::D3DFMT_LIN_A8R8G8B8, 0, &alias, back->Data,
                                      static_cast<uint32_t>(locked.Pitch)),
              0u);
    TextureStage0(&alias);
    // Coordinates 0 to 32 and 0 to 64 are spread over as many pixels, so one texel goes to one
    // pixel.
    Quad(32, 0, 64, 64, 0xFFFFFFFF, 0.5f, 0, 0, 32, 64);
    const test::Image f = Frame();
    for (uint32_t y = 0; y < 64; y += 9)
        for (uint32_t x = 0; x < 32; x += 5) EXPECT_EQ(At(f, 32 + x, y), At(f, x, y)) << x << ", " << y;
    // A surface bound as a texture samples as a linear texture too.
    Clear(0);
    gfx::D3DDevice_SetTexture(0, reinterpret_cast<gfx::D3DBaseTexture*>(back));
    const uint32_t white = 0xFFFFFFFF;
    gfx::D3DDevice_Clear(0, nullptr, gfx::D3DCLEAR_TARGET, white, 1.0f, 0);
    Quad(0, 0, 4, 4, 0xFFFFFFFF, 0.5f, 40, 40, 44, 44);
    EXPECT_EQ(At(Frame(), 2, 2), white);
    // The stage lets go of the surface before the reference from GetBackBuffer is released.
    gfx::D3DDevice_SetTexture(0, nullptr);
    gfx::D3DResource_Release(back);
}

// ------------------------------------------------------------ YUY2

TEST_F(ProgramTest, Yuy2ConvertsTexelForTexelWhenAsked) {
    gfx::D3DTexture* texture = nullptr;
    ASSERT_EQ(gfx::D3DDevice_CreateTexture(4, 1, 1, 0, gfx::D3DFMT_YUY2, 0, &texture), gfx::D3D_OK);
    textures_.push_back(texture);
    gfx::D3DLOCKED_RECT locked{};
    ASSERT_EQ(gfx::D3DTexture_LockRect(texture, 0, &locked, nullptr, 0), gfx::D3D_OK);
    // Four bytes hold two texels in the order Y, U, Y, V, so each pair shares its chroma. The
    // first pair has neutral chroma of 128, the second a strong V of 240. Texture() writes texel
    // by texel and cannot express this sharing, so the bytes are copied in directly.
    const uint8_t bytes[] = {16, 128, 235, 128, 81, 90, 145, 240};
    std::memcpy(locked.pBits, bytes, sizeof bytes);
    TextureStage0(texture);
    // With conversion on, the third texel has Y' = 76: red 76 + 179 is clamped to 0xFF, green 76 +
    // 15 - 91 = 0 and blue 76 - 77 is clamped to 0. With it off, the raw Y, U and V appear as red,
    // green and blue: 0x51, 0x5A, 0xF0.
    const struct {
        uint32_t yuv;
        uint32_t expected[4];
    } cases[] = {
        // Y 16 black, Y 235 white; then Y' 76 and 150 with R + 179, G + 15 - 91, B - 77.
        {1, {0xFF000000, 0xFFFFFFFF, 0xFFFF0000, 0xFFFF4A49}},
        {0, {0xFF108080, 0xFFEB8080, 0xFF515AF0, 0xFF915AF0}},
    };
    for (const auto& c : cases) {
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_YUVENABLE, c.yuv);
        Clear(0);
        Quad(0, 0, 4, 1, 0xFFFFFFFF, 0.5f, 0, 0, 4, 1);
        const test::Image f = Frame();
        for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(At(f, x, 0), c.expected[x]) << c.yuv << " " << x;
    }
}

// ------------------------------------------------------------ offset and state blocks

TEST_F(ProgramTest, HalfPixelScreenSpaceOffsetShiftsEveryDraw) {
    // The quad's edges move from 0.25 and 4.25 to 0.75 and 4.75. The covered centres are then 1 to
    // 4 in place of 1 to 4 plus none at 0, which is what the expected list spells out.
    gfx::D3DDevice_SetScreenSpaceOffset(0.5f, 0.5f);
    Quad(0.25f, 0.25f, 4.25f, 4.25f, 0xFFFFFFFF);  // pre-transformed
    Pixels expected;
    for (uint32_t y = 1; y < 5; ++y)
        for (uint32_t x = 1; x < 5; ++x) expected.push_back({x, y});
    EXPECT_EQ(Lit(Frame()), expected);
    // Through the viewport offset a program's point moves too.
    Clear(0);
    UseText("xvs.1.1\nmul oPos, v0, c[-38]\nmov oD0, v3\n");
    const ProgramVertex clip{{0.25f / 32, 0.25f / 32, 0, 1}, {}, 0xFFFFFFFF, {}};  // (32.25, 31.75)
    ASSERT_EQ(gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_POINTLIST, 1, &clip, sizeof clip), gfx::D3D_OK);
    EXPECT_EQ(Lit(Frame()), (Pixels{{33, 32}}));  // the nearest centre to (32.75, 32.25)
    // Taking the offset back must show in the next draw with the same program and vertex: the
    // point returns to (32.25, 31.75), whose nearest centre is (32, 32).
    gfx::D3DDevice_SetScreenSpaceOffset(0, 0);
    Clear(0);
    ASSERT_EQ(gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_POINTLIST, 1, &clip, sizeof clip), gfx::D3D_OK);
    EXPECT_EQ(Lit(Frame()), (Pixels{{32, 32}}));
}

// Sets one value of each kind the block is to hold, captures, changes them all, and applies the
// block. The second half checks who owns the texture through these steps.
TEST_F(ProgramTest, StateBlockRestoresWhatItCaptured) {
    gfx::D3DTexture* texture = Texture(gfx::D3DFMT_A8R8G8B8, 2, 2, 1, [](uint32_t, uint32_t, uint32_t) { return 0xFF00FF00u; });
    gfx::D3DDevice_SetTexture(1, texture);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_TEXTUREFACTOR, 0x11223344);
    gfx::D3DDevice_SetTextureStageState(2, gfx::D3DTSS_ADDRESSU, gfx::D3DTADDRESS_MIRROR);
    SetConstant(-90, 1, 2, 3, 4);
    // Smaller than the target and away from its corner, so it differs from the full viewport set
    // after the capture.
    const gfx::D3DVIEWPORT8 viewport{4, 4, 32, 32, 0.0f, 1.0f};
    gfx::D3DDevice_SetViewport(&viewport);
    gfx::D3DPixelShader* shader = UseCombiners(OneStage(0, 0, kToR0, kToR0));
    uint32_t block = 0;
    ASSERT_EQ(gfx::D3DDevice_CreateStateBlock(gfx::D3DSBT_ALL, &block), gfx::D3D_OK);

    // Everything changes; the texture loses its last reference but the
    // block's binding keeps it alive.
    gfx::D3DDevice_SetTexture(1, nullptr);
    // The test releases the texture itself on the next line, so the fixture must forget it or
    // TearDown would release it a second time.
    textures_.clear();
    gfx::D3DResource_Release(texture);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_TEXTUREFACTOR, 0);
    gfx::D3DDevice_SetTextureStageState(2, gfx::D3DTSS_ADDRESSU, gfx::D3DTADDRESS_CLAMP);
    SetConstant(-90, 0, 0, 0, 0);
    const gfx::D3DVIEWPORT8 whole{0, 0, 64, 64, 0.0f, 1.0f};
    gfx::D3DDevice_SetViewport(&whole);
    gfx::D3DDevice_SetPixelShader(nullptr);

    ASSERT_EQ(gfx::D3DDevice_ApplyStateBlock(block), gfx::D3D_OK);
    // Comparing the pointer is meaningful because the block's reference has kept the object from
    // being freed since the release above.
    EXPECT_EQ(gfx::D3DDevice_GetTexture(1), texture);
    EXPECT_EQ(gfx::D3DDevice_GetRenderState(gfx::D3DRS_TEXTUREFACTOR), 0x11223344u);
    EXPECT_EQ(gfx::D3DDevice_GetTextureStageState(2, gfx::D3DTSS_ADDRESSU), gfx::D3DTADDRESS_MIRROR);
    float c[4];
    gfx::D3DDevice_GetVertexShaderConstant(-90, c, 1);
    // The register was set to (1, 2, 3, 4) and later to zeros, so its last component tells the two
    // apart.
    EXPECT_EQ(c[3], 4.0f);
    gfx::D3DVIEWPORT8 got{};
    gfx::D3DDevice_GetViewport(&got);
    EXPECT_EQ(got.X, 4u);
    EXPECT_EQ(gfx::D3DDevice_GetPixelShader(), shader);

    // Deleting drops the block's binding; the texture goes with the stage's.
    ASSERT_EQ(gfx::D3DDevice_DeleteStateBlock(block), gfx::D3D_OK);
    EXPECT_EQ(gfx::D3DDevice_ApplyStateBlock(block), gfx::D3DERR_INVALIDCALL);
    EXPECT_EQ(gfx::D3DDevice_CreateStateBlock(2, &block), gfx::D3DERR_INVALIDCALL);
    // By now the fixture's and the block's references are gone and stage 1 holds the last one.
    // Clearing the stage must therefore free the texture's memory, which the fall in the device's
    // count shows.
    const uint32_t before = device_.PhysicalBytesInUse();
    gfx::D3DDevice_SetTexture(1, nullptr);
    EXPECT_LT(device_.PhysicalBytesInUse(), before);
}

}  // namespace
}  // namespace gfxtest
