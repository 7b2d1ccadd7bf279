/*
 * Drives the software Direct3D device through its calls and compares what comes out: decoded
 * vertices, reports of refused calls, fence states and surface pixels. The push tests build a run
 * of words, submit it through Push and read the vertices back from device_.draws; the draw tests
 * do the same for vertex buffers and caller memory. The fence test follows pending work up to a
 * swap, and the presentation tests read surfaces back after clears and swaps. Where a refusal's
 * text matters, ReportCount is taken before the call and handed to ExpectRefused after it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/platform/gfx/gfxfixture.h"
#include "tests/support/gfx/golden.h"

namespace {

using namespace gfxtest;

// Gives the float's bit pattern, since a run holds floats as raw 32-bit words: 1.0f becomes
// 0x3F800000.
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Writes `words` into a run of exactly that size and submits it.
gfx::HRESULT Push(const std::vector<uint32_t>& words) {
    // The reservation is counted in words, not bytes. A null return means it was refused, and
    // there is no run to end.
    uint32_t* p = gfx::D3DDevice_BeginPush(static_cast<uint32_t>(words.size()));
    if (p == nullptr) return gfx::D3DERR_INVALIDCALL;
    std::memcpy(p, words.data(), words.size() * 4);
    // The end pointer is how the device learns how many words were written. EndPush decodes them
    // before it returns, so a fault in the run comes back as this result.
    return gfx::D3DDevice_EndPush(p + words.size());
}

// Register 0 holds the position in every format and declaration used here. A three-component
// position arrives with w filled in as 1, so callers pass 1 there for untransformed vertices.
void ExpectPosition(const gfx::Vertex& v, float x, float y, float z, float w) {
    EXPECT_FLOAT_EQ(v.reg[0][0], x);
    EXPECT_FLOAT_EQ(v.reg[0][1], y);
    EXPECT_FLOAT_EQ(v.reg[0][2], z);
    EXPECT_FLOAT_EQ(v.reg[0][3], w);
}

// The quad a clear by drawing writes: 21 words, four transformed vertices.
std::vector<uint32_t> ClearQuad(float x0, float y0, float w, float h) {
    // The first pair begins primitive 8, the quad list. In the third word the count sits from bit
    // 18 up: 0x400000 >> 18 is 16, four vertices of four floats.
    std::vector<uint32_t> words = {0x000417FC, 8, 0x40401818};
    const float corners[4][2] = {{x0, y0}, {x0, y0 + h}, {x0 + w, y0 + h}, {x0 + w, y0}};
    for (const auto& xy : corners)
        for (float f : {xy[0], xy[1], 1.0f, 1000000.0f}) words.push_back(Bits(f));
    // The same method with 0 ends the primitive; without it the run draws nothing. 3 + 16 + 2
    // gives the 21 words.
    words.push_back(0x000417FC);
    words.push_back(0);
    return words;
}

using PushTest = DeviceTest;

// The format is set before the run is submitted because the run carries no layout: the format
// alone says that four words make a vertex.
TEST_F(PushTest, ClearQuadDecodesToItsFourVertices) {
    ASSERT_EQ(gfx::D3DDevice_SetVertexShader(gfx::D3DFVF_XYZRHW), gfx::D3D_OK);
    const std::vector<uint32_t> words = ClearQuad(8, 4, 16, 10);
    ASSERT_EQ(words.size(), 21u);
    ASSERT_EQ(Push(words), gfx::D3D_OK);
    ASSERT_EQ(device_.draws.size(), 1u);
    const gfx::DrawCall& quad = device_.draws[0];
    EXPECT_EQ(quad.primitive, gfx::D3DPT_QUADLIST);
    ASSERT_EQ(quad.vertices.size(), 4u);
    ExpectPosition(quad.vertices[0], 8, 4, 1, 1000000);
    ExpectPosition(quad.vertices[1], 8, 14, 1, 1000000);
    ExpectPosition(quad.vertices[2], 24, 14, 1, 1000000);
    ExpectPosition(quad.vertices[3], 24, 4, 1, 1000000);
}

TEST_F(PushTest, BlitQuadCarriesTextureCoordinates) {
    ASSERT_EQ(gfx::D3DDevice_SetVertexShader(gfx::D3DFVF_XYZRHW | gfx::D3DFVF_TEX1), gfx::D3D_OK);
    // Two texture coordinates raise a vertex to six words, so the count is 24: 0x600000 >> 18.
    // With the begin pair, this header and the end pair, that makes 29.
    std::vector<uint32_t> words = {0x000417FC, 8, 0x40601818};
    const float v[4][6] = {
        {2, 3, 0, 1, 0.5f, 0.5f}, {2, 7, 0, 1, 0.5f, 4}, {6, 7, 0, 1, 4, 4}, {6, 3, 0, 1, 4, 0.5f}};
    for (const auto& vertex : v)
        for (float f : vertex) words.push_back(Bits(f));
    words.insert(words.end(), {0x000417FC, 0});
    ASSERT_EQ(words.size(), 29u);
    ASSERT_EQ(Push(words), gfx::D3D_OK);
    ASSERT_EQ(device_.draws.size(), 1u);
    const auto& vertices = device_.draws[0].vertices;
    ASSERT_EQ(vertices.size(), 4u);
    ExpectPosition(vertices[2], 6, 7, 0, 1);
    EXPECT_FLOAT_EQ(vertices[1].reg[gfx::D3DVSDE_TEXCOORD0][0], 0.5f);
    EXPECT_FLOAT_EQ(vertices[1].reg[gfx::D3DVSDE_TEXCOORD0][1], 4.0f);
}

TEST_F(PushTest, InlineRunsOfColouredVerticesAndRegisterWrites) {
    // Three position + colour vertices in one run, as immediate 3D sends them.
    ASSERT_EQ(gfx::D3DDevice_SetVertexShader(gfx::D3DFVF_XYZ | gfx::D3DFVF_DIFFUSE), gfx::D3D_OK);
    // Size in bytes: three vertices of 12 bytes of position and 4 of colour make 48, so the header
    // counts 48 / 4 = 12 words.
    const uint32_t b = 3 * 16;
    std::vector<uint32_t> words = {0x000417FC, gfx::D3DPT_TRIANGLELIST,
                                   0x40001818 + (b / 4) * 0x40000};
    for (uint32_t i = 0; i < 3; ++i)
        words.insert(words.end(), {Bits(float(i)), Bits(2.0f * i), Bits(-1.0f), 0xFF102030u + i});
    words.insert(words.end(), {0x000417FC, 0});
    ASSERT_EQ(words.size(), b / 4 + 5);
    ASSERT_EQ(Push(words), gfx::D3D_OK);
    ASSERT_EQ(device_.draws.size(), 1u);
    const auto& tri = device_.draws[0].vertices;
    ASSERT_EQ(tri.size(), 3u);
    ExpectPosition(tri[2], 2, 4, -1, 1);
    // Red lands in component 0 and blue in component 2, each divided by 255, although blue is the
    // lowest byte of the packed word.
    EXPECT_FLOAT_EQ(tri[2].reg[gfx::D3DVSDE_DIFFUSE][0], 0x10 / 255.0f);  // red
    EXPECT_FLOAT_EQ(tri[2].reg[gfx::D3DVSDE_DIFFUSE][2], 0x32 / 255.0f);  // blue

    // Attributes stay set; only the position emits a vertex.
    const std::vector<uint32_t> points = {0x000417FC,
                                          gfx::D3DPT_POINTLIST,
                                          0x000818D0,
                                          Bits(0.25f),
                                          Bits(0.75f),  // two floats, register 10
                                          0x0004194C,
                                          0x80402010,  // packed bytes, register 3
                                          0x00101A00 + 16 * 9,
                                          Bits(1),
                                          Bits(2),
                                          Bits(3),
                                          Bits(4),
                                          0x00101518,
                                          Bits(5),
                                          Bits(6),
                                          Bits(7),
                                          Bits(1),  // emits
                                          0x00101518,
                                          Bits(8),
                                          Bits(9),
                                          Bits(10),
                                          Bits(1),  // emits, same attributes
                                          0x000417FC,
                                          0};
    ASSERT_EQ(Push(points), gfx::D3D_OK);
    ASSERT_EQ(device_.draws.size(), 2u);
    const auto& p = device_.draws[1].vertices;
    ASSERT_EQ(p.size(), 2u);
    ExpectPosition(p[1], 8, 9, 10, 1);
    // Read from the second vertex, which had only its position written, so these values must have
    // been kept from before the first. Of the packed bytes the top one, 0x80, becomes component 3.
    EXPECT_FLOAT_EQ(p[1].reg[10][1], 0.75f);
    EXPECT_FLOAT_EQ(p[1].reg[3][3], 0x80 / 255.0f);
    EXPECT_FLOAT_EQ(p[1].reg[9][3], 4.0f);
}

TEST_F(PushTest, LongInlineArraysArriveInRunsOfWholeVertices) {
    // 14-word vertices: 146 a run, so 300 come as 146, 146 and 8, and the
    // reservation is 3 headers plus 4,200 words inside begin and end.
    const uint32_t declaration[] = {gfx::D3DVSD_STREAM_TOKEN,
                                    gfx::D3DVSD_REG_TOKEN + (gfx::D3DVSDT_FLOAT4 << 16) + 0,
                                    gfx::D3DVSD_REG_TOKEN + (gfx::D3DVSDT_FLOAT4 << 16) + 3,
                                    gfx::D3DVSD_REG_TOKEN + (gfx::D3DVSDT_FLOAT4 << 16) + 9,
                                    gfx::D3DVSD_REG_TOKEN + (gfx::D3DVSDT_FLOAT2 << 16) + 10,
                                    gfx::D3DVSD_END_TOKEN};
    uint32_t shader = 0;
    ASSERT_EQ(gfx::D3DDevice_CreateVertexShader(declaration, nullptr, &shader, 0), gfx::D3D_OK);
    ASSERT_EQ(gfx::D3DDevice_SetVertexShader(shader), gfx::D3D_OK);
    // A header here counts at most 2047 words and covers whole vertices only: 2047 / 14 is 146
    // vertices, or 2044 words, with 3 left unused.
    const uint32_t perVertex = 14, perRun = 2047 / perVertex, count = 300;
    ASSERT_EQ(perRun, 146u);
    std::vector<uint32_t> words = {0x000417FC, gfx::D3DPT_POINTLIST};
    for (uint32_t v = 0; v < count; ++v) {
        // A header goes in before vertices 0, 146 and 292; the last one counts (300 - 292) * 14 =
        // 112 words.
        if (v % perRun == 0)
            words.push_back(0x40001818 | std::min(perRun, count - v) * perVertex << 18);
        for (uint32_t w = 0; w < perVertex; ++w) words.push_back(Bits(float(v * 100 + w)));
    }
    words.insert(words.end(), {0x000417FC, 0});
    ASSERT_EQ(words.size(), 4u + 3 + 4200);
    ASSERT_EQ(Push(words), gfx::D3D_OK);
    ASSERT_EQ(device_.draws.size(), 1u);
    ASSERT_EQ(device_.draws[0].vertices.size(), count);
    ExpectPosition(device_.draws[0].vertices[299], 29900, 29901, 29902, 29903);
    // Vertex 146 opens the second run, so it checks the step over a header: register 10 takes
    // words 12 and 13, and 14600 + 13 is 14613.
    EXPECT_FLOAT_EQ(device_.draws[0].vertices[146].reg[10][1], 14613.0f);
    EXPECT_EQ(device_.draws[0].vertexShader, shader);
    EXPECT_EQ(device_.Calls("D3DDevice_BeginPush"),
              std::vector<std::string>{"D3DDevice_BeginPush(4207)"});
    gfx::D3DDevice_DeleteVertexShader(shader);
}

TEST_F(PushTest, AFaultyWordStopsTheRunAndIsNamed) {
    ASSERT_EQ(gfx::D3DDevice_SetVertexShader(gfx::D3DFVF_XYZRHW), gfx::D3D_OK);
    // One fault to append to a good quad. The report must name the word by its index in the whole
    // run; the first quad takes words 0 to 20, so the tail starts at 21.
    struct Case {
        const char* name;
        std::vector<uint32_t> tail;  // after one good quad
        const char* report;
    };
    // In the first case 0x4FFC1818 counts 1,023 words while only 23 follow it. In the last, a
    // count of 2 gives half of a four-word vertex, so the end at word 21 + 5 = 26 comes too early.
    const std::vector<Case> cases = {
        {"count past the end",
         {0x000417FC, 8, 0x4FFC1818, 0, 0},
         "word 23 (0x4FFC1818) counts words past"},
        {"unknown method", {0x00041234, 0}, "word 21 (0x00041234) names an unknown method"},
        {"unknown primitive",
         {0x000417FC, 11, 0x000417FC, 0},
         "word 21 (0x000417FC) begins an unknown"},
        {"nested begin",
         {0x000417FC, 8, 0x000417FC, 8},
         "word 23 (0x000417FC) begins a primitive inside"},
        {"vertex split",
         {0x000417FC, 8, 0x40081818, 0, 0, 0x000417FC, 0},
         "word 26 (0x000417FC) ends a primitive inside a vertex"},
    };
    for (const Case& c : cases) {
        device_.draws.clear();
        std::vector<uint32_t> words = ClearQuad(0, 0, 1, 1);
        words.insert(words.end(), c.tail.begin(), c.tail.end());
        const std::vector<uint32_t> second = ClearQuad(2, 2, 1, 1);  // never runs
        words.insert(words.end(), second.begin(), second.end());
        const uint32_t reports = device_.ReportCount();
        EXPECT_EQ(Push(words), gfx::D3DERR_INVALIDCALL) << c.name;
        ExpectRefused(reports, c.report);
        EXPECT_EQ(device_.draws.size(), 1u) << c.name;  // only the first quad
    }
    // A run that ends inside a primitive draws nothing of it.
    device_.draws.clear();
    const uint32_t reports = device_.ReportCount();
    // One whole vertex is given but no end. The seven words are 0 to 6, so the report names index
    // 7, one past the last, and shows it as zero.
    EXPECT_EQ(Push({0x000417FC, 8, 0x40101818, 0, 0, 0, 0}), gfx::D3DERR_INVALIDCALL);
    ExpectRefused(reports, "word 7 (0x00000000) is the run's end, inside a primitive");
    EXPECT_TRUE(device_.draws.empty());
}

TEST_F(PushTest, RunsDoNotNestAndEndWhereTheyBegan) {
    uint32_t* p = gfx::D3DDevice_BeginPush(4);
    ASSERT_NE(p, nullptr);
    const uint32_t reports = device_.ReportCount();
    EXPECT_EQ(gfx::D3DDevice_BeginPush(4), nullptr);
    ExpectRefused(reports, "BeginPush(4) inside an open run");
    // Five words exceed the four reserved. The refusal still closes the run, which is why the next
    // EndPush fails too and why a new run can then be opened.
    EXPECT_EQ(gfx::D3DDevice_EndPush(p + 5), gfx::D3DERR_INVALIDCALL);
    EXPECT_EQ(gfx::D3DDevice_EndPush(p), gfx::D3DERR_INVALIDCALL);  // the run is closed
    p = gfx::D3DDevice_BeginPush(1);
    EXPECT_EQ(gfx::D3DDevice_EndPush(p), gfx::D3D_OK);  // nothing written
}

// -------------------------------------------------------------------- draws

using DrawTest = DeviceTest;

TEST_F(DrawTest, StreamsAreReadThroughTheDeclarationAndBoundsChecked) {
    const uint32_t declaration[] = {
        gfx::D3DVSD_STREAM_TOKEN + 0, gfx::D3DVSD_REG_TOKEN + (gfx::D3DVSDT_SHORT3 << 16) + 0,
        gfx::D3DVSD_STREAM_TOKEN + 1, gfx::D3DVSD_REG_TOKEN + (gfx::D3DVSDT_NORMSHORT2 << 16) + 9,
        gfx::D3DVSD_END_TOKEN};
    uint32_t shader = 0;
    ASSERT_EQ(gfx::D3DDevice_CreateVertexShader(declaration, nullptr, &shader, 0), gfx::D3D_OK);
    ASSERT_EQ(gfx::D3DDevice_SetVertexShader(shader), gfx::D3D_OK);
    gfx::D3DVertexBuffer *positions = nullptr, *uvs = nullptr;
    ASSERT_EQ(gfx::D3DDevice_CreateVertexBuffer(4 * 8, 0, 0, 0, &positions), gfx::D3D_OK);
    ASSERT_EQ(gfx::D3DDevice_CreateVertexBuffer(4 * 4, 0, 0, 0, &uvs), gfx::D3D_OK);
    uint8_t *p = nullptr, *t = nullptr;
    ASSERT_EQ(gfx::D3DVertexBuffer_Lock(positions, 0, 0, &p, 0), gfx::D3D_OK);
    ASSERT_EQ(gfx::D3DVertexBuffer_Lock(uvs, 0, 0, &t, 0), gfx::D3D_OK);
    for (int16_t i = 0; i < 4; ++i) {
        // Three shorts fill 6 bytes of an 8-byte stride, so a reader that stepped by the element's
        // size would drift from the second vertex on.
        const int16_t xyz[3] = {i, int16_t(-i), 7};
        std::memcpy(p + 8 * i, xyz, 6);
        // NORMSHORT2 maps 32767 to 1 and -32767 to -1, so the second component is -1 on odd
        // vertices and 0 on even ones.
        const int16_t uv[2] = {32767, int16_t(-32767 * (i & 1))};
        std::memcpy(t + 4 * i, uv, 4);
    }
    gfx::D3DDevice_SetStreamSource(0, positions, 8);
    gfx::D3DDevice_SetStreamSource(1, uvs, 4);

    // Starts at vertex 1, so output vertex 0 is buffer vertex 1: (1, -1, 7), with w filled in.
    ASSERT_EQ(gfx::D3DDevice_DrawVertices(gfx::D3DPT_TRIANGLESTRIP, 1, 3), gfx::D3D_OK);
    ASSERT_EQ(device_.draws.size(), 1u);
    ExpectPosition(device_.draws[0].vertices[0], 1, -1, 7, 1);
    EXPECT_FLOAT_EQ(device_.draws[0].vertices[0].reg[9][1], -1.0f);
    const uint16_t indices[] = {3, 0, 2};
    ASSERT_EQ(gfx::D3DDevice_DrawIndexedVertices(gfx::D3DPT_TRIANGLELIST, 3, indices), gfx::D3D_OK);
    ExpectPosition(device_.draws[1].vertices[0], 3, -3, 7, 1);

    // Out of range: vertices past a buffer, an index past it, a bad primitive.
    const uint16_t far[] = {0, 1, 4};
    uint32_t reports = device_.ReportCount();
    // Vertices 2, 3 and 4 are asked for, but the buffers hold 0 to 3; in the list above, index 4
    // fails the same way.
    EXPECT_EQ(gfx::D3DDevice_DrawVertices(gfx::D3DPT_TRIANGLELIST, 2, 3), gfx::D3DERR_INVALIDCALL);
    ExpectRefused(reports, "lie outside its buffer's memory");
    EXPECT_EQ(gfx::D3DDevice_DrawIndexedVertices(gfx::D3DPT_TRIANGLELIST, 3, far),
              gfx::D3DERR_INVALIDCALL);
    EXPECT_EQ(gfx::D3DDevice_DrawVertices(11, 0, 3), gfx::D3DERR_INVALIDCALL);
    // Caller memory is a single block, while the declaration in force reads two streams; the
    // device refuses the draw.
    EXPECT_EQ(gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_POINTLIST, 1, p, 8),
              gfx::D3DERR_INVALIDCALL);
    EXPECT_EQ(device_.draws.size(), 2u);

    gfx::D3DDevice_SetStreamSource(0, nullptr, 0);
    gfx::D3DDevice_SetStreamSource(1, nullptr, 0);
    gfx::D3DResource_Release(positions);
    gfx::D3DResource_Release(uvs);
    gfx::D3DDevice_DeleteVertexShader(shader);
}

TEST_F(DrawTest, CallerMemoryDrawsWithAFixedFormat) {
    ASSERT_EQ(gfx::D3DDevice_SetVertexShader(gfx::D3DFVF_XYZ | gfx::D3DFVF_DIFFUSE), gfx::D3D_OK);
    // Matches the format set above: three floats and a packed colour, 16 bytes, so sizeof(V)
    // serves as the stride.
    struct V {
        float x, y, z;
        uint32_t colour;
    };
    const V vertices[] = {{1, 2, 3, 0xFFFF0000}, {4, 5, 6, 0xFF00FF00}};
    const uint16_t indices[] = {1, 1, 0};
    ASSERT_EQ(
        gfx::D3DDevice_DrawIndexedVerticesUP(gfx::D3DPT_LINESTRIP, 3, indices, vertices, sizeof(V)),
        gfx::D3D_OK);
    ASSERT_EQ(device_.draws[0].vertices.size(), 3u);
    ExpectPosition(device_.draws[0].vertices[1], 4, 5, 6, 1);
    EXPECT_FLOAT_EQ(device_.draws[0].vertices[2].reg[gfx::D3DVSDE_DIFFUSE][0], 1.0f);
    // A stride of 8 is shorter than the 16 bytes the format reads from a vertex, so the draw is
    // refused.
    EXPECT_EQ(gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_POINTLIST, 2, vertices, 8),
              gfx::D3DERR_INVALIDCALL);
}

// A back end that asks for no vertices still gets every draw the device
// accepts, with its primitive and fence, and the device still refuses the
// draws it refuses with vertices. The device counts the draws it accepts,
// whoever takes them.
TEST_F(DrawTest, ABackEndWithoutVerticesGetsTheSameDrawsAndRefusals) {
    struct Counting : gfx::IBackEnd {
        void Draw(const gfx::DrawCall& draw) override { draws.push_back(draw); }
        bool WantsVertices() const override { return false; }
        std::vector<gfx::DrawCall> draws;
    } counting;
    const uint64_t before = device_.DrawCount();
    device_.SetBackEnd(&counting);
    ASSERT_EQ(gfx::D3DDevice_SetVertexShader(gfx::D3DFVF_XYZ), gfx::D3D_OK);
    gfx::D3DVertexBuffer* buffer = nullptr;
    ASSERT_EQ(gfx::D3DDevice_CreateVertexBuffer(3 * 12, 0, 0, 0, &buffer), gfx::D3D_OK);
    gfx::D3DDevice_SetStreamSource(0, buffer, 12);
    const float xyz[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const uint16_t indices[] = {2, 1, 0}, far[] = {0, 1, 3};
    // One draw through each entry point: buffer, indexed buffer, caller memory, indexed caller
    // memory and then the pushed quad, so none of the five paths may skip a back end that wants no
    // vertices.
    EXPECT_EQ(gfx::D3DDevice_DrawVertices(gfx::D3DPT_TRIANGLELIST, 0, 3), gfx::D3D_OK);
    EXPECT_EQ(gfx::D3DDevice_DrawIndexedVertices(gfx::D3DPT_TRIANGLELIST, 3, indices), gfx::D3D_OK);
    EXPECT_EQ(gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_LINELIST, 2, xyz, 12), gfx::D3D_OK);
    EXPECT_EQ(gfx::D3DDevice_DrawIndexedVerticesUP(gfx::D3DPT_POINTLIST, 3, indices, xyz, 12),
              gfx::D3D_OK);
    ASSERT_EQ(gfx::D3DDevice_SetVertexShader(gfx::D3DFVF_XYZRHW), gfx::D3D_OK);
    EXPECT_EQ(Push(ClearQuad(0, 0, 4, 4)), gfx::D3D_OK);
    ASSERT_EQ(counting.draws.size(), 5u);
    const uint32_t primitives[] = {gfx::D3DPT_TRIANGLELIST, gfx::D3DPT_TRIANGLELIST,
                                   gfx::D3DPT_LINELIST, gfx::D3DPT_POINTLIST, gfx::D3DPT_QUADLIST};
    for (size_t i = 0; i < counting.draws.size(); ++i) {
        EXPECT_EQ(counting.draws[i].primitive, primitives[i]) << i;
        EXPECT_TRUE(counting.draws[i].vertices.empty()) << i;
        if (i > 0) {
            EXPECT_GT(counting.draws[i].fence, counting.draws[i - 1].fence) << i;
        }
    }

    // The buffer bound to stream 0 is still in force after the caller-memory and pushed draws. It
    // holds vertices 0 to 2, so index 3 must be refused even though no vertices are handed on.
    ASSERT_EQ(gfx::D3DDevice_SetVertexShader(gfx::D3DFVF_XYZ), gfx::D3D_OK);
    const uint32_t reports = device_.ReportCount();
    EXPECT_EQ(gfx::D3DDevice_DrawIndexedVertices(gfx::D3DPT_TRIANGLELIST, 3, far),
              gfx::D3DERR_INVALIDCALL);
    ExpectRefused(reports, "lie outside its buffer's memory");
    EXPECT_NE(Push({0x000417FC, 0}), gfx::D3D_OK);  // ends a primitive never begun
    EXPECT_EQ(counting.draws.size(), 5u);
    EXPECT_EQ(device_.DrawCount(), before + 5);

    // The device was given the address of a local object, so it must let go of it before this
    // scope ends. Draws then go to the rasteriser.
    device_.SetBackEnd(nullptr);
    EXPECT_EQ(gfx::D3DDevice_DrawVertices(gfx::D3DPT_TRIANGLELIST, 0, 3), gfx::D3D_OK);
    EXPECT_EQ(device_.DrawCount(), before + 6) << "a draw the rasteriser takes";
    gfx::D3DDevice_SetStreamSource(0, nullptr, 0);
    gfx::D3DResource_Release(buffer);
}

// ------------------------------------------------------------------- fences

using FenceTest = DeviceTest;

// The order in which callbacks ran. A callback is a plain function with one integer of context and
// can't capture a local, so the record is global and the test clears it first.
std::vector<uintptr_t> g_ran;
void Note(uintptr_t context) { g_ran.push_back(context); }

TEST_F(FenceTest, DeferredFencesKeepABufferBusyUntilTheSwap) {
    // In this mode work stays pending until a lock waits for it or a swap retires it, which lets
    // the test look at the states in between.
    device_.SetFenceMode(gfx::SoftDevice::FenceMode::kDeferred);
    g_ran.clear();
    ASSERT_EQ(gfx::D3DDevice_SetVertexShader(gfx::D3DFVF_XYZ), gfx::D3D_OK);
    gfx::D3DVertexBuffer* buffer = nullptr;
    ASSERT_EQ(gfx::D3DDevice_CreateVertexBuffer(36, 0, 0, 0, &buffer), gfx::D3D_OK);
    gfx::D3DDevice_SetStreamSource(0, buffer, 12);
    EXPECT_FALSE(gfx::D3DResource_IsBusy(buffer));

    gfx::D3DDevice_InsertCallback(gfx::D3DCALLBACK_READ, Note, 1);
    ASSERT_EQ(gfx::D3DDevice_DrawVertices(gfx::D3DPT_TRIANGLELIST, 0, 3), gfx::D3D_OK);
    const uint32_t fence = gfx::D3DDevice_InsertFence();
    gfx::D3DDevice_InsertCallback(gfx::D3DCALLBACK_WRITE, Note, 2);
    EXPECT_TRUE(gfx::D3DResource_IsBusy(buffer));
    EXPECT_TRUE(gfx::D3DDevice_IsFencePending(fence));
    EXPECT_TRUE(g_ran.empty());

    // A no-overwrite lock does not wait; a plain one waits for the draw.
    uint8_t* bytes = nullptr;
    ASSERT_EQ(gfx::D3DVertexBuffer_Lock(buffer, 0, 12, &bytes, gfx::D3DLOCK_NOOVERWRITE),
              gfx::D3D_OK);
    EXPECT_TRUE(gfx::D3DResource_IsBusy(buffer));
    EXPECT_EQ(g_ran, std::vector<uintptr_t>{});
    // Waiting for the draw retires what was queued up to it, so callback 1 runs, but the later
    // fence and callback 2 stay pending. Without the flag, even a lock of the first 12 bytes
    // waits.
    ASSERT_EQ(gfx::D3DVertexBuffer_Lock(buffer, 0, 12, &bytes, 0), gfx::D3D_OK);
    EXPECT_FALSE(gfx::D3DResource_IsBusy(buffer));
    EXPECT_EQ(g_ran, std::vector<uintptr_t>{1});  // the callback before the draw has run
    EXPECT_TRUE(gfx::D3DDevice_IsFencePending(fence));

    // A new draw makes the buffer busy again, and the swap retires the rest. The record 1, 2 also
    // shows that callback 1 did not run twice.
    ASSERT_EQ(gfx::D3DDevice_DrawVertices(gfx::D3DPT_TRIANGLELIST, 0, 3), gfx::D3D_OK);
    EXPECT_TRUE(gfx::D3DResource_IsBusy(buffer));
    ASSERT_EQ(gfx::D3DDevice_Swap(0), gfx::D3D_OK);
    EXPECT_FALSE(gfx::D3DResource_IsBusy(buffer));
    EXPECT_FALSE(gfx::D3DDevice_IsFencePending(fence));
    EXPECT_EQ(g_ran, (std::vector<uintptr_t>{1, 2}));

    gfx::D3DDevice_SetStreamSource(0, nullptr, 0);
    gfx::D3DResource_Release(buffer);
}

// ------------------------------------------------------------ presentation

using PresentTest = DeviceTest;

// Reads one four-byte texel of a surface stored row by row, colour or depth. Pitch is in bytes, so
// the row offset is applied to a byte pointer before the cast, and x counts whole texels after it.
uint32_t Texel(gfx::D3DSurface* surface, uint32_t x, uint32_t y) {
    gfx::D3DLOCKED_RECT locked{};
    EXPECT_EQ(gfx::D3DSurface_LockRect(surface, &locked, nullptr, gfx::D3DLOCK_READONLY),
              gfx::D3D_OK);
    return reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(locked.pBits) +
                                             y * locked.Pitch)[x];
}

// The surfaces are fetched before the swaps and keep their roles as front and back while their
// pixels change. Finding frame 1 in the back means a swap exchanges the images; a copy would leave
// frame 2 in both.
TEST_F(PresentTest, AfterTwoSwapsTheFrontHoldsFrameTwoAndTheBackFrameOne) {
    gfx::D3DSurface *back = nullptr, *front = nullptr;
    ASSERT_EQ(gfx::D3DDevice_GetBackBuffer(0, &back), gfx::D3D_OK);
    ASSERT_EQ(gfx::D3DDevice_GetBackBuffer(-1, &front), gfx::D3D_OK);
    ASSERT_EQ(gfx::D3DDevice_Clear(0, nullptr, gfx::D3DCLEAR_TARGET, 0xFF000001, 1.0f, 0),
              gfx::D3D_OK);
    ASSERT_EQ(gfx::D3DDevice_Swap(0), gfx::D3D_OK);
    ASSERT_EQ(gfx::D3DDevice_Clear(0, nullptr, gfx::D3DCLEAR_TARGET, 0xFF000002, 1.0f, 0),
              gfx::D3D_OK);
    ASSERT_EQ(gfx::D3DDevice_Swap(0), gfx::D3D_OK);

    EXPECT_EQ(Texel(front, 5, 5), 0xFF000002u);
    EXPECT_EQ(Texel(back, 5, 5), 0xFF000001u);
    EXPECT_EQ(device_.PresentCount(), 2u);
    ASSERT_EQ(device_.LastFrame().size(), size_t{kWidth} * kHeight);
    EXPECT_EQ(device_.LastFrame()[kWidth * kHeight - 1], 0xFF000002u);
    // The render target is still the back-buffer surface.
    gfx::D3DSurface* target = nullptr;
    gfx::D3DDevice_GetRenderTarget(&target);
    EXPECT_EQ(target, back);
    // target and back are the same surface, but both calls that returned it took a reference, so
    // it is released twice.
    for (gfx::D3DSurface* s : {target, back, front}) gfx::D3DResource_Release(s);
}

// A back end that takes no pixels leaves the targets as they are at a clear
// and reads no frame back at a present; the clear is still checked.
TEST_F(PresentTest, ABackEndWithoutPixelsLeavesTheTargetsAndTheLastFrameAsTheyWere) {
    struct Counting : gfx::IBackEnd {
        void Draw(const gfx::DrawCall&) override {}
        bool WantsVertices() const override { return false; }
        bool WantsPixels() const override { return false; }
    } counting;
    gfx::D3DSurface* back = nullptr;
    ASSERT_EQ(gfx::D3DDevice_GetBackBuffer(0, &back), gfx::D3D_OK);
    ASSERT_EQ(gfx::D3DDevice_Clear(0, nullptr, gfx::D3DCLEAR_TARGET, 0xFF000001, 1.0f, 0), gfx::D3D_OK);
    ASSERT_EQ(gfx::D3DDevice_Swap(0), gfx::D3D_OK);
    ASSERT_EQ(device_.LastFrame().size(), size_t{kWidth} * kHeight);
    device_.SetBackEnd(&counting);
    gfx::D3DSurface* target = nullptr;
    gfx::D3DDevice_GetRenderTarget(&target);
    const uint32_t before = Texel(target, 5, 5);
    EXPECT_EQ(gfx::D3DDevice_Clear(0, nullptr, gfx::D3DCLEAR_TARGET, 0xFF000002, 1.0f, 0), gfx::D3D_OK);
    EXPECT_EQ(Texel(target, 5, 5), before);
    const uint32_t reports = device_.ReportCount();
    // One rectangle is announced but the pointer is null, and the refusal must come although no
    // pixel would be written.
    EXPECT_EQ(gfx::D3DDevice_Clear(1, nullptr, gfx::D3DCLEAR_TARGET, 0, 1.0f, 0), gfx::D3DERR_INVALIDCALL);
    ExpectRefused(reports, "needs them");
    ASSERT_EQ(gfx::D3DDevice_Swap(0), gfx::D3D_OK);
    EXPECT_EQ(device_.PresentCount(), 2u);
    EXPECT_EQ(device_.LastFrame()[0], 0xFF000001u);  // the frame read before
    device_.SetBackEnd(nullptr);
    gfx::D3DResource_Release(target);
    gfx::D3DResource_Release(back);
}

TEST_F(PresentTest, ClearsStayInTheViewportAndTheirChannels) {
    gfx::D3DSurface* back = nullptr;
    ASSERT_EQ(gfx::D3DDevice_GetBackBuffer(0, &back), gfx::D3D_OK);
    ASSERT_EQ(gfx::D3DDevice_Clear(0, nullptr, gfx::D3DCLEAR_TARGET, 0x11223344, 0, 0),
              gfx::D3D_OK);
    // Columns 4 to 11 and rows 2 to 7. The rectangle keeps only columns below 6, so the clear
    // reaches columns 4 and 5 in those rows.
    const gfx::D3DVIEWPORT8 viewport{4, 2, 8, 6, 0, 1};
    gfx::D3DDevice_SetViewport(&viewport);
    const gfx::RECT rect{0, 0, 6, 100};
    ASSERT_EQ(gfx::D3DDevice_Clear(1, &rect,
                                   gfx::D3DCLEAR_TARGET_R | gfx::D3DCLEAR_TARGET_B |
                                       gfx::D3DCLEAR_ZBUFFER | gfx::D3DCLEAR_STENCIL,
                                   0xAABBCCDD, 0.5f, 0x7F),
              gfx::D3D_OK);
    // Alpha 0x11 and green 0x33 stay from the first clear; red 0xBB and blue 0xDD come from the
    // second.
    EXPECT_EQ(Texel(back, 4, 2), 0x11BB33DDu);  // inside: red and blue only
    EXPECT_EQ(Texel(back, 5, 7), 0x11BB33DDu);
    EXPECT_EQ(Texel(back, 6, 2), 0x11223344u);  // right of the rectangle
    EXPECT_EQ(Texel(back, 4, 8), 0x11223344u);  // below the viewport
    EXPECT_EQ(Texel(back, 3, 2), 0x11223344u);  // left of the viewport

    gfx::D3DSurface* depth = nullptr;
    gfx::D3DDevice_GetDepthStencilSurface(&depth);
    // Depth takes the upper 24 bits and stencil the lowest 8. 0.5 * 0xFFFFFF is 8388607.5, which
    // rounds up to 0x800000.
    EXPECT_EQ(Texel(depth, 4, 2), (0x800000u << 8) | 0x7F);
    EXPECT_EQ(Texel(depth, 6, 2), 0u);
    gfx::D3DResource_Release(depth);
    gfx::D3DResource_Release(back);
}

// A clear's depth outside 0..1 lands on the nearer end and NaN on 0, as a
// drawn depth does, in either depth format.
TEST_F(PresentTest, ClearDepthsOutsideTheRangeLandOnItsEnds) {
    gfx::D3DSurface *colour = nullptr, *depth24 = nullptr, *depth16 = nullptr;
    gfx::D3DDevice_GetRenderTarget(&colour);
    gfx::D3DDevice_GetDepthStencilSurface(&depth24);
    ASSERT_EQ(gfx::D3DDevice_CreateDepthStencilSurface(kWidth, kHeight, gfx::D3DFMT_LIN_D16, 0, &depth16),
              gfx::D3D_OK);
    // Texel reads four bytes, so the 16-bit surface needs its own reader, with x scaled by two
    // bytes.
    const auto depth16At = [&](uint32_t x, uint32_t y) {
        gfx::D3DLOCKED_RECT locked{};
        EXPECT_EQ(gfx::D3DSurface_LockRect(depth16, &locked, nullptr, gfx::D3DLOCK_READONLY), gfx::D3D_OK);
        uint16_t texel = 0;
        std::memcpy(&texel, static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + 2 * x, 2);
        return texel;
    };
    // Expected depths are the clamped value times 0xFFFFFF or 0xFFFF, rounded: 0.5 * 65535 is
    // 32767.5, giving 0x8000. NaN fails every ordered comparison, so it needs a row of its own.
    const struct {
        float z;
        uint32_t depth24, depth16;
    } cases[] = {
        {-0.5f, 0, 0},
        {2.0f, 0xFFFFFF, 0xFFFF},
        {1.0f, 0xFFFFFF, 0xFFFF},
        {0.5f, 0x800000, 0x8000},
        {std::numeric_limits<float>::infinity(), 0xFFFFFF, 0xFFFF},
        {-std::numeric_limits<float>::infinity(), 0, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.z);
        ASSERT_EQ(gfx::D3DDevice_SetRenderTarget(colour, depth24), gfx::D3D_OK);
        // Stencil is checked in the low byte beside the depth, so an out-of-range depth that
        // spilled into it would show. The 16-bit format has no stencil.
        ASSERT_EQ(gfx::D3DDevice_Clear(0, nullptr, gfx::D3DCLEAR_ZBUFFER | gfx::D3DCLEAR_STENCIL, 0, k.z, 0x3C),
                  gfx::D3D_OK);
        EXPECT_EQ(Texel(depth24, 3, 2), k.depth24 << 8 | 0x3C);
        ASSERT_EQ(gfx::D3DDevice_SetRenderTarget(colour, depth16), gfx::D3D_OK);
        ASSERT_EQ(gfx::D3DDevice_Clear(0, nullptr, gfx::D3DCLEAR_ZBUFFER, 0, k.z, 0), gfx::D3D_OK);
        EXPECT_EQ(depth16At(3, 2), k.depth16);
    }
    gfx::D3DDevice_SetRenderTarget(colour, depth24);
    for (gfx::D3DSurface* s : {colour, depth24, depth16}) gfx::D3DResource_Release(s);
}

// Rectangles partly or wholly off the target are clipped to it, empty and
// inverted ones clear nothing, and a swizzled target is cleared where its
// texels lie, whether a rectangle cuts its tiles or not.
TEST_F(PresentTest, ClearedRectanglesClipToTheTargetInEitherLayout) {
    const std::vector<gfx::RECT> rects = {
        {-5, -3, 3, 4},      // partly off the top left
        {13, 9, 100, 100},   // past the bottom right (of either target)
        {100, 0, 200, 8},    // wholly off
        {-20, -20, -2, -2},  // wholly off
        {6, 1, 6, 9},        // empty
        {9, 6, 7, 4},        // inverted
        {5, 2, 11, 7},       // cuts 4 x 4 tiles of the swizzled target
    };
    // The expected result, pixel by pixel: left and top belong to a rectangle, right and bottom do
    // not, so empty and inverted ones match nothing. The signed casts matter because -5 compared
    // with an unsigned x would become a huge number.
    const auto inside = [&](uint32_t x, uint32_t y) {
        return std::any_of(rects.begin(), rects.end(), [&](const gfx::RECT& r) {
            return int32_t(x) >= r.left && int32_t(x) < r.right && int32_t(y) >= r.top &&
                   int32_t(y) < r.bottom;
        });
    };
    const uint32_t all = gfx::D3DCLEAR_TARGET | gfx::D3DCLEAR_ZBUFFER | gfx::D3DCLEAR_STENCIL;
    // The whole target is cleared to a background first, so pixels outside the rectangles have a
    // known value. A failed ASSERT leaves only the lambda, not the test.
    const auto clearRects = [&] {
        ASSERT_EQ(gfx::D3DDevice_Clear(0, nullptr, all, 0x11223344, 0.0f, 0), gfx::D3D_OK);
        ASSERT_EQ(gfx::D3DDevice_Clear(static_cast<uint32_t>(rects.size()), rects.data(), all,
                                       0xAABBCCDD, 1.0f, 0x5A),
                  gfx::D3D_OK);
    };
    gfx::D3DSurface *back = nullptr, *depth = nullptr;
    ASSERT_EQ(gfx::D3DDevice_GetBackBuffer(0, &back), gfx::D3D_OK);
    ASSERT_EQ(gfx::D3DDevice_GetDepthStencilSurface(&depth), gfx::D3D_OK);
    clearRects();
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            ASSERT_EQ(Texel(back, x, y), inside(x, y) ? 0xAABBCCDDu : 0x11223344u)
                << x << "," << y;
            ASSERT_EQ(Texel(depth, x, y), inside(x, y) ? 0xFFFFFF5Au : 0u) << x << "," << y;
        }

    gfx::D3DTexture* texture = nullptr;
    ASSERT_EQ(gfx::D3DDevice_CreateTexture(16, 16, 1, 0, gfx::D3DFMT_A8R8G8B8, 0, &texture),
              gfx::D3D_OK);
    gfx::D3DSurface* level = nullptr;
    ASSERT_EQ(gfx::D3DTexture_GetSurfaceLevel(texture, 0, &level), gfx::D3D_OK);
    // No depth surface goes with this target, yet clearRects still passes the depth and stencil
    // flags and expects success. Here the second rectangle comes down to columns 13 to 15 and rows
    // 9 to 15.
    ASSERT_EQ(gfx::D3DDevice_SetRenderTarget(level, nullptr), gfx::D3D_OK);
    clearRects();
    // Swizzled texels don't lie in rows, so Texel would read the wrong ones; the capture gives
    // them in row order.
    const test::Image image = test::CaptureSurface(level);
    ASSERT_EQ(image.pixels.size(), 16u * 16u);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            ASSERT_EQ(image.pixels[y * 16 + x], inside(x, y) ? 0xAABBCCDDu : 0x11223344u)
                << x << "," << y;
    // Restores the targets first, so the texture is no longer being drawn to when its references
    // are dropped.
    gfx::D3DDevice_SetRenderTarget(back, depth);
    gfx::D3DResource_Release(level);
    gfx::D3DResource_Release(texture);
    for (gfx::D3DSurface* s : {back, depth}) gfx::D3DResource_Release(s);
}

}  // namespace
