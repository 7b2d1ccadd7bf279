#pragma once

// The on-foot cameras in the game's setting: a physics world with a floor
// (and the walls a test adds), the camera manager, live virtual pads under
// the input device and controller managers, the player manager, and
// characters made from packets: sentients and players with a real character
// proxy standing on the floor. Tick() runs one running tick in the game's
// order: pads, characters, then the cameras through viewport 0's blender.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "framework/core/camera/camerablender.h"
#include "framework/core/camera/cameramanager.h"
#include "framework/core/input/inputdevicemanager.h"
#include "framework/core/player/playermanager.h"
#include "framework/modules/controllermanager/controllermanager.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/camera/collisioncamera.h"
#include "modules/npc/npcmaths.h"
#include "modules/player/player.h"
#include "physics/characterproxy.h"
#include "physics/collisionfilter.h"
#include "platform/input/pads.h"
#include "platform/physics/kitshape.h"
#include "system/localplayercount.h"
#include "tests/framework/core/camera/testcameras.h"
#include "tests/physics/entityphysicsfixture.h"
#include "tests/platform/physics/kitscene.h"
#include "tests/support/configuration.h"
#include "vandre/plugin/hanim/qphanim.h"
#include "vandre/plugin/skin2/qpskin.h"
#include "vandre/tool/anim/qzanim.h"

namespace test {

constexpr float kFrame = 1.0f / 60.0f;
constexpr float kDegree = 0.0174532924f;

// A character the test steers: it answers its proxy, reports the velocity
// it is given, and lets the test set what its state machines would.
template <class Character>
class Steered : public Character {
public:
    explicit Steered(const AttributePacket* pPacket) : Character(pPacket) {}
    bool QueryInterface(ClassID classId, void** ppInterface) override {
        if (classId == CharacterProxy::s_classId && proxy) {
            *ppInterface = proxy.get();
            return true;
        }
        return Character::QueryInterface(classId, ppInterface);
    }
    void GetVelocity(QvV3d& out) override { out = velocity; }
    void Aim(const QvV3d& point) { this->m_aimPoint = point; }
    void LockOn(Entity* pEntity) { this->m_linkedEntity = pEntity; }
    void Flag(uint32_t n, bool on) {
        if (on) this->SetStateFlag(n);
        else this->ResetStateFlag(n);
    }

    std::unique_ptr<CharacterProxy> proxy;
    QvV3d velocity{0.0f, 0.0f, 0.0f};
};

class TestPlayer : public Steered<Player> {
public:
    using Steered<Player>::Steered;
    bool IsDying() override { return dying; }
    bool dying = false;
};
using TestSentient = Steered<Sentient>;

inline float Length(const QvV3d& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
inline float Distance(const QvV3d& a, const QvV3d& b) { return Length({a.x - b.x, a.y - b.y, a.z - b.z}); }
inline QvV3d Normalised(const QvV3d& v) {
    const float l = Length(v);
    return l > 0.0f ? QvV3d{v.x / l, v.y / l, v.z / l} : v;
}
inline bool Finite(const QvV3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

class OnFootCameraTest : public EntityPhysicsTest {
protected:
    // Walls and floors: a layer both the cameras and the characters meet.
    static constexpr uint32_t kSceneLayer = 1;
    static constexpr uint32_t kPlayerLayer = 2;

    // Characters are animated entities: their frames carry the animation
    // hierarchy's extension.
    void RegisterExtensions() override {
        EntityPhysicsTest::RegisterExtensions();
        ASSERT_TRUE(QzAnimInitialize());
        ASSERT_TRUE(QpHAnimPluginAttach());
        ASSERT_TRUE(QpSkinPluginAttach());
    }
    void SetUp() override {
        EntityPhysicsTest::SetUp();
        if (HasFatalFailure()) return;
        CClassFactory::Register("TestPlayer", CreateFromPacket<TestPlayer>, sizeof(TestPlayer));
        CClassFactory::Register("TestSentient", CreateFromPacket<TestSentient>, sizeof(TestSentient));
        g_gameTime.gameMs = 1000;
        g_gameTime.gameDeltaSeconds = kFrame;
        platform::input::ResetPads();
        platform::input::InsertPad(0);
        platform::input::InsertPad(1);
        input = std::make_unique<InputDeviceManager>(false);
        controllers = std::make_unique<ControllerManager>(&allocator);
        players = std::make_unique<PlayerManager>(4);
        CameraManager::Create();
        ASSERT_NE(CameraManager::GetSingletonPtr(), nullptr);
        // The camera's box passes through characters, as the game's layer table has it.
        auto* filter = static_cast<CollisionFilter*>(world->GetCollisionFilter());
        filter->DisableLayerPairs(1u << CollisionCamera::kPhantomLayer, 1u << kPlayerLayer);
        floor = AddGround(*world, CollisionFilter::MakeFilterInfo(kSceneLayer, 0, 0));
    }
    void TearDown() override {
        CameraManager::Destroy();
        for (CameraInfo* info : infos) delete info;
        infos.clear();
        for (TestPlayer* p : madePlayers) p->proxy.reset();
        for (TestSentient* s : madeSentients) s->proxy.reset();
        players.reset();
        controllers.reset();
        input.reset();
        platform::input::ResetPads();
        LocalPlayerCount::Reset();
        EntityPhysicsTest::TearDown();
    }

    // A character of the class standing on the floor at (x, z) facing the
    // yaw (radians), with its proxy.
    template <class T>
    T* Character(const char* className, uint32_t n, float x, float z, float yaw) {
        T* c = MakeAs<T>(className, n);
        if (c == nullptr) return nullptr;
        Place(*c, {x, 0.0f, z}, yaw);
        QvMatrix m = *c->GetMatrix();
        c->proxy = std::make_unique<CharacterProxy>(c, 1.8f, 1.0f, 0.38f, 0.38f, &m,
                                                    CollisionFilter::MakeFilterInfo(kPlayerLayer, 3, 0));
        return c;
    }
    TestPlayer* MakePlayer(float x, float z, float yaw, uint32_t n = 50) {
        TestPlayer* p = Character<TestPlayer>("TestPlayer", n, x, z, yaw);
        if (p != nullptr) madePlayers.push_back(p);
        return p;
    }
    TestSentient* MakeSentient(float x, float z, float yaw, uint32_t n = 60) {
        TestSentient* s = Character<TestSentient>("TestSentient", n, x, z, yaw);
        if (s != nullptr) madeSentients.push_back(s);
        return s;
    }
    // Puts the character (and its proxy) at the point, facing the yaw.
    template <class T>
    static void Place(T& c, const QvV3d& position, float yaw) {
        QvMatrix m;
        QvMatrixSetIdentity(&m);
        const QvV3d angles{0.0f, yaw, 0.0f};
        EulerToMatrix(&m, &angles);
        m.pos = position;
        c.SetMatrix(m);
        if (c.proxy) c.proxy->SetPosition(position);
    }
    // A fixed box of the scene layer.
    PhysicsKit::RigidBody* Wall(const QvV3d& centre, const QvV3d& half) {
        auto* box = new PhysicsKit::BoxShape({half.x, half.y, half.z}, 0.0f);
        PhysicsKit::RigidBody* body = AddBody(*world, box, Point(centre.x, centre.y, centre.z), PhysicsKit::MOTION_FIXED,
                                              CollisionFilter::MakeFilterInfo(kSceneLayer, 0, 0));
        box->RemoveReference();
        return body;
    }
    static void Pad(uint32_t port, uint16_t buttons, int16_t lx = 0, int16_t ly = 0, int16_t rx = 0, int16_t ry = 0) {
        platform::input::PadState state;
        state.buttons = buttons;
        state.thumbLX = lx;
        state.thumbLY = ly;
        state.thumbRX = rx;
        state.thumbRY = ry;
        ASSERT_TRUE(platform::input::SetPadState(port, state));
    }
    // One running tick of dt seconds: the pads, each character's proxy
    // (standing, or moving at its velocity), then the cameras.
    void Tick(float dt = kFrame) {
        g_gameTime.gameDeltaSeconds = dt;
        g_gameTime.gameMs += static_cast<uint32_t>(dt * 1000.0f + 0.5f);
        input->Update(dt);
        controllers->Update();
        for (TestPlayer* p : madePlayers) Step(*p, dt);
        for (TestSentient* s : madeSentients) Step(*s, dt);
        CameraManager::GetSingleton().UpdateCameras();
    }
    void Ticks(int n, float dt = kFrame) {
        for (int i = 0; i < n; ++i) Tick(dt);
    }
    template <class T>
    static void Step(T& c, float dt) {
        if (!c.proxy || dt <= 0.0f) return;
        c.proxy->SetVelocity(c.velocity);
        c.proxy->Update(dt);
        QvV3d at;
        c.proxy->GetPosition(at);
        QvMatrix m = *c.GetMatrix();
        m.pos = at;
        c.SetMatrix(m);
    }
    template <class T>
    T* Keep(T* info) {
        infos.push_back(info);
        return info;
    }
    void Push(CameraInfo* info, float blendTime = 0.0f, uint32_t blendType = CAMERA_BLEND_LINEAR) {
        CameraManager::GetSingleton().PushCameraInfo(0, info, blendTime, blendType);
    }
    CameraBlender& Blender() { return *CameraManager::GetSingleton().GetBlender(0); }
    // The camera the blender is blending to.
    template <class T>
    T* Live() {
        return static_cast<T*>(Blender().GetActiveCamera(Blender().GetActiveCameraIndex()).camera);
    }
    // The camera of kind T the blender keeps to make again, or null: which
    // of its places holds it follows the order the cameras faded out in.
    template <class T>
    T* KeptCamera() {
        for (uint32_t i = 0; i < MAX_KEPT_CAMERAS; ++i)
            if (auto* kept = dynamic_cast<T*>(Blender().GetKeptCamera(i))) return kept;
        return nullptr;
    }
    // A camera made new for `info` and started from the viewport's view, as
    // the blender starts a kept one, frames as `kept` does over 12 frames.
    void ExpectFramesAsANewOne(CameraInfo* info, Camera* kept) {
        Camera* fresh = info->CreateCamera();
        ASSERT_NE(fresh, nullptr);
        fresh->Start(0, 0);
        for (int t = 0; t < 12; ++t) {
            Tick(kCameraFrameSeconds);
            fresh->Update(kCameraFrameSeconds);
            EXPECT_EQ(test::Distance(fresh->GetPosition(), kept->GetPosition()), 0.0f) << t;
            EXPECT_EQ(test::Distance(fresh->GetRotation(), kept->GetRotation()), 0.0f) << t;
            EXPECT_EQ(fresh->GetFieldOfView(), kept->GetFieldOfView()) << t;
        }
        delete fresh;
    }
    // The viewport's blended view.
    QvV3d ViewPosition() const { return *CameraManager::GetSingleton().GetCameraPosition(0); }
    QvV3d ViewAngles() const { return *CameraManager::GetSingleton().GetCameraAt(0); }
    float ViewFov() const { return CameraManager::GetSingleton().GetFieldOfView(0); }

    // Drops `player` to `height`: the camera's look-at point takes a
    // vertical speed, a tick of no time keeps it, and the view stays finite.
    template <class Camera>
    void ExpectNoTimeKeepsTheVerticalSpeed(Camera* camera, TestPlayer& player, float height) {
        Place(player, {0.0f, height, 0.0f}, 0.0f);
        Tick(kCameraFrameSeconds);
        const float speed = camera->GetLookAtVerticalSpeed();
        EXPECT_NE(speed, 0.0f);
        Tick(0.0f);
        EXPECT_EQ(camera->GetLookAtVerticalSpeed(), speed);
        EXPECT_TRUE(Finite(camera->GetPosition()));
    }
    // Deletes `player`, whom `camera` watches: the next tick asserts
    // "pPlayer" and the camera keeps its place and its angles.
    template <class Camera>
    void ExpectALostPlayerKeepsTheView(Camera* camera, TestPlayer* player) {
        const QvV3d at = camera->GetPosition(), angles = camera->GetRotation();
        madePlayers.clear();
        player->proxy.reset();
        delete player;
        Tick(kCameraFrameSeconds);
        EXPECT_EQ(asserts.Expressions(), test::Reported({"pPlayer"}));
        EXPECT_EQ(Distance(camera->GetPosition(), at), 0.0f);
        EXPECT_EQ(Distance(camera->GetRotation(), angles), 0.0f);
    }

    RecordingAssertHandler asserts;
    RecordingAllocator allocator;
    std::unique_ptr<InputDeviceManager> input;
    std::unique_ptr<ControllerManager> controllers;
    std::unique_ptr<PlayerManager> players;
    PhysicsKit::RigidBody* floor = nullptr;
    std::vector<CameraInfo*> infos;
    std::vector<TestPlayer*> madePlayers;
    std::vector<TestSentient*> madeSentients;
};

}  // namespace test
