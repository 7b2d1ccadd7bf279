// The entity class registry: the 126 classes in order, an object of its own
// class for every name, the five packet handlers and unknown classes.
#include "system/entityclasses.h"

#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

#include "framework/core/camera/camera.h"
#include "framework/core/entity/entity.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/core/visualizer/visualizer.h"
#include "framework/modules/debugmenu/debugmenu.h"
#if !defined(HALDEN_FINAL)
#include "framework/modules/debug/debugtext.h"
#include "framework/modules/debugmenu/debugmenutest.h"
#endif
#include "framework/modules/triggers/triggers.h"
#include "framework/modules/vfx/vfxbehaviours.h"
#include "framework/modules/visuallogic/variablebehaviours.h"
#include "framework/toolkits/animation/animated.h"
#include "framework/toolkits/lua/luabehaviours.h"
#include "framework/toolkits/world/bumplight.h"
#include "modules/sentient/scriptedsequence.h"
#include "modules/spawners/funcspawn.h"
#include "modules/utils/attacher.h"
#include "modules/utils/equipcommand.h"
#include "modules/camera/animcamera.h"
#include "modules/checkpoint/checkpoint.h"
#include "modules/checkpoint/mpspawnpoint.h"
#include "modules/doors/animateddoor.h"
#include "modules/doors/door.h"
#include "modules/tippable/tippableblock.h"
#include "modules/props/scriptableprop.h"
#include "modules/camera/chasecamera.h"
#include "modules/camera/drivingcamera.h"
#include "modules/camera/fixedcamera.h"
#include "modules/camera/focuscamera.h"
#include "modules/camera/followcamera.h"
#include "modules/camera/igccamera.h"
#include "modules/camera/polecamera.h"
#include "modules/camera/popcamera.h"
#include "modules/camera/pushcamera.h"
#include "modules/camera/shakecamera.h"
#include "modules/camera/targetingcamera.h"
#include "modules/controllervibration/playshockprofile.h"
#include "modules/cover/coverhintnode.h"
#include "modules/destructible/destructible.h"
#include "modules/item/item.h"
#include "modules/scoring/objectives.h"
#include "modules/hud/debughud.h"
#include "modules/streaming/streamcommands.h"
#include "modules/streaming/streamsetmanager.h"
#include "modules/timeofday/timeofdaymanager.h"
#include "modules/fx/glow/glow.h"
#include "modules/fx/glow/screentint.h"
#include "modules/fx/environmentmap/environmentmap.h"
#include "modules/fx/materialfx/matfx.h"
#include "modules/fx/materialfx/modulateddualtexture.h"
#include "modules/fx/materialfx/uvanimentity.h"
#include "modules/zone/zonemesh.h"
#include "modules/zone/zoneworld.h"
#include "modules/triggers/triggerfilter.h"
#include "physics/dynamicobjectbehavior.h"
#include "physics/ragdoll/ragdollbehavior.h"
#include "modules/gun/gun.h"
#include "modules/gun/projectile.h"
#include "modules/item/ammoitem.h"
#include "modules/item/grenade.h"
#include "framework/modules/fx/cfx_lights/cfxlights.h"
#include "framework/modules/generic/csubrastercamera/csubrastercamera.h"
#include "framework/modules/lights/baselight.h"
#include "modules/vehicleai/carbrain.h"
#include "modules/vehicleai/drivingattributes.h"
#include "modules/vehicleai/helicopterbrain.h"
#include "modules/vehicleai/helicopterscriptedsequence.h"
#include "modules/vehicleai/vehiclescriptedsequence.h"
#include "modules/npc/abseilhintnode.h"
#include "modules/npc/aiscriptedsequence.h"
#include "modules/npc/combatnpc.h"
#include "modules/npc/npcvariants.h"
#include "modules/multiplayer/mpgadgetmanager.h"
#include "modules/multiplayer/mppickup.h"
#include "modules/multiplayer/mpspawnmanager.h"
#include "modules/multiplayer/mpspawnobj.h"
#include "modules/multiplayer/mpvehiclemanager.h"
#include "modules/multiplayer/multiplayer.h"
#include "modules/player/player.h"
#include "system/placeholderentity.h"
#include "modules/turret/aiturret/gunturret.h"
#include "modules/turret/aiturret/securitycamera.h"
#include "modules/turret/mounted/turret.h"
#include "modules/turret/switch/switch.h"
#include "modules/gamemusic/gamemusicevents.h"
#include "modules/vehicles/vehiclemodels.h"
#include "modules/vehicles/assaultbuggy.h"
#include "modules/vehicles/valcourt.h"
#include "modules/vehicles/waspcopter.h"
#include "modules/whirlet/whirlet.h"
#include "modules/jetpack/jetpack.h"
#include "sequa/sequenceinstance.h"
#include "framework/modules/audio/audiobehaviours.h"
#include "tests/system/shellfixture.h"
#include "tools/streamwriter/attributepacketbuilder.h"

namespace {

class EntityClassesTest : public test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        Start();
    }
    // Creates one object of the class through the sim manager, as a level's
    // creation chunk does.
    CAttributeHandler* Create(const char* className, const Guid& id) {
        const std::vector<uint8_t> payload = test::AttributePacketBuilder().Create(className).Instance(id).CreationPayload(0);
        return SimManager::GetSingleton().CreateEntity(payload.data(), static_cast<uint32_t>(payload.size()),
                                                       SimManager::CREATE_ENTITY_CHUNK_ID);
    }
};

TEST_F(EntityClassesTest, EveryNameIsRegisteredInOrderAndMakesAnObjectOfItsClass) {
    EXPECT_STREQ(GetEntityClassName(0), "Base");
    EXPECT_STREQ(GetEntityClassName(2), "Animated");
    EXPECT_STREQ(GetEntityClassName(67), "Projectile");
    EXPECT_STREQ(GetEntityClassName(NUM_ENTITY_CLASSES - 1), "MPPickup");
    EXPECT_EQ(GetEntityClassName(NUM_ENTITY_CLASSES), nullptr);

    // Landed classes make objects of their own class.
    const std::pair<const char*, bool (*)(Base*)> landed[] = {
        {"Base", [](Base* p) { return typeid(*p) == typeid(Base); }},
        {"Entity", [](Base* p) { return typeid(*p) == typeid(Entity); }},
        {"Animated", [](Base* p) { return typeid(*p) == typeid(Animated); }},
        {"CameraInfo", [](Base* p) { return typeid(*p) == typeid(CameraInfo); }},
#if !defined(HALDEN_FINAL)
        // Final keeps the visualizer's placeholder row.
        {"Visualizer", [](Base* p) { return typeid(*p) == typeid(Visualizer); }},
#endif
        {"Player", [](Base* p) { return typeid(*p) == typeid(Player); }},
        {"ChaseCameraInfo", [](Base* p) { return typeid(*p) == typeid(ChaseCameraInfo); }},
        {"TargetingCameraInfo", [](Base* p) { return typeid(*p) == typeid(TargetingCameraInfo); }},
        {"FocusCameraInfo", [](Base* p) { return typeid(*p) == typeid(FocusCameraInfo); }},
        {"FocusLockedCameraInfo", [](Base* p) { return typeid(*p) == typeid(FocusLockedCameraInfo); }},
        {"FixedCameraInfo", [](Base* p) { return typeid(*p) == typeid(FixedCameraInfo); }},
        {"FollowCameraInfo", [](Base* p) { return typeid(*p) == typeid(FollowCameraInfo); }},
        {"PoleCameraInfo", [](Base* p) { return typeid(*p) == typeid(PoleCameraInfo); }},
        {"AnimCameraInfo", [](Base* p) { return typeid(*p) == typeid(AnimCameraInfo); }},
        {"IgcCameraInfo", [](Base* p) { return typeid(*p) == typeid(IgcCameraInfo); }},
        {"ShakeCameraInfo", [](Base* p) { return typeid(*p) == typeid(ShakeCameraInfo); }},
        {"DrivingCameraInfo", [](Base* p) { return typeid(*p) == typeid(DrivingCameraInfo); }},
        {"PopCamera", [](Base* p) { return typeid(*p) == typeid(PopCamera); }},
        {"PushCamera", [](Base* p) { return typeid(*p) == typeid(PushCamera); }},
        {"BaseLight", [](Base* p) { return typeid(*p) == typeid(BaseLight); }},
        {"ColorLight", [](Base* p) { return typeid(*p) == typeid(ColorLight); }},
        {"BumpLight", [](Base* p) { return typeid(*p) == typeid(BumpLight); }},
        {"TOVULight", [](Base* p) { return typeid(*p) == typeid(TOVULight); }},
        {"ExecuteLuaScript", [](Base* p) { return typeid(*p) == typeid(ExecuteLuaScript); }},
        {"LuaSwitch", [](Base* p) { return typeid(*p) == typeid(LuaSwitch); }},
        {"PlayShockProfile", [](Base* p) { return typeid(*p) == typeid(PlayShockProfile); }},
        {"CoverHintNode", [](Base* p) { return typeid(*p) == typeid(CoverHintNode); }},
        {"MultiManager", [](Base* p) { return typeid(*p) == typeid(MultiManager); }},
        {"TriggerRandom", [](Base* p) { return typeid(*p) == typeid(TriggerRandom); }},
        {"TriggerAuto", [](Base* p) { return typeid(*p) == typeid(TriggerAuto); }},
        {"VariableOperator", [](Base* p) { return typeid(*p) == typeid(VariableOperator); }},
        {"VariableWatcher", [](Base* p) { return typeid(*p) == typeid(VariableWatcher); }},
        {"VariableSwitch", [](Base* p) { return typeid(*p) == typeid(VariableSwitch); }},
        {"VariableCombiner", [](Base* p) { return typeid(*p) == typeid(VariableCombiner); }},
        {"MultiRemoveTarget", [](Base* p) { return typeid(*p) == typeid(MultiRemoveTarget); }},
        {"PlaySound", [](Base* p) { return typeid(*p) == typeid(PlaySound); }},
        {"PlayAudioStream", [](Base* p) { return typeid(*p) == typeid(PlayAudioStream); }},
        {"Microphone", [](Base* p) { return typeid(*p) == typeid(Microphone); }},
        {"LoadMusicProject", [](Base* p) { return typeid(*p) == typeid(LoadMusicProject); }},
        {"MusicEvent", [](Base* p) { return typeid(*p) == typeid(MusicEvent); }},
        {"MusicControlMessage", [](Base* p) { return typeid(*p) == typeid(MusicControlMessage); }},
        {"SetGameMusicEvents", [](Base* p) { return typeid(*p) == typeid(SetGameMusicEvents); }},
        {"LoadVelmModule", [](Base* p) { return typeid(*p) == typeid(LoadVelmModule); }},
        {"SetAudioConfig", [](Base* p) { return typeid(*p) == typeid(SetAudioConfig); }},
        {"SetAudioMix", [](Base* p) { return typeid(*p) == typeid(SetAudioMix); }},
        {"ExecuteVFX", [](Base* p) { return typeid(*p) == typeid(ExecuteVFX); }},
        {"FXObject", [](Base* p) { return typeid(*p) == typeid(FXObject); }},
        {"FXObjectHandle", [](Base* p) { return typeid(*p) == typeid(FXObjectHandle); }},
        {"MeshBehavior", [](Base* p) { return typeid(*p) == typeid(MeshBehavior); }},
        {"DynamicObjectBehavior", [](Base* p) { return typeid(*p) == typeid(DynamicObjectBehavior); }},
        {"RagdollBehavior", [](Base* p) { return typeid(*p) == typeid(RagdollBehavior); }},
        {"RagdollBehavior2", [](Base* p) { return typeid(*p) == typeid(RagdollBehavior2); }},
        {"PickupItem", [](Base* p) { return typeid(*p) == typeid(PickupItem); }},
        {"Item", [](Base* p) { return typeid(*p) == typeid(Item); }},
        {"LoadStream", [](Base* p) { return typeid(*p) == typeid(LoadStream); }},
        {"UnloadStream", [](Base* p) { return typeid(*p) == typeid(UnloadStream); }},
        {"TimeOfDayManager", [](Base* p) { return typeid(*p) == typeid(TimeOfDayManager); }},
        {"ZoneWorld", [](Base* p) { return typeid(*p) == typeid(ZoneWorld); }},
        {"ZoneRender", [](Base* p) { return typeid(*p) == typeid(ZoneRender); }},
        {"Glow", [](Base* p) { return typeid(*p) == typeid(Glow); }},
        {"ScreenTint", [](Base* p) { return typeid(*p) == typeid(ScreenTint); }},
        {"ShadowCaster", [](Base* p) { return typeid(*p) == typeid(ShadowCaster); }},
        {"MatFX", [](Base* p) { return typeid(*p) == typeid(MatFX); }},
        {"EnvMapEntity", [](Base* p) { return typeid(*p) == typeid(EnvMapEntity); }},
        {"ReflectEnvMapEntity", [](Base* p) { return typeid(*p) == typeid(ReflectEnvMapEntity); }},
        {"ModulatedDualTexture", [](Base* p) { return typeid(*p) == typeid(ModulatedDualTexture); }},
        {"UvAnimEntity", [](Base* p) { return typeid(*p) == typeid(UvAnimEntity); }},
        {"TriggerHurt", [](Base* p) { return typeid(*p) == typeid(TriggerHurt); }},
        {"TriggerBox", [](Base* p) { return typeid(*p) == typeid(TriggerBox); }},
        {"TriggerSphere", [](Base* p) { return typeid(*p) == typeid(TriggerSphere); }},
        {"SimpleObjective", [](Base* p) { return typeid(*p) == typeid(SimpleObjective); }},
        {"ScoreObjective", [](Base* p) { return typeid(*p) == typeid(ScoreObjective); }},
        {"RatioObjective", [](Base* p) { return typeid(*p) == typeid(RatioObjective); }},
        {"DebugMetricWidget", [](Base* p) { return typeid(*p) == typeid(DebugMetricWidget); }},
        {"StreamSet", [](Base* p) { return typeid(*p) == typeid(StreamSet); }},
        {"Checkpoint", [](Base* p) { return typeid(*p) == typeid(Checkpoint); }},
        {"MPSpawnpoint", [](Base* p) { return typeid(*p) == typeid(MPSpawnpoint); }},
        {"Destructible", [](Base* p) { return typeid(*p) == typeid(Destructible); }},
        {"Switch", [](Base* p) { return typeid(*p) == typeid(Switch); }},
        {"GunTurret", [](Base* p) { return typeid(*p) == typeid(GunTurret); }},
        {"Turret", [](Base* p) { return typeid(*p) == typeid(Turret); }},
        {"SecurityCamera", [](Base* p) { return typeid(*p) == typeid(SecurityCamera); }},
        {"Multiplayer", [](Base* p) { return typeid(*p) == typeid(Multiplayer); }},
        {"MPGadgetManager", [](Base* p) { return typeid(*p) == typeid(MPGadgetManager); }},
        {"MPVehicleManager", [](Base* p) { return typeid(*p) == typeid(MPVehicleManager); }},
        {"MPPickup", [](Base* p) { return typeid(*p) == typeid(MPPickup); }},
        {"MPSpawnManager", [](Base* p) { return typeid(*p) == typeid(MPSpawnManager); }},
        {"MPSpawnObj", [](Base* p) { return typeid(*p) == typeid(MPSpawnObj); }},
        {"DebugHUDAttrs", [](Base* p) { return typeid(*p) == typeid(DebugHUDAttrs); }},
        {"Gun", [](Base* p) { return typeid(*p) == typeid(Gun); }},
        {"Projectile", [](Base* p) { return typeid(*p) == typeid(Projectile); }},
        {"AmmoItem", [](Base* p) { return typeid(*p) == typeid(AmmoItem); }},
        {"Grenade", [](Base* p) { return typeid(*p) == typeid(Grenade); }},
        {"FuncSpawn", [](Base* p) { return typeid(*p) == typeid(FuncSpawn); }},
        {"EquipCommand", [](Base* p) { return typeid(*p) == typeid(EquipCommand); }},
        {"ScriptedSequence", [](Base* p) { return typeid(*p) == typeid(ScriptedSequence); }},
        {"Attacher", [](Base* p) { return typeid(*p) == typeid(Attacher); }},
        {"DrivingAttributes", [](Base* p) { return typeid(*p) == typeid(DrivingAttributes); }},
        {"CarBrain", [](Base* p) { return typeid(*p) == typeid(CarBrain); }},
        {"HelicopterBrain", [](Base* p) { return typeid(*p) == typeid(HelicopterBrain); }},
        {"CombatNPC", [](Base* p) { return typeid(*p) == typeid(CombatNPC); }},
        {"NPCGuard", [](Base* p) { return typeid(*p) == typeid(NPCGuard); }},
        {"NPCBazooka", [](Base* p) { return typeid(*p) == typeid(NPCBazooka); }},
        {"NPCAbseil", [](Base* p) { return typeid(*p) == typeid(NPCAbseil); }},
        {"AIScriptedSequence", [](Base* p) { return typeid(*p) == typeid(AIScriptedSequence); }},
        {"CarScriptedSequence", [](Base* p) { return typeid(*p) == typeid(CarScriptedSequence); }},
        {"HelicopterScriptedSequence", [](Base* p) { return typeid(*p) == typeid(HelicopterScriptedSequence); }},
        {"DefaultHaldenCar", [](Base* p) { return typeid(*p) == typeid(DefaultHaldenCar); }},
        {"Forklift", [](Base* p) { return typeid(*p) == typeid(Forklift); }},
        {"Valcourt", [](Base* p) { return typeid(*p) == typeid(Valcourt); }},
        {"AssaultBuggy", [](Base* p) { return typeid(*p) == typeid(AssaultBuggy); }},
        {"Waspcopter", [](Base* p) { return typeid(*p) == typeid(Waspcopter); }},
        {"DefaultHaldenTruck", [](Base* p) { return typeid(*p) == typeid(DefaultHaldenTruck); }},
        {"DefaultHaldenMotorcycle", [](Base* p) { return typeid(*p) == typeid(DefaultHaldenMotorcycle); }},
        {"Whirlet", [](Base* p) { return typeid(*p) == typeid(Whirlet); }},
        {"Jetpack", [](Base* p) { return typeid(*p) == typeid(Jetpack); }},
        {"AbseilHintNode", [](Base* p) { return typeid(*p) == typeid(AbseilHintNode); }},
        {"SequenceInstance", [](Base* p) { return typeid(*p) == typeid(SequenceInstance); }},
        {"Door", [](Base* p) { return typeid(*p) == typeid(Door); }},
        {"SlidingDoor", [](Base* p) { return typeid(*p) == typeid(SlidingDoor); }},
        {"RotatingDoor", [](Base* p) { return typeid(*p) == typeid(RotatingDoor); }},
        {"AnimatedDoor", [](Base* p) { return typeid(*p) == typeid(AnimatedDoor); }},
        {"TippableBlock", [](Base* p) { return typeid(*p) == typeid(TippableBlock); }},
        {"ScriptableProp", [](Base* p) { return typeid(*p) == typeid(ScriptableProp); }},
#if !defined(HALDEN_FINAL)
        {"DebugText", [](Base* p) { return typeid(*p) == typeid(DebugText); }},
        {"DebugMenuTest", [](Base* p) { return typeid(*p) == typeid(DebugMenuTest); }},
#endif
    };
    // The menu's self test hangs its pages under the game services' root page.
    ASSERT_NE(DebugMenuManager::GetSingletonPtr(), nullptr);
    ASSERT_NE(DebugMenuManager::GetSingleton().GetTopMenu(), nullptr);
    SimManager& sim = SimManager::GetSingleton();
    for (uint32_t index = 0; index < NUM_ENTITY_CLASSES; ++index) {
        const char* name = GetEntityClassName(index);
        ASSERT_TRUE(CClassFactory::IsRegistered(name)) << name;
        const Guid id(0xE, 0, 0, index + 1);
        CAttributeHandler* pObject = Create(name, id);
        ASSERT_NE(pObject, nullptr) << name;
        Base* pBase = static_cast<Base*>(pObject);
        void* pAnswer = nullptr;
        if (auto* pPlaceholder = dynamic_cast<PlaceholderEntity*>(pBase)) {
            EXPECT_STREQ(pPlaceholder->GetClassId(), name);
            EXPECT_EQ(CClassFactory::GetClassSize(name), sizeof(PlaceholderEntity)) << name;
            EXPECT_TRUE(pBase->QueryInterface(name, &pAnswer)) << name;
            EXPECT_EQ(pAnswer, pPlaceholder) << name;
            EXPECT_TRUE(pBase->QueryInterface(Entity::s_classId, &pAnswer)) << name;
        } else {
            bool found = false;
            for (const auto& [landedName, isOwnClass] : landed)
                if (std::strcmp(name, landedName) == 0) {
                    found = true;
                    EXPECT_TRUE(isOwnClass(pBase)) << name;
                }
            EXPECT_TRUE(found) << name << " is neither landed nor a placeholder";
        }
    }
    EXPECT_EQ(sim.GetNumEntities(), NUM_ENTITY_CLASSES);
    sim.DeleteAllEntities();
    EXPECT_EQ(ReportsWith({"couldn't find handler", "not registered"}), "");
}

// The material effects light bump-mapped surfaces by the placed bump light.
TEST_F(EntityClassesTest, APlacedBumpLightIsTheBumpLightTheEffectsFind) {
    CAttributeHandler* pLight = Create("BumpLight", Guid(0xB, 0, 0, 1));
    ASSERT_NE(pLight, nullptr);
    EXPECT_EQ(static_cast<Base*>(pLight), static_cast<Base*>(BumpLight::GetInstance()));
    EXPECT_EQ(CClassFactory::GetClassSize("BumpLight"), sizeof(BumpLight));
    SimManager::GetSingleton().DeleteAllEntities();
    EXPECT_EQ(BumpLight::GetInstance(), nullptr);
}

TEST_F(EntityClassesTest, ASecondRegistrationChangesNothing) {
    std::vector<ClassInfo> before;
    for (uint32_t index = 0; index < NUM_ENTITY_CLASSES; ++index) {
        ClassInfo info = {};
        ASSERT_TRUE(CClassFactory::GetClassInfo(GetEntityClassName(index), &info));
        before.push_back(info);
    }
    std::vector<ClassHandler> handlers;
    for (uint32_t index = 0; index < NUM_PACKET_HANDLERS; ++index)
        handlers.push_back(SimManager::GetSingleton().FindClassHandler(GetPacketHandlerName(index)));
    RegisterEntityClasses();
    for (uint32_t index = 0; index < NUM_ENTITY_CLASSES; ++index) {
        ClassInfo info = {};
        ASSERT_TRUE(CClassFactory::GetClassInfo(GetEntityClassName(index), &info));
        EXPECT_EQ(info.m_pCreateFn, before[index].m_pCreateFn) << GetEntityClassName(index);
        EXPECT_EQ(info.m_size, before[index].m_size);
    }
    for (uint32_t index = 0; index < NUM_PACKET_HANDLERS; ++index)
        EXPECT_EQ(SimManager::GetSingleton().FindClassHandler(GetPacketHandlerName(index)), handlers[index]);
    // The classes registered before main are there too.
    for (const char* name : {"CFXColorLight", "CDirectorsCamera", "CSubRasterCamera"})
        EXPECT_TRUE(CClassFactory::IsRegistered(name)) << name;
}

// The rendering-framework classes registered before main: each create
// answers its object's attribute-handler part (the effect light is no Base).
TEST_F(EntityClassesTest, TheClassesRegisteredBeforeMainCreateTheirObjectsAttributeHandlerPart) {
    CAttributeHandler* pLight = Create("CFXColorLight", Guid(0xD, 0, 0, 1));
    ASSERT_NE(pLight, nullptr);
    EXPECT_NE(dynamic_cast<CFXColorLight*>(pLight), nullptr);
    CAttributeHandler* pDirectors = Create("CDirectorsCamera", Guid(0xD, 0, 0, 2));
    ASSERT_NE(pDirectors, nullptr);
    EXPECT_NE(dynamic_cast<CDirectorsCamera*>(static_cast<Base*>(pDirectors)), nullptr);
    CAttributeHandler* pSubRaster = Create("CSubRasterCamera", Guid(0xD, 0, 0, 3));
    ASSERT_NE(pSubRaster, nullptr);
    EXPECT_NE(dynamic_cast<CSubRasterCamera*>(static_cast<Base*>(pSubRaster)), nullptr);
    SimManager::GetSingleton().DeleteAllEntities();
}

TEST_F(EntityClassesTest, HandledPacketsCreateNothingAndUnknownClassesAreReported) {
    const char* expected[NUM_PACKET_HANDLERS] = {"WayPoint", "ValcourtPlayerDriver", "AssaultBuggyPlayerDriver",
                                                 "DefaultWheeledPlayerDriver", "GameFlowManager"};
    SimManager& sim = SimManager::GetSingleton();
    for (uint32_t index = 0; index < NUM_PACKET_HANDLERS; ++index) {
        EXPECT_STREQ(GetPacketHandlerName(index), expected[index]);
        ASSERT_NE(sim.FindClassHandler(expected[index]), nullptr) << expected[index];
        EXPECT_EQ(Create(expected[index], Guid(0xF, 0, 0, index + 1)), nullptr) << expected[index];
    }
    EXPECT_EQ(sim.GetNumEntities(), 0u);
    EXPECT_EQ(ReportsWith({"couldn't find handler"}), "");

    reports.writes.clear();
    EXPECT_EQ(Create("NoSuchClass", Guid(0xF, 0, 0, 9)), nullptr);
    EXPECT_EQ(sim.GetNumEntities(), 0u);
    EXPECT_EQ(ReportsWith({"couldn't find handler", "not registered"}),
              "NoSuchClass is not registered on this target and so cannot be created.\n|"
              "SimManager::CreateEntity couldn't find handler for NoSuchClass\n|");
}

}  // namespace
