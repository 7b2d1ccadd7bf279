// A gun's shots on the shooting range start tracers by name; two frames of
// the effects library later they are drawn on the software device.
#include <gtest/gtest.h>

#include <vector>

#include "effects/effect_tracer/effect_tracer.h"
#include "modules/gun/weaponfire.h"
#include "tests/modules/gun/weaponsfixture.h"
#include "tests/support/gfx/golden.h"
#include "tests/support/gfx/recordingdevice.h"
#include "tests/support/pyra/typedata.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvraster.h"
#include "vandre/tool/vfxutils/vfxutils.h"

namespace {

constexpr int32_t kSide = 64;
const QvV3d kRight{0, 0, 1}, kUp{0, 1, 0}, kAlongX{1, 0, 0};

VFXInit* g_tracerInit = nullptr;
VFXInit* FindTracerInit(const VFXGuid& name) {
    return name == VFXName::FromText("tracer") ? g_tracerInit : test::FindWeaponInit(name);
}

class TracerGunTest : public test::WeaponsTest {
protected:
    void SetUp() override {
        test::WeaponsTest::SetUp();
        if (HasFatalFailure()) return;
        RegisterTracerEffect();
        // Speed 40, pale yellow, alpha 1 halving along the path, widths 0.15 to 0.3.
        test::TypeData<TracerEffectType::kInitSize> d;
        d.Floats(16, {40.0f, 1.0f, 0.9f, 0.5f, 0.0f, 1.0f, -0.5f, 0.0f, 1.0f, 0.15f, 0.3f});
        test::InitWriter w;
        w.Event(w.Effect(TracerEffectType::kId, 0, 0, sizeof d.bytes, d.bytes), 0, 0.0f);
        g_tracerInit = Patched(w.Flags(kVFXInitFlag_AlwaysUpdate));
        Pyra::SetInitByNameFinder(FindTracerInit);

        // 16 units behind the range's middle, looking down it along +z.
        camera = QvCameraCreate();
        frame = QvFrameCreate();
        raster = QvRasterCreate(kSide, kSide, 0, qvRASTERTYPECAMERA);
        zRaster = QvRasterCreate(kSide, kSide, 0, qvRASTERTYPEZBUFFER);
        const QvV3d at = {6, 0, -16};
        QvFrameTranslate(frame, &at, qvCOMBINE_REPLACE);
        QvCameraSetFrame(camera, frame);
        QvCameraSetRaster(camera, raster);
        QvCameraSetZRaster(camera, zRaster);
        const QvV2d window = {0.5f, 0.5f};
        QvCameraSetViewWindow(camera, &window);
        QvCameraSetFarClipPlane(camera, 100.0f);
        _qvFrameSyncDirty();
    }
    void TearDown() override {
        Glue_SetCamera(nullptr);
        if (QvCameraGetCurrentCamera() == camera) QvCameraEndUpdate(camera);
        QvCameraDestroy(camera);
        QvFrameDestroy(frame);
        QvRasterDestroy(zRaster);
        QvRasterDestroy(raster);
        g_tracerInit = nullptr;
        test::WeaponsTest::TearDown();
    }

    // The running tracers, oldest first.
    static std::vector<TracerEffect*> Tracers() {
        std::vector<TracerEffect*> out;
        for (TFXSequencer* s = TFXSequencer::First(); s != nullptr; s = s->next)
            if (s->numEvents > 0 && s->Events()[0].pEffectInstance != nullptr &&
                s->Events()[0].pEffectInstance->GetType() == GetTracerEffectType())
                out.push_back(static_cast<TracerEffect*>(s->Events()[0].pEffectInstance));
        return out;
    }

    test::RecordingDevice device{32u << 20};
    QvCamera* camera = nullptr;
    QvFrame* frame = nullptr;
    QvRaster* raster = nullptr;
    QvRaster* zRaster = nullptr;
    QvV3d originStore{};
    VFXGuid tracer = VFXName::FromText("tracer");
    VFXGuid noExtra{};
};

// Three single shots from heights -1, 0 and 1 hit a wall at x = 12; a
// fourth from height 6 passes over it and goes the gun's full range of 20.
// After two frames of 0.1 s each ribbon covers 4 to 8 along its path.
TEST_F(TracerGunTest, ShotsDrawTheirTracersOnTheDevice) {
    AddWall(12.0f, 0);
    test::DamageProbe* shooter = MakeProbe(1, {-30, 0, 0});
    ASSERT_NE(shooter, nullptr);
    for (float y : {-1.0f, 0.0f, 1.0f, 6.0f}) {
        originStore = {0, y, 0};
        BulletFireInfo(shooter, nullptr, 1, 20.0f, 7.0f, 0, 0xFFFFFFFFu, &originStore, kAlongX, &kRight, &kUp, 0.0f,
                       0.0f, DAMAGE_TYPE_BULLET, 3, &tracer, &noExtra, 0, 0, 1.0f, 2.0f)
            .Fire();
    }
    EXPECT_EQ(Effects(), "tracer tracer tracer tracer ");
    TFXSequencer::UpdateAll(0.1f);
    TFXSequencer::UpdateAll(0.1f);
    const std::vector<TracerEffect*> tracers = Tracers();
    ASSERT_EQ(tracers.size(), 4u);
    const float ends[4] = {12.0f, 12.0f, 12.0f, 20.0f};
    for (size_t i = 0; i < tracers.size(); ++i) {
        EXPECT_NEAR(tracers[i]->m_end.x, ends[i], 1e-3f) << i;
        EXPECT_NEAR(tracers[i]->m_tail.x, 4.0f, 1e-4f) << i;
        EXPECT_NEAR(tracers[i]->m_head.x, 8.0f, 1e-4f) << i;
    }

    QvRGBA background = {0x10, 0x20, 0x40, 0xFF};
    QvCameraClear(camera, &background, qvCAMERACLEARIMAGE | qvCAMERACLEARZ);
    ASSERT_NE(QvCameraBeginUpdate(camera), nullptr);
    Glue_SetCamera(camera);
    device.SetBackEnd(nullptr);  // rasterise
    for (TracerEffect* t : tracers) t->Render();
    EXPECT_TRUE(test::MatchesGolden("vfx_gun_tracers", test::CaptureRenderTargetCorner(kSide)));
}

}  // namespace
