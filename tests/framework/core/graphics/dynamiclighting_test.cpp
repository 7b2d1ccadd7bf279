// Dynamic lighting over a world of four sectors: the light walk, the light
// order and the best four, the light and cone tests, device lights, the
// ambient sum and the skinned light constants.
#include "framework/core/graphics/dynamiclighting.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "platform/gfx/d3d.h"
#include "platform/gfx/rasterstates.h"
#include "tests/framework/core/graphics/renderfixture.h"
#include "tests/support/configuration.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/plugin/skin2/xbox/qpskinxbox.h"
#include "vandre/src/qvcolor.h"
#include "vandre/world/pipe/p2/xbox/qpxblights.h"
#include "vandre/world/qplight.h"
#include "vandre/world/qpwrldobj.h"

namespace {

namespace gfx = platform::gfx;

// Each test starts with an empty set of lights in a fresh world and places its lights relative to
// an atomic's centre, so that the distances come out as plain numbers.
class DynamicLightingTest : public test::FrameworkRenderTest {
protected:
    void SetUp() override {
        test::FrameworkRenderTest::SetUp();
        sectors = MakeWorld(models::BspWorldSpec{});
        ASSERT_EQ(sectors.size(), 4u);
    }
    // Atomics that are still in the world are taken out before the base fixture tears the rest
    // down. Those with no world are passed over.
    void TearDown() override {
        for (QpAtomic* atomic : atomics)
            if (QpAtomicGetWorld(atomic) != nullptr) QpWorldRemoveAtomic(world, atomic);
        test::FrameworkRenderTest::TearDown();
    }
    // A lit atomic at the position, in the world and tied to its sectors.
    QpAtomic* LitAtomic(QvV3d at, uint32_t extraFlags = 0) {
        QpAtomic* atomic = Atomic({Material()});
        QpGeometry* geometry = QpAtomicGetGeometry(atomic);
        // Prelit is masked off first and extraFlags are added last, so a caller that passes
        // qpGEOMETRYPRELIT gets it back.
        QpGeometrySetFlags(geometry, (QpGeometryGetFlags(geometry) & ~uint32_t{qpGEOMETRYPRELIT}) | qpGEOMETRYLIT |
                                         qpGEOMETRYNORMALS | extraFlags);
        QvFrameTranslate(QpAtomicGetFrame(atomic), &at, qvCOMBINE_REPLACE);
        QpWorldAddAtomic(world, atomic);
        // Comes after the move and the adding, so that the pending frame change is worked through
        // with the atomic already in the world.
        _qvFrameSyncDirty();
        return atomic;
    }
    // White unless a colour is given, and flagged to light atomics. The new light's frame is still
    // unsynced on return: call _qvFrameSyncDirty before using it, as Collect does.
    QpLight* Light(int32_t type, QvV3d at, float radius, QvRGBAReal colour = {1, 1, 1, 1}) {
        QpLight* light = PlacedLight(type, at, radius);
        QpLightSetColor(light, &colour);
        QpLightSetFlags(light, qpLIGHTLIGHTATOMICS);
        return light;
    }
    std::vector<QpLight*> Collect(QpAtomic* atomic, uint32_t* ambientCount = nullptr) {
        _qvFrameSyncDirty();
        QpLight* local[4];
        QpLight* ambient[4];
        // Neither list can hold 9, so a count the function failed to write would stand out.
        uint32_t localCount = 9, ambients = 9;
        EXPECT_EQ(TOVU::QpDynamicLightingCollectLights(atomic, local, 4, &localCount, ambient, 4, &ambients), atomic);
        if (ambientCount != nullptr) *ambientCount = ambients;
        // The braces build the vector from the range local to local + localCount, because a
        // QpLight** cannot be taken as a QpLight* element.
        return {local, local + localCount};
    }
    // The bounding sphere's centre taken from object space to world space, the point from which
    // the tests measure their lights.
    QvV3d Centre(QpAtomic* atomic) {
        QvV3d centre;
        QvV3dTransformPoint(&centre, &QpAtomicGetBoundingSphere(atomic)->center,
                            QvFrameGetLTM(QpAtomicGetFrame(atomic)));
        return centre;
    }

    std::vector<QpWorldSector*> sectors;
};

TEST_F(DynamicLightingTest, TheFourNearestLocalLightsWinAndDirectionalLightsSortLast) {
    QpAtomic* atomic = LitAtomic({16, 16, 16});
    const QvV3d c = Centre(atomic);
    // The directional lights are made before the point lights, so an order that merely followed
    // creation would put them in front.
    Light(qpLIGHTDIRECTIONAL, {0, 0, 0}, 0);
    Light(qpLIGHTDIRECTIONAL, {0, 0, 0}, 0);
    std::vector<QpLight*> points;
    // Distances 5, 2, 4, 1, 3 belong to points[0] to points[4]. Sorted they read points[3], [1],
    // [4], [2], [0]. Four fit, so the one at 5 falls off along with both directional lights.
    for (float d : {5.0f, 2.0f, 4.0f, 1.0f, 3.0f}) points.push_back(Light(qpLIGHTPOINT, {c.x + d, c.y, c.z}, 20));
    const std::vector<QpLight*> chosen = Collect(atomic);
    EXPECT_EQ(chosen, (std::vector<QpLight*>{points[3], points[1], points[4], points[2]}));
}

TEST_F(DynamicLightingTest, EqualDistancesKeepTheLowerAddressFirst) {
    QpAtomic* atomic = LitAtomic({16, 16, 16});
    const QvV3d c = Centre(atomic);
    QpLight* a = Light(qpLIGHTPOINT, {c.x + 2, c.y, c.z}, 20);
    QpLight* b = Light(qpLIGHTPOINT, {c.x - 2, c.y, c.z}, 20);
    const std::vector<QpLight*> chosen = Collect(atomic);
    ASSERT_EQ(chosen.size(), 2u);
    // Which light has the lower address is up to the allocator, so the expected one is worked out
    // at run time.
    EXPECT_EQ(chosen[0], a < b ? a : b);
}

TEST_F(DynamicLightingTest, APointLightReachingTheSphereExactlyIsChosen) {
    QpAtomic* atomic = LitAtomic({16, 16, 16});
    const QvV3d c = Centre(atomic);
    const float radius = QpAtomicGetBoundingSphere(atomic)->radius;
    // A light of range 4 whose distance is exactly 4 plus the sphere's radius touches the sphere,
    // and touching counts. The other one is half a unit farther and misses.
    QpLight* edge = Light(qpLIGHTPOINT, {c.x + 4 + radius, c.y, c.z}, 4);
    QpLight* short_ = Light(qpLIGHTPOINT, {c.x, c.y + 4.5f + radius, c.z}, 4);
    _qvFrameSyncDirty();
    float distance = 0;
    EXPECT_TRUE(TOVU::QpDynamicLightingLightAffectsAtomic(edge, atomic, &distance));
    // The distance runs to the sphere's centre, not to its surface.
    EXPECT_FLOAT_EQ(distance, 4 + radius);
    EXPECT_FALSE(TOVU::QpDynamicLightingLightAffectsAtomic(short_, atomic, &distance));
    QpLight* sun = Light(qpLIGHTDIRECTIONAL, {0, 0, 0}, 0);
    EXPECT_TRUE(TOVU::QpDynamicLightingLightAffectsAtomic(sun, atomic, &distance));
    // A directional light has no place, so it gets the largest float, which sorts it behind any
    // local light.
    EXPECT_EQ(distance, FLT_MAX);
}

TEST_F(DynamicLightingTest, ALightTiedToTwoOfTheAtomicsSectorsIsOfferedOnce) {
    // On the plane between sectors: the atomic and the light are in both.
    QpAtomic* atomic = LitAtomic({32, 16, 16});
    Light(qpLIGHTPOINT, {32, 17, 16}, 8);
    _qvFrameSyncDirty();
    int visits = 0;
    // The comma in the lambda counts the visit and still returns the light. The two share two
    // sectors, so a walk without a check for repeats would count 2.
    EXPECT_EQ(TOVU::QpDynamicLightingForAllLightsAffecting(
                  atomic, [](QpLight* l, void* n) { return ++*static_cast<int*>(n), l; }, &visits),
              atomic);
    EXPECT_EQ(visits, 1);
}

TEST_F(DynamicLightingTest, InsertingPastTheCapacityOrTwiceLeavesTheListAsItWas) {
    QpLight* made[5];
    for (int i = 0; i < 5; ++i) {
        made[i] = Light(qpLIGHTPOINT, {1, 1, 1}, 1);
        // The insertion orders by the distance kept in the light's own data, so the test writes it
        // directly: 0 to 4.
        QpDynamicLightingGetData(made[i])->distance = static_cast<float>(i);
    }
    QpLight* list[4];
    uint32_t count = 0;
    for (int i = 0; i < 4; ++i) count = QpDynamicLightingInsertLightIntoList(made[i], list, 4, count);
    ASSERT_EQ(count, 4u);
    // A distance of 4 belongs behind the four in the list, at index 4, which is past the capacity.
    // The count stays 4 and nothing moves.
    EXPECT_EQ(QpDynamicLightingInsertLightIntoList(made[4], list, 4, count), 4u);  // would go at 4
    EXPECT_EQ(list[3], made[3]);
    EXPECT_EQ(QpDynamicLightingInsertLightIntoList(made[1], list, 4, count), 4u);
    EXPECT_EQ((std::vector<QpLight*>(list, list + 4)), (std::vector<QpLight*>(made, made + 4)));
    // One report in all: the duplicate is reported, the light that found no room is not.
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    // The message is read just in builds that report checks, since there may be no reports[0] in
    // others.
    if constexpr (test::kReportsChecks) {
        EXPECT_NE(asserts.reports[0].message.find("Light already on the list"), std::string::npos);
    }
    // A nearer light pushes the farthest out.
    QpDynamicLightingGetData(made[4])->distance = 0.5f;
    QpDynamicLightingInsertLightIntoList(made[4], list, 4, count);
    EXPECT_EQ((std::vector<QpLight*>(list, list + 4)), (std::vector<QpLight*>{made[0], made[4], made[1], made[2]}));
}

TEST_F(DynamicLightingTest, SphereInConeTable) {
    const QvV3d apex = {0, 0, 0}, axis = {0, 0, 1};
    const float quarter = 0.785398163f;
    struct Case {
        QvV3d centre;
        float radius;
        bool inside;
    };
    // For the centre (6, 0, 5) the 45-degree side lies (6 - 5) / sqrt(2) = 0.707 away: more than a
    // radius of 0.5, less than one of 1. Behind the apex the distance to the apex decides: 0.3 is
    // within 0.5, 0.8 is not.
    const Case cases[] = {
        {{0, 0, 5}, 0.5f, true},      // on the axis
        {{0, 0, -5}, 0.5f, false},    // behind the apex
        {{6, 0, 5}, 0.5f, false},     // outside the 45-degree side
        {{6, 0, 5}, 1.0f, true},      // its radius reaches across the side
        {{0, 0, -0.3f}, 0.5f, true},  // round the apex
        {{0, 0, -0.8f}, 0.5f, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TOVU::QpDynamicLightingSphereInCone(&c.centre, c.radius, &apex, &axis, 0, quarter), c.inside)
            << c.centre.x << "," << c.centre.z << " r " << c.radius;
}

TEST_F(DynamicLightingTest, DeviceLightsTakeTheFrameAtVectorOnceAndSoftSpotsFalloffTwo) {
    QpLight* soft = Light(qpLIGHTSPOTSOFT, {4, 5, 6}, 12, {0.5f, 0.25f, 1, 1});
    QpLightSetConeAngle(soft, 0.5f);
    const QvV3d yAxis = {0, 1, 0};
    // Combined before the existing matrix, so the light turns in place and stays at (4, 5, 6).
    QvFrameRotate(QpLightGetFrame(soft), &yAxis, 90.0f, qvCOMBINE_PRE);
    _qvFrameSyncDirty();
    ASSERT_TRUE(SetFixedFunctionLight(2, soft));
    gfx::D3DLIGHT8 d = {};
    gfx::D3DDevice_GetLight(2, &d);
    EXPECT_EQ(d.Type, gfx::D3DLIGHT_SPOT);
    EXPECT_EQ(d.Falloff, 2.0f);
    EXPECT_EQ(d.Theta, 0.0f);
    EXPECT_EQ(d.Phi, 0.5f);
    EXPECT_EQ(d.Range, 12.0f);
    EXPECT_EQ(d.Attenuation0, 1.0f);
    EXPECT_EQ(d.Diffuse.g, 0.25f);
    EXPECT_EQ(d.Position.x, 4.0f);
    const QvV3d* at = QvMatrixGetAt(QvFrameGetLTM(QpLightGetFrame(soft)));
    EXPECT_FLOAT_EQ(d.Direction.x, at->x);
    EXPECT_FLOAT_EQ(d.Direction.z, at->z);
    // Turning the vector through the matrix a second time would take it on to -z and leave x near
    // 0.
    EXPECT_NEAR(d.Direction.x, 1.0f, 1e-3f);  // +z turned a quarter about y, once
}

TEST_F(DynamicLightingTest, GenericCallbackSetsTheAmbientSumAndTheChosenLights) {
    QpAtomic* atomic = LitAtomic({16, 16, 16});
    const QvV3d c = Centre(atomic);
    Light(qpLIGHTAMBIENT, {0, 0, 0}, 0, {0.25f, 0.5f, 0.0f, 0.0f});
    Light(qpLIGHTAMBIENT, {0, 0, 0}, 0, {0.25f, 0.0f, 0.0f, 0.0f});
    Light(qpLIGHTPOINT, {c.x + 1, c.y, c.z}, 10);
    _qvFrameSyncDirty();
    GenericLightingCallBack(atomic);
    uint32_t ambient = 0;
    QvXboxGetCachedRenderState(gfx::D3DRS_AMBIENT, &ambient);
    // Red sums to 0.25 + 0.25 = 0.5 and green to 0.5, both 0x80 as bytes. Alpha is 0xFF although
    // both lights have an alpha of 0.
    EXPECT_EQ(ambient, 0xFF808000u);
    // The point light alone takes a device light; the ambient ones went into the sum.
    EXPECT_EQ(_qvXBLightsEnabledCount(), 1);
    // Without the LIGHT flag: black and no lights.
    QpAtomic* unlit = LitAtomic({16, 16, 16});
    QpGeometrySetFlags(QpAtomicGetGeometry(unlit), QpGeometryGetFlags(QpAtomicGetGeometry(unlit)) & ~uint32_t{qpGEOMETRYLIT});
    // The atomic stands where the first one did, within reach of the same lights, so the missing
    // flag is what makes the difference. The light enabled before has to be switched off again.
    GenericLightingCallBack(unlit);
    QvXboxGetCachedRenderState(gfx::D3DRS_AMBIENT, &ambient);
    EXPECT_EQ(ambient, 0xFF000000u);
    EXPECT_EQ(_qvXBLightsEnabledCount(), 0);
}

TEST_F(DynamicLightingTest, SkinnedConstantsGroupPointLightsBehindTheirRanges) {
    QpAtomic* atomic = LitAtomic({16, 16, 16});
    const QvV3d c = Centre(atomic);
    Light(qpLIGHTDIRECTIONAL, {0, 0, 0}, 0);
    Light(qpLIGHTAMBIENT, {0, 0, 0}, 0, {2.0f, 0.5f, 0.25f, 1.0f});
    // Light i sits at distance i with range 2i, so a range read back tells which light it belongs
    // to.
    for (int i = 1; i <= 5; ++i) Light(qpLIGHTPOINT, {c.x + static_cast<float>(i), c.y, c.z}, 2.0f * static_cast<float>(i));
    _qvFrameSyncDirty();
    float constants[64] = {};
    int32_t directional = -1, point = -1;
    const float* end = SkinGenericEnumerateLightsCallBack(constants, &directional, &point, atomic);
    // Four floats of ambient, four reciprocal ranges, then eight floats for each of the four point
    // lights: 40 in all.
    EXPECT_EQ(end - constants, 4 + 4 + 4 * 8);
    // The four nearer point lights fill the four places, so the directional light is crowded out.
    EXPECT_EQ(directional, 0);
    EXPECT_EQ(point, 4);
    EXPECT_EQ(constants[0], 2.0f);  // the sum, unclamped
    EXPECT_EQ(constants[3], 1.0f);  // not prelit
    EXPECT_EQ(SkinAmbientColour[0], 1.0f);  // clamped
    EXPECT_EQ(SkinAmbientColour[1], 0.5f);
    // Reciprocal ranges of the nearest four, then (position, colour) pairs
    // in object space: the first light sits one unit along x from the centre.
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(constants[4 + i], 1.0f / (2.0f * static_cast<float>(i + 1))) << i;
    const QvV3d local = QpAtomicGetBoundingSphere(atomic)->center;
    EXPECT_FLOAT_EQ(constants[8], local.x + 1.0f);
    // Index 11 closes the first light's position and index 15 its colour.
    EXPECT_EQ(constants[11], 0.0f);
    EXPECT_EQ(constants[15], 1.0f);
    // Without the LIGHT flag, and prelit: black with a fourth component of 0.
    QpAtomic* prelit = LitAtomic({16, 16, 16}, qpGEOMETRYPRELIT);
    QpGeometrySetFlags(QpAtomicGetGeometry(prelit), QpGeometryGetFlags(QpAtomicGetGeometry(prelit)) & ~uint32_t{qpGEOMETRYLIT});
    // The array still holds 2 and 1 in these places from the first call, so the zeros found below
    // were really written.
    end = SkinGenericEnumerateLightsCallBack(constants, &directional, &point, prelit);
    EXPECT_EQ(end - constants, 4);
    EXPECT_EQ(constants[0], 0.0f);
    EXPECT_EQ(constants[3], 0.0f);
    EXPECT_EQ(point, 0);
}

TEST_F(DynamicLightingTest, APointLightOnAScaledAtomicReachesItsWorldRadius) {
    // Distance in object units times the reciprocal range must equal the world
    // distance over the radius, whatever the atomic's scale.
    for (const auto& [k, at] : {std::pair{2.0f, QvV3d{16, 16, 16}}, std::pair{0.5f, QvV3d{48, 48, 48}}}) {
        QpAtomic* atomic = LitAtomic(at);
        const QvV3d scale = {k, k, k};
        QvFrameScale(QpAtomicGetFrame(atomic), &scale, qvCOMBINE_PRE);
        _qvFrameSyncDirty();
        // Taken after the scaling, which moves the world centre whenever the sphere is not centred
        // on the frame's origin.
        const QvV3d c = Centre(atomic);
        Light(qpLIGHTPOINT, {c.x + 1.0f, c.y, c.z}, 4.0f);
        _qvFrameSyncDirty();
        float constants[64] = {};
        int32_t directional = -1, point = -1;
        SkinGenericEnumerateLightsCallBack(constants, &directional, &point, atomic);
        ASSERT_EQ(point, 1) << k;
        const QvV3d local = QpAtomicGetBoundingSphere(atomic)->center;
        const float objectDistance = constants[8] - local.x;
        // At scale 2 the light is 0.5 object units away and the range is 4 / 2 = 2, giving 0.5 *
        // 0.5 = 0.25. At scale 0.5 it is 2 units away with a range of 8, giving 2 * 0.125 = 0.25.
        EXPECT_FLOAT_EQ(objectDistance * constants[4], 1.0f / 4.0f) << k;
    }
}

}  // namespace
