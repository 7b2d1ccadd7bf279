#include "vandre/driver/xbox/qvxbim2d.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/vandre/driver/xbox/xbdevicefixture.h"
#include "tests/vandre/qvdoubles.h"
#include "tests/vandre/qvmathfixture.h"
#include "vandre/driver/xbox/qvxbrenderstate.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvim2d.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvrenderstate.h"

namespace {

class QvXbIm2DTest : public ::testing::Test {
protected:
    void SetUp() override {
        _qvXbRenderStateOpen();
        _qvXbIm2DRenderOpen();
        QvErrorGet(&error);
        for (int32_t i = 0; i < 6; ++i)
            vertices[i] = {static_cast<float>(i), 10.0f * i, 0.5f, 1.0f,
                           0xFF000000u | static_cast<uint32_t>(i), 0.0f, 0.0f};
    }
    void TearDown() override {
        _qvXbIm2DRenderClose();
        _qvXbRenderStateOpen();
    }

    // The x of each recorded vertex, which here is the vertex's number.
    static std::vector<int> RecordedOrder() {
        const QvXbIm2DDraw* draw = _qvXbIm2DGetLastDraw();
        std::vector<int> order;
        for (int32_t i = 0; i < draw->numRecorded; ++i)
            order.push_back(static_cast<int>(draw->recorded[i].x));
        return order;
    }

    std::vector<std::string> Asserts() const {
        return test::AssertConditions(debug.TextsOf(qvDEBUGASSERT));
    }

    test::RecordingEngineDebugHandler debug;
    QvError error;
    QvIm2DVertex vertices[6] = {};
};

TEST_F(QvXbIm2DTest, DrawsAreRecordedInDrawingOrder) {
    EXPECT_EQ(_qvXbIm2DGetDrawCount(), 0u);

    EXPECT_TRUE(_qvXbIm2DRenderLine(vertices, 6, 4, 1));
    EXPECT_EQ(_qvXbIm2DGetLastDraw()->primType, qvPRIMTYPELINELIST);
    EXPECT_EQ(_qvXbIm2DGetLastDraw()->numVertices, 2);
    EXPECT_EQ(RecordedOrder(), (std::vector<int>{4, 1}));

    EXPECT_TRUE(_qvXbIm2DRenderTriangle(vertices, 6, 5, 0, 3));
    EXPECT_EQ(_qvXbIm2DGetLastDraw()->primType, qvPRIMTYPETRILIST);
    EXPECT_EQ(RecordedOrder(), (std::vector<int>{5, 0, 3}));

    EXPECT_TRUE(_qvXbIm2DRenderPrimitive(qvPRIMTYPETRIFAN, vertices, 5));
    EXPECT_EQ(_qvXbIm2DGetLastDraw()->primType, qvPRIMTYPETRIFAN);
    EXPECT_EQ(_qvXbIm2DGetLastDraw()->numVertices, 5);
    EXPECT_EQ(_qvXbIm2DGetLastDraw()->numIndices, 0);
    EXPECT_EQ(RecordedOrder(), (std::vector<int>{0, 1, 2, 3, 4}));

    const uint16_t indices[] = {2, 1, 0, 2, 5};
    EXPECT_TRUE(_qvXbIm2DRenderIndexedPrimitive(qvPRIMTYPEPOLYLINE, vertices, 6, indices, 5));
    EXPECT_EQ(_qvXbIm2DGetLastDraw()->numVertices, 6);
    EXPECT_EQ(_qvXbIm2DGetLastDraw()->numIndices, 5);
    EXPECT_EQ(RecordedOrder(), (std::vector<int>{2, 1, 0, 2, 5}));
    EXPECT_EQ(_qvXbIm2DGetLastDraw()->recorded[4].colour, 0xFF000005u);

    EXPECT_EQ(_qvXbIm2DGetDrawCount(), 4u);
    EXPECT_TRUE(Asserts().empty());

    // A restart of the device forgets them.
    _qvXbIm2DRenderOpen();
    EXPECT_EQ(_qvXbIm2DGetDrawCount(), 0u);
    EXPECT_EQ(_qvXbIm2DGetLastDraw()->numRecorded, 0);
}

// Binding a raster needs its device texture: a started engine and device.
using QvXbIm2DStartedTest = test::XbStartedDeviceTest;

TEST_F(QvXbIm2DStartedTest, ALongDrawKeepsItsFirstVerticesAndTheTextureRaster) {
    QvIm2DVertex many[40] = {};
    for (int32_t i = 0; i < 40; ++i) many[i].x = static_cast<float>(i);
    QvRaster* raster = QvRasterCreate(8, 8, 0, qvRASTERTYPETEXTURE | qvRASTERFORMAT8888);
    ASSERT_NE(raster, nullptr);
    ASSERT_TRUE(_qvXbSetRenderState(qvRENDERSTATETEXTURERASTER, raster));
    EXPECT_TRUE(_qvXbIm2DRenderPrimitive(qvPRIMTYPETRILIST, many, 40));
    const QvXbIm2DDraw* draw = _qvXbIm2DGetLastDraw();
    EXPECT_EQ(draw->numVertices, 40);
    EXPECT_EQ(draw->numRecorded, qvXBIM2DRECORDEDVERTICES);
    EXPECT_EQ(draw->recorded[qvXBIM2DRECORDEDVERTICES - 1].x, 15.0f);
    EXPECT_EQ(draw->textureRaster, raster);

    ASSERT_TRUE(_qvXbSetRenderState(qvRENDERSTATETEXTURERASTER, nullptr));
    EXPECT_TRUE(_qvXbIm2DRenderLine(many, 40, 0, 39));
    EXPECT_EQ(_qvXbIm2DGetLastDraw()->textureRaster, nullptr);
    QvRasterDestroy(raster);
}

TEST_F(QvXbIm2DTest, UnknownPrimitiveTypeRaisesAnError) {
    const uint16_t indices[] = {0, 1, 2};
    for (int32_t type : {0, static_cast<int32_t>(qvPRIMTYPEPOINTS), 7, -1}) {
        EXPECT_FALSE(_qvXbIm2DRenderPrimitive(type, vertices, 3)) << type;
        QvErrorGet(&error);
        EXPECT_EQ(error.errorCode, E_QX_INVALIDPRIMTYPE) << type;
        EXPECT_EQ(error.pluginId, static_cast<uint32_t>(qvDEVICEPLUGINID));
        EXPECT_FALSE(_qvXbIm2DRenderIndexedPrimitive(type, vertices, 3, indices, 3)) << type;
        QvErrorGet(&error);
        EXPECT_EQ(error.errorCode, E_QX_INVALIDPRIMTYPE) << type;
    }
#if QVDEBUG
    const std::vector<std::string> errors = debug.TextsOf(qvDEBUGERROR);
    ASSERT_EQ(errors.size(), 8u);
    EXPECT_NE(errors[2].find("Unknown primitive type 6"), std::string::npos) << errors[2];
#endif
    EXPECT_EQ(_qvXbIm2DGetDrawCount(), 0u);
}

// Draws that would read outside what they are given, or that have too few
// vertices for their primitive, are reported and draw nothing.
TEST_F(QvXbIm2DTest, BadDrawsDrawNothing) {
    const uint16_t good[] = {0, 1, 2};
    const uint16_t pastTheEnd[] = {0, 1, 6};
    struct Case {
        const char* name;
        bool drawn;
        std::vector<std::string> asserts;
    };
    const Case cases[] = {
        {"line without vertices", _qvXbIm2DRenderLine(nullptr, 6, 0, 1), {"vertices"}},
        {"line index past the end", _qvXbIm2DRenderLine(vertices, 6, 0, 6),
         {"vert2 >= 0 && vert2 < numVertices"}},
        {"triangle negative index", _qvXbIm2DRenderTriangle(vertices, 6, -1, 0, 1),
         {"vert1 >= 0 && vert1 < numVertices"}},
        {"strip of two", _qvXbIm2DRenderPrimitive(qvPRIMTYPETRISTRIP, vertices, 2),
         {"count >= minVertices"}},
        {"line list of one", _qvXbIm2DRenderPrimitive(qvPRIMTYPELINELIST, vertices, 1),
         {"count >= minVertices"}},
        {"primitive without vertices", _qvXbIm2DRenderPrimitive(qvPRIMTYPELINELIST, nullptr, 2),
         {"vertices"}},
        {"indexed with two indices",
         _qvXbIm2DRenderIndexedPrimitive(qvPRIMTYPETRILIST, vertices, 6, good, 2),
         {"count >= minVertices"}},
        {"indexed without indices",
         _qvXbIm2DRenderIndexedPrimitive(qvPRIMTYPETRILIST, vertices, 6, nullptr, 3),
         {"indices"}},
        {"indexed past the end",
         _qvXbIm2DRenderIndexedPrimitive(qvPRIMTYPETRILIST, vertices, 6, pastTheEnd, 3),
         {"index < numVertices"}},
    };
#if QVDEBUG
    std::vector<std::string> expected;
    for (const Case& c : cases) expected.insert(expected.end(), c.asserts.begin(), c.asserts.end());
    EXPECT_EQ(Asserts(), expected);
#endif
    for (const Case& c : cases) EXPECT_FALSE(c.drawn) << c.name;
    EXPECT_EQ(_qvXbIm2DGetDrawCount(), 0u);
}

}  // namespace
