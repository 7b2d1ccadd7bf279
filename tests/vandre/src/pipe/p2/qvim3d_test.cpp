/*
 * Tests the immediate-mode 3D module against a device that records its calls and draws. A batch
 * runs from QvIm3DTransform, which takes the vertex array, through the render calls to QvIm3DEnd;
 * the tests check what reaches the device, what the pool holds and which error is pending. The
 * fixture starts the engine, which opens the module, so tests that stop the engine or close the
 * module act on that same global state. Refused draws are checked by return value and error code,
 * and by the absence of a recorded draw.
 */
#include "vandre/src/pipe/p2/qvim3d.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/rasterstates.h"
#include "tests/vandre/driver/xbox/xbdevicefixture.h"
#include "vandre/driver/xbox/qvxbrenderstate.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/qvengine.h"

namespace gfx = platform::gfx;

namespace {

// The module as the engine start opened it, over the recording device, and
// a vertex array whose vertex i sits at x = i.
class QvIm3DTest : public test::XbStartedDeviceTest {
protected:
    // The base class starts the engine first, and with it the module under test. The position, the
    // second triple of nines and the texture coordinates hold different values, so a component
    // fetched from the wrong offset shows up in a draw.
    void SetUp() override {
        test::XbStartedDeviceTest::SetUp();
        vertices.resize(qvIM3DMAXVERTICES + 1);
        for (size_t i = 0; i < vertices.size(); ++i)
            vertices[i] = {{static_cast<float>(i), 1.0f, 2.0f}, {9.0f, 9.0f, 9.0f},
                           0xFF000000u | static_cast<uint32_t>(i), 0.25f, 0.75f};
    }
    // Ends a batch that a test left open while the engine is still up. Without an open batch
    // QvIm3DEnd merely returns false.
    void TearDown() override {
        QvIm3DEnd();
        test::XbStartedDeviceTest::TearDown();
    }

    size_t Draws() const { return device.draws.size(); }
    // The x of each vertex of the last draw.
    std::vector<int> LastXs() const {
        // Because x equals the index, the result reads as the list of vertex indices drawn.
        // Register 0 holds the position. At least one draw must have been recorded, since back()
        // needs an element.
        std::vector<int> xs;
        for (const gfx::Vertex& v : device.draws.back().vertices)
            xs.push_back(static_cast<int>(v.reg[0][0]));
        return xs;
    }
    static int32_t ErrorCode() { return PendingError().errorCode; }

    std::vector<QvIm3DVertex> vertices;
};

// The five line and triangle types share a single platform pipeline, while each type still has a
// slot of its own that can be replaced separately.
TEST_F(QvIm3DTest, OpenBuildsOneTransformAndOneSharedRenderPipeline) {
    QxPipeline* transform = QvIm3DGetTransformPipeline();
    ASSERT_NE(transform, nullptr);
    EXPECT_EQ(transform->pluginId, 1u);
    ASSERT_EQ(transform->numNodes, 1u);
    EXPECT_STREQ(transform->nodes[0].nodeDef->name, "ImmInstance.csl");

    QxPipeline* render = QvIm3DGetRenderPipeline(qvPRIMTYPETRILIST);
    ASSERT_NE(render, nullptr);
    EXPECT_EQ(render->pluginId, 1u);
    EXPECT_STREQ(render->nodes[0].nodeDef->name, "XboxSubmitNoLight.csl");
    // Relies on the types from line list to triangle fan having consecutive values.
    for (int32_t type = qvPRIMTYPELINELIST; type <= qvPRIMTYPETRIFAN; ++type)
        EXPECT_EQ(QvIm3DGetRenderPipeline(type), render) << type;
    // Points are a known type without a pipeline: the getter returns null but raises no error,
    // unlike the unknown types at the end of this test.
    EXPECT_EQ(QvIm3DGetRenderPipeline(qvPRIMTYPEPOINTS), nullptr);
    EXPECT_EQ(ErrorCode(), E_QV_NOERROR);

    // A replaced pipeline is current until null puts the platform one back.
    QxPipeline* other = QxPipelineCreate();
    // The setter returns the pipeline that is current afterwards: the new one here, the platform's
    // when null is passed. The triangle fan's slot shows that only the named type changes.
    EXPECT_EQ(QvIm3DSetRenderPipeline(other, qvPRIMTYPETRILIST), other);
    EXPECT_EQ(QvIm3DGetRenderPipeline(qvPRIMTYPETRILIST), other);
    EXPECT_EQ(QvIm3DGetRenderPipeline(qvPRIMTYPETRIFAN), render);
    EXPECT_EQ(QvIm3DSetRenderPipeline(nullptr, qvPRIMTYPETRILIST), render);
    EXPECT_EQ(QvIm3DSetTransformPipeline(other), other);
    EXPECT_EQ(QvIm3DSetTransformPipeline(nullptr), transform);
    // Destroyed only after both slots have been put back, so no slot still points to it.
    _qxPipelineDestroy(other);

    for (int32_t type : {0, 7, -1}) {
        EXPECT_EQ(QvIm3DGetRenderPipeline(type), nullptr);
        EXPECT_EQ(ErrorCode(), E_QX_INVALIDPRIMTYPE) << type;
        EXPECT_EQ(QvIm3DSetRenderPipeline(render, type), nullptr);
        EXPECT_EQ(ErrorCode(), E_QX_INVALIDPRIMTYPE) << type;
    }
}

// Leaves a destroyed pipeline in a slot on purpose: closing must overwrite the pointer without
// following it.
TEST_F(QvIm3DTest, CloseRestoresAndDestroysAndAStartReopens) {
    QxPipeline* other = QxPipelineCreate();
    QvIm3DSetRenderPipeline(other, qvPRIMTYPETRISTRIP);
    _qxPipelineDestroy(other);  // the slot is put back without being read
    QvEngineStop();
    // With the module closed there is no pool, and a transform is refused with null instead of
    // starting a batch.
    EXPECT_EQ(_qvIm3DGetPool(), nullptr);
    EXPECT_EQ(QvIm3DTransform(vertices.data(), 3, nullptr, 0), nullptr);
    // The engine is started again for the fixture's teardown as well. All slots must hold the new
    // shared pipeline, with no trace of the one installed before the stop.
    ASSERT_TRUE(QvEngineStart());
    ASSERT_NE(QvIm3DGetRenderPipeline(qvPRIMTYPETRISTRIP), nullptr);
    EXPECT_EQ(QvIm3DGetRenderPipeline(qvPRIMTYPETRISTRIP),
              QvIm3DGetRenderPipeline(qvPRIMTYPETRILIST));
}

// Opening over a slice of our own: refused while open, and a pipeline that
// cannot be built fails the open with its message and leaves it closed.
TEST_F(QvIm3DTest, OpenFailuresLeaveTheModuleClosed) {
    QVIMMEDIGLOBAL slice;
    const int32_t size = static_cast<int32_t>(sizeof slice);
    EXPECT_EQ(_qvIm3DOpen(&slice, 0, size), nullptr);  // the engine's is open
    // Closes the module the engine opened, which the null slice does not prevent; the opens below
    // need it out of the way.
    _qvIm3DClose(nullptr, 0, 0);
    EXPECT_EQ(QvIm3DGetTransformPipeline(), nullptr);
    // OnlyReport expects a single report, so earlier ones have to go first.
    debug.reports.clear();

    // With no allocation allowed the pipelines can't be built; -1 lifts the limit again for the
    // successful open further down.
    memory.allowed = 0;
    EXPECT_EQ(_qvIm3DOpen(&slice, 0, size), nullptr);
    memory.allowed = -1;
    EXPECT_TRUE(OnlyReport(qvDEBUGMESSAGE, "Failed to create generic and/or platform-specific "
                                           "default Im3D transform/render pipelines"));
    EXPECT_EQ(_qvIm3DGetPool(), nullptr);

    // The same slice opens after the failure, which shows that the failed attempt left nothing
    // behind to block it. Each current pipeline starts out equal to its platform pipeline.
    ASSERT_EQ(_qvIm3DOpen(&slice, 0, size), &slice);
    EXPECT_EQ(slice.im3DTransformPipeline, slice.platformTransformPipeline);
    EXPECT_EQ(slice.im3DRenderPipelines.triFan, slice.platformRenderPipelines.triFan);
    // The module stays closed from here on, so TearDown calls QvIm3DEnd on a closed module.
    _qvIm3DClose(&slice, 0, size);
    EXPECT_EQ(slice.platformTransformPipeline, nullptr);
}

// A transform that succeeds replaces the batch in the pool; one that fails leaves the former batch
// fully usable.
TEST_F(QvIm3DTest, TransformStartsABatchAndTheLimitKeepsTheFormerOne) {
    QvMatrix ltm = {};
    EXPECT_EQ(QvIm3DTransform(vertices.data(), 4, &ltm, 0x5), vertices.data());
    QvIm3DPool* pool = _qvIm3DGetPool();
    EXPECT_EQ(_qvIm3DGetRecordedPool(), pool);
    EXPECT_EQ(pool->numElements, 4u);
    // Two triples of floats, a 32-bit colour and two texture coordinates: 12 + 12 + 4 + 8 = 36
    // bytes.
    EXPECT_EQ(pool->stride, 36);
    // The caller's 0x5 is kept and the transform adds 0x18 of its own.
    EXPECT_EQ(pool->stash.flags, 0x1Du);
    // The pool keeps the pointer and no copy, so the matrix has to live as long as the batch that
    // draws with it.
    EXPECT_EQ(pool->stash.ltm, &ltm);

    debug.reports.clear();
    // Starts one vertex further on, so that a pool that wrongly took the new array would differ
    // from vertices.data() in the checks below.
    EXPECT_EQ(QvIm3DTransform(vertices.data() + 1, qvIM3DMAXVERTICES + 1, nullptr, 0), nullptr);
    EXPECT_EQ(ErrorCode(), E_QX_TOOMANYVERTS);
    EXPECT_TRUE(OnlyReport(qvDEBUGMESSAGE, "Pipeline execution failed"));
    EXPECT_EQ(pool->elements, vertices.data());
    EXPECT_EQ(pool->numElements, 4u);

    // The largest batch is counted exactly and draws whole.
    EXPECT_EQ(QvIm3DTransform(vertices.data(), qvIM3DMAXVERTICES, nullptr, 0), vertices.data());
    EXPECT_EQ(pool->numElements, qvIM3DMAXVERTICES);
    // A polyline uses every vertex from two upwards, so the count drawn must equal the count
    // given; a triangle list could leave a remainder out.
    EXPECT_TRUE(QvIm3DRenderPrimitive(qvPRIMTYPEPOLYLINE));
    EXPECT_EQ(device.draws.back().vertices.size(), qvIM3DMAXVERTICES);

    // Ending clears the pool's contents, yet the pool itself remains and can still be inspected. A
    // second end finds no batch and returns false.
    EXPECT_TRUE(QvIm3DEnd());
    EXPECT_EQ(pool->elements, nullptr);
    EXPECT_EQ(pool->stash.flags, 0u);
    EXPECT_FALSE(QvIm3DEnd());
    EXPECT_EQ(QvIm3DTransform(nullptr, 3, nullptr, 0), nullptr);
}

TEST_F(QvIm3DTest, RenderingOutsideABatchIsRefused) {
    uint16_t indices[] = {0, 1, 2};
    // Each of the four ways to draw has its error checked straight after the call, so that one
    // can't hide behind another's. The lambda runs twice: before any batch, and after one has been
    // ended.
    const auto outside = [&] {
        EXPECT_FALSE(QvIm3DRenderPrimitive(qvPRIMTYPETRILIST));
        EXPECT_EQ(ErrorCode(), E_QX_IM3DNOTACTIVE);
        EXPECT_FALSE(QvIm3DRenderIndexedPrimitive(qvPRIMTYPETRILIST, indices, 3));
        EXPECT_EQ(ErrorCode(), E_QX_IM3DNOTACTIVE);
        EXPECT_FALSE(QvIm3DRenderTriangle(0, 1, 2));
        EXPECT_EQ(ErrorCode(), E_QX_IM3DNOTACTIVE);
        EXPECT_FALSE(QvIm3DRenderLine(0, 1));
        EXPECT_EQ(ErrorCode(), E_QX_IM3DNOTACTIVE);
    };
    outside();
    QvIm3DTransform(vertices.data(), 3, nullptr, 0);
    QvIm3DEnd();
    outside();
    // Zero also shows that a transform alone draws nothing.
    EXPECT_EQ(Draws(), 0u);
}

// Primitive types map to the device's, and each draw passes every vertex.
TEST_F(QvIm3DTest, PrimitivesMapToTheDevicesTypes) {
    struct Case {
        int32_t type;
        uint32_t vertices;
        uint32_t primitive;
    };
    // The counts form whole primitives, such as 4 vertices for two lines or 6 for two triangles,
    // so no vertex is left over and the recorded count must match.
    const Case cases[] = {
        {qvPRIMTYPELINELIST, 4, gfx::D3DPT_LINELIST},
        {qvPRIMTYPEPOLYLINE, 3, gfx::D3DPT_LINESTRIP},
        {qvPRIMTYPETRILIST, 6, gfx::D3DPT_TRIANGLELIST},
        {qvPRIMTYPETRISTRIP, 5, gfx::D3DPT_TRIANGLESTRIP},
        {qvPRIMTYPETRIFAN, 5, gfx::D3DPT_TRIANGLEFAN},
    };
    for (const Case& c : cases) {
        QvIm3DTransform(vertices.data(), c.vertices, nullptr, 0);
        ASSERT_TRUE(QvIm3DRenderPrimitive(c.type)) << c.type;
        EXPECT_EQ(device.draws.back().primitive, c.primitive) << c.type;
        EXPECT_EQ(device.draws.back().vertices.size(), c.vertices) << c.type;
    }
    QvIm3DTransform(vertices.data(), 6, nullptr, 0);
    // Drawing points is an error, although asking for their pipeline is not. The total below stays
    // at one draw for each of the five cases.
    EXPECT_FALSE(QvIm3DRenderPrimitive(qvPRIMTYPEPOINTS));
    EXPECT_EQ(ErrorCode(), E_QX_INVALIDPRIMTYPE);
    EXPECT_EQ(Draws(), 5u);
}

// Small non-indexed batches go inline into the command stream, larger ones
// and indexed ones through the dynamic vertex buffer.
TEST_F(QvIm3DTest, SubmitGoesInlineOrThroughTheDynamicBuffer) {
    struct Case {
        uint32_t vertices;
        uint32_t flags;
        bool inlined;
        uint32_t format;
    };
    // A vertex takes 16 bytes in the stream, or 24 with texture coordinates: 300 x 16 = 4,800 and
    // 342 x 24 = 8,208. The last two cases close in on the switch, which lies between 8,136 and
    // 8,208 bytes. All counts are multiples of 3, so the triangle list uses every vertex.
    const Case cases[] = {
        {300, 0, true, 0x42},                    // 4,800 bytes
        {600, 0, false, 0x42},                   // 9,600 bytes
        {339, qvIM3D_VERTEXUV, true, 0x142},     // 8,136 bytes
        {342, qvIM3D_VERTEXUV, false, 0x142},    // 8,208 bytes
    };
    for (const Case& c : cases) {
        // The log would otherwise still hold the calls of the previous case and spoil the counts.
        device.log.clear();
        QvIm3DTransform(vertices.data(), c.vertices, nullptr, c.flags);
        ASSERT_TRUE(QvIm3DRenderPrimitive(qvPRIMTYPETRILIST)) << c.vertices;
        EXPECT_EQ(device.Calls("D3DDevice_BeginPush").size(), c.inlined ? 1u : 0u) << c.vertices;
        EXPECT_EQ(device.Calls("D3DDevice_DrawVertices").size(), c.inlined ? 0u : 1u)
            << c.vertices;
        if (c.inlined) {
            // 4 words a vertex, or 6 with texture coordinates, plus 5 for the draw as a whole: 300
            // vertices reserve 1,205 words and 339 with coordinates 2,039.
            const uint32_t words = c.vertices * (c.flags != 0 ? 6 : 4) + 5;
            EXPECT_EQ(device.Calls("D3DDevice_BeginPush")[0],
                      "D3DDevice_BeginPush(" + std::to_string(words) + ")");
        }
        EXPECT_EQ(QvXboxGetCurrentVertexShader(), c.format) << c.vertices;
        // The last vertex is the most telling one: an error in the stride grows with each vertex
        // and would show here in x or z.
        const gfx::Vertex& last = device.draws.back().vertices.back();
        EXPECT_EQ(last.reg[0][0], static_cast<float>(c.vertices - 1));
        EXPECT_EQ(last.reg[0][2], 2.0f);
        if (c.flags != 0) {
            EXPECT_EQ(last.reg[9][0], 0.25f);
            EXPECT_EQ(last.reg[9][1], 0.75f);
        }
    }
    // Read after all the draws, these are the states that the submit leaves set on the device.
    EXPECT_EQ(gfx::D3DDevice_GetRenderState(gfx::D3DRS_LIGHTING), 0u);
    EXPECT_EQ(gfx::D3DDevice_GetTextureStageState(0, gfx::D3DTSS_COLOROP),
              static_cast<uint32_t>(gfx::D3DTOP_MODULATE));
    EXPECT_EQ(gfx::D3DDevice_GetTextureStageState(0, gfx::D3DTSS_ALPHAARG2), 2u);
}

// The world matrix is read back after a draw. Its rows are the matrix's three axes and its
// position, completed by a last column of 0, 0, 0, 1.
TEST_F(QvIm3DTest, WorldTransformFromTheMatrixOrIdentity) {
    QvMatrix ltm = {{1, 2, 3}, 0, {4, 5, 6}, 0, {7, 8, 9}, 0, {10, 11, 12}, 0};
    QvIm3DTransform(vertices.data(), 3, &ltm, 0);
    ASSERT_TRUE(QvIm3DRenderPrimitive(qvPRIMTYPETRILIST));
    gfx::D3DMATRIX world = {};
    gfx::D3DDevice_GetTransform(gfx::D3DTS_WORLD, &world);
    const float expected[4][4] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {10, 11, 12, 1}};
    // Compares bytes, so the values must match exactly; even -0.0 in place of 0.0 would fail.
    EXPECT_EQ(std::memcmp(world.m, expected, sizeof expected), 0);

    // The matrix still holds the numbers 1 to 12, so an identity on the device proves that the
    // flag decides and the stored values are ignored.
    ltm.flags = qvMATRIXINTERNALIDENTITY;
    QvIm3DTransform(vertices.data(), 3, &ltm, 0);
    ASSERT_TRUE(QvIm3DRenderPrimitive(qvPRIMTYPETRILIST));
    gfx::D3DDevice_GetTransform(gfx::D3DTS_WORLD, &world);
    const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    EXPECT_EQ(std::memcmp(world.m, identity, sizeof identity), 0);
}

TEST_F(QvIm3DTest, IndexedLinesAndTrianglesDrawThroughTheirIndices) {
    QvIm3DTransform(vertices.data(), 8, nullptr, 0);
    // Seven indices make two triangles; the seventh is dropped and the draw still succeeds. In the
    // same way three line indices draw one line, and index 2 is left out.
    uint16_t seven[] = {7, 6, 5, 4, 3, 2, 1};
    ASSERT_TRUE(QvIm3DRenderIndexedPrimitive(qvPRIMTYPETRILIST, seven, 7));
    EXPECT_EQ(device.draws.back().primitive, gfx::D3DPT_TRIANGLELIST);
    EXPECT_EQ(LastXs(), (std::vector<int>{7, 6, 5, 4, 3, 2}));
    uint16_t three[] = {0, 5, 2};
    ASSERT_TRUE(QvIm3DRenderIndexedPrimitive(qvPRIMTYPELINELIST, three, 3));
    EXPECT_EQ(LastXs(), (std::vector<int>{0, 5}));

    // The indices reach the device in the order given, which keeps the triangle's winding and the
    // line's direction.
    ASSERT_TRUE(QvIm3DRenderTriangle(4, 0, 7));
    EXPECT_EQ(device.draws.back().primitive, gfx::D3DPT_TRIANGLELIST);
    EXPECT_EQ(LastXs(), (std::vector<int>{4, 0, 7}));
    ASSERT_TRUE(QvIm3DRenderLine(3, 1));
    EXPECT_EQ(device.draws.back().primitive, gfx::D3DPT_LINELIST);
    EXPECT_EQ(LastXs(), (std::vector<int>{3, 1}));
    // The by-index draws leave the stash unindexed and the heap as it was.
    EXPECT_EQ(_qvIm3DGetPool()->stash.indices, nullptr);
}

// Bad indices, null arrays and too few vertices or indices are refused in
// every build and reach no device.
TEST_F(QvIm3DTest, BadDrawsAreReportedAndDrawNothing) {
    QvIm3DTransform(vertices.data(), 4, nullptr, 0);
    // The batch has 4 vertices, so 3 is the highest valid index and 4 the first one refused.
    uint16_t past[] = {0, 1, 4};
    uint16_t two[] = {0, 1};
    // Lambdas without captures convert to plain function pointers, so the index arrays are passed
    // in as arguments.
    struct Case {
        const char* what;
        bool (*draw)(uint16_t* past, uint16_t* two);
        int32_t error;
    };
    const Case cases[] = {
        {"index at the count",
         [](uint16_t* p, uint16_t*) { return QvIm3DRenderIndexedPrimitive(3, p, 3); },
         E_QX_NOVERTS},
        {"null indices", [](uint16_t*, uint16_t*) { return QvIm3DRenderIndexedPrimitive(3, nullptr, 3); },
         E_QV_NULLP},
        {"two indices for a triangle",
         [](uint16_t*, uint16_t* t) { return QvIm3DRenderIndexedPrimitive(4, t, 2); }, E_QX_NOVERTS},
        {"one index for a line",
         [](uint16_t*, uint16_t* t) { return QvIm3DRenderIndexedPrimitive(2, t, 1); }, E_QX_NOVERTS},
        {"triangle past the count",
         [](uint16_t*, uint16_t*) { return QvIm3DRenderTriangle(0, 1, 4); }, E_QX_NOVERTS},
        {"line past the count", [](uint16_t*, uint16_t*) { return QvIm3DRenderLine(9, 1); },
         E_QX_NOVERTS},
    };
    // One batch serves all the cases. A refused draw must leave it open, or the next case would
    // report E_QX_IM3DNOTACTIVE instead of its own error.
    for (const Case& c : cases) {
        EXPECT_FALSE(c.draw(past, two)) << c.what;
        EXPECT_EQ(ErrorCode(), c.error) << c.what;
    }
    // The transform accepts batches this small; the draw refuses them, because a fan needs three
    // vertices and a polyline two.
    QvIm3DTransform(vertices.data(), 2, nullptr, 0);
    EXPECT_FALSE(QvIm3DRenderPrimitive(qvPRIMTYPETRIFAN));
    EXPECT_EQ(ErrorCode(), E_QX_NOVERTS);
    QvIm3DTransform(vertices.data(), 1, nullptr, 0);
    EXPECT_FALSE(QvIm3DRenderPrimitive(qvPRIMTYPEPOLYLINE));
    EXPECT_EQ(ErrorCode(), E_QX_NOVERTS);
    EXPECT_EQ(Draws(), 0u);
}

}  // namespace
