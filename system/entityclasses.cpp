// The entity class registry: the class table, its placeholders and the
// packet handlers.
#include "system/entityclasses.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

#include "common/assert.h"
#include "framework/core/camera/camera.h"
#include "framework/core/entity/base.h"
#include "framework/core/entity/entity.h"
#include "framework/toolkits/animation/animated.h"
#include "framework/toolkits/lua/luabehaviours.h"
#include "framework/toolkits/world/bumplight.h"
#include "framework/core/simmanager/simmanager.h"
#if !defined(HALDEN_FINAL)
#include "framework/core/visualizer/visualizer.h"
#include "framework/modules/debug/debugtext.h"
#include "framework/modules/debugmenu/debugmenutest.h"
#endif
#include "framework/modules/audio/audiobehaviours.h"
#include "framework/modules/lights/baselight.h"
#include "framework/modules/triggers/triggers.h"
#include "framework/modules/vfx/vfxbehaviours.h"
#include "framework/modules/visuallogic/variablebehaviours.h"
#include "framework/modules/waypoint/waypoint.h"
#include "modules/camera/animcamera.h"
#include "modules/checkpoint/checkpoint.h"
#include "modules/checkpoint/mpspawnpoint.h"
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
#include "modules/doors/animateddoor.h"
#include "modules/doors/door.h"
#include "modules/gamemusic/gamemusicevents.h"
#include "modules/fx/environmentmap/environmentmap.h"
#include "modules/fx/glow/glow.h"
#include "modules/fx/glow/screentint.h"
#include "modules/fx/materialfx/matfx.h"
#include "modules/fx/materialfx/modulateddualtexture.h"
#include "modules/fx/materialfx/uvanimentity.h"
#include "modules/gun/gun.h"
#include "modules/gun/projectile.h"
#include "modules/item/ammoitem.h"
#include "modules/item/grenade.h"
#include "modules/item/item.h"
#include "modules/jetpack/jetpack.h"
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
#include "modules/scoring/objectives.h"
#include "modules/sentient/scriptedsequence.h"
#include "modules/spawners/funcspawn.h"
#include "modules/hud/debughud.h"
#include "modules/streaming/streamcommands.h"
#include "modules/streaming/streamsetmanager.h"
#include "modules/timeofday/timeofdaymanager.h"
#include "modules/tippable/tippableblock.h"
#include "modules/props/scriptableprop.h"
#include "modules/triggers/triggerfilter.h"
#include "modules/turret/aiturret/gunturret.h"
#include "modules/turret/aiturret/securitycamera.h"
#include "modules/turret/mounted/turret.h"
#include "modules/turret/switch/switch.h"
#include "modules/utils/attacher.h"
#include "modules/utils/equipcommand.h"
#include "modules/vehicleai/carbrain.h"
#include "modules/vehicleai/helicopterbrain.h"
#include "modules/vehicleai/helicopterscriptedsequence.h"
#include "modules/vehicleai/drivingattributes.h"
#include "modules/vehicleai/vehiclescriptedsequence.h"
#include "modules/vehicles/playerdriver.h"
#include "modules/vehicles/assaultbuggy.h"
#include "modules/vehicles/valcourt.h"
#include "modules/vehicles/waspcopter.h"
#include "modules/vehicles/vehiclemodels.h"
#include "modules/whirlet/whirlet.h"
#include "modules/zone/zonemesh.h"
#include "modules/zone/zoneworld.h"
#include "physics/dynamicobjectbehavior.h"
#include "physics/ragdoll/ragdollbehavior.h"
#include "sequa/sequenceinstance.h"
#include "system/gameflowmanager.h"
#include "system/placeholderentity.h"

namespace {

// One row per class, in registration order. A row without a create function
// is a class not built yet: it registers as a placeholder of its name. An
// owner that lands its class swaps in its own create function and size. A
// module that registers a run of classes on its own keeps their rows, and
// the run stands in its place in the order.

constexpr ClassEntry kClassesBeforeAudio[] = {
    {"Base", Base::Create, sizeof(Base)},
    {"Entity", CreateFromPacket<Entity>, sizeof(Entity)},
    {"Animated", CreateFromPacket<Animated>, sizeof(Animated)},
    {"CameraInfo", CreateFromPacket<CameraInfo>, sizeof(CameraInfo)},
#if !defined(HALDEN_FINAL)
    {"Visualizer", CreateFromPacket<Visualizer>, sizeof(Visualizer)},
#else
    {"Visualizer", nullptr, 0},
#endif
    {"Player", CreateFromPacket<Player>, sizeof(Player)},
    {"Multiplayer", CreateFromPacket<Multiplayer>, sizeof(Multiplayer)},
    {"ExecuteLuaScript", CreateFromPacket<ExecuteLuaScript>, sizeof(ExecuteLuaScript)},
    {"LuaSwitch", CreateFromPacket<LuaSwitch>, sizeof(LuaSwitch)},
    {"CombatNPC", CreateFromPacket<CombatNPC>, sizeof(CombatNPC)},
    {"NPCGuard", CreateFromPacket<NPCGuard>, sizeof(NPCGuard)},
    {"NPCBazooka", CreateFromPacket<NPCBazooka>, sizeof(NPCBazooka)},
    {"NPCAbseil", CreateFromPacket<NPCAbseil>, sizeof(NPCAbseil)},
    {"CarBrain", CreateFromPacket<CarBrain>, sizeof(CarBrain)},
    {"HelicopterBrain", CreateFromPacket<HelicopterBrain>, sizeof(HelicopterBrain)},
    {"DrivingAttributes", CreateFromPacket<DrivingAttributes>, sizeof(DrivingAttributes)},
    {"SetGameMusicEvents", CreateFromPacket<SetGameMusicEvents>, sizeof(SetGameMusicEvents)},
};

// These rows come last in the joined table, behind the 17 rows before the audio run and the run
// itself. There are 100 of them, so with 126 classes in all the audio run has to bring 9, and this
// part starts at index 26 with PlayShockProfile. A row's position is its registration index and
// also picks its placeholder function, so inserting a row moves the index of each row after it.
// Adding or removing one needs NUM_ENTITY_CLASSES changed to match.
constexpr ClassEntry kClassesAfterAudio[] = {
    {"PlayShockProfile", CreateFromPacket<PlayShockProfile>, sizeof(PlayShockProfile)},
    {"ExecuteVFX", CreateFromPacket<ExecuteVFX>, sizeof(ExecuteVFX)},
    {"FXObject", CreateFromPacket<FXObject>, sizeof(FXObject)},
    {"FXObjectHandle", CreateFromPacket<FXObjectHandle>, sizeof(FXObjectHandle)},
    {"FuncSpawn", CreateFromPacket<FuncSpawn>, sizeof(FuncSpawn)},
    {"LoadStream", CreateFromPacket<LoadStream>, sizeof(LoadStream)},
    {"UnloadStream", CreateFromPacket<UnloadStream>, sizeof(UnloadStream)},
    {"ZoneWorld", CreateFromPacket<ZoneWorld>, sizeof(ZoneWorld)},
    {"ZoneRender", CreateFromPacket<ZoneRender>, sizeof(ZoneRender)},
    {"TimeOfDayManager", CreateFromPacket<TimeOfDayManager>, sizeof(TimeOfDayManager)},
    {"FixedCameraInfo", CreateFromPacket<FixedCameraInfo>, sizeof(FixedCameraInfo)},
    {"FollowCameraInfo", CreateFromPacket<FollowCameraInfo>, sizeof(FollowCameraInfo)},
    {"ChaseCameraInfo", CreateFromPacket<ChaseCameraInfo>, sizeof(ChaseCameraInfo)},
    {"PoleCameraInfo", CreateFromPacket<PoleCameraInfo>, sizeof(PoleCameraInfo)},
    {"AnimCameraInfo", CreateFromPacket<AnimCameraInfo>, sizeof(AnimCameraInfo)},
    {"IgcCameraInfo", CreateFromPacket<IgcCameraInfo>, sizeof(IgcCameraInfo)},
    {"ShakeCameraInfo", CreateFromPacket<ShakeCameraInfo>, sizeof(ShakeCameraInfo)},
    {"TargetingCameraInfo", CreateFromPacket<TargetingCameraInfo>, sizeof(TargetingCameraInfo)},
    {"DrivingCameraInfo", CreateFromPacket<DrivingCameraInfo>, sizeof(DrivingCameraInfo)},
    {"FocusCameraInfo", CreateFromPacket<FocusCameraInfo>, sizeof(FocusCameraInfo)},
    {"FocusLockedCameraInfo", CreateFromPacket<FocusLockedCameraInfo>, sizeof(FocusLockedCameraInfo)},
    {"PopCamera", CreateFromPacket<PopCamera>, sizeof(PopCamera)},
    {"PushCamera", CreateFromPacket<PushCamera>, sizeof(PushCamera)},
    {"MatFX", CreateFromPacket<MatFX>, sizeof(MatFX)},
    {"BaseLight", CreateFromPacket<BaseLight>, sizeof(BaseLight)},
    {"ColorLight", CreateFromPacket<ColorLight>, sizeof(ColorLight)},
    {"BumpLight", CreateFromPacket<BumpLight>, sizeof(BumpLight)},
    {"TOVULight", CreateFromPacket<TOVULight>, sizeof(TOVULight)},
    {"VariableOperator", CreateFromPacket<VariableOperator>, sizeof(VariableOperator)},
    {"VariableWatcher", CreateFromPacket<VariableWatcher>, sizeof(VariableWatcher)},
    {"VariableSwitch", CreateFromPacket<VariableSwitch>, sizeof(VariableSwitch)},
    {"VariableCombiner", CreateFromPacket<VariableCombiner>, sizeof(VariableCombiner)},
    {"MultiRemoveTarget", CreateFromPacket<MultiRemoveTarget>, sizeof(MultiRemoveTarget)},
    {"EnvMapEntity", CreateFromPacket<EnvMapEntity>, sizeof(EnvMapEntity)},
    {"ReflectEnvMapEntity", CreateFromPacket<ReflectEnvMapEntity>, sizeof(ReflectEnvMapEntity)},
    {"ModulatedDualTexture", CreateFromPacket<ModulatedDualTexture>, sizeof(ModulatedDualTexture)},
    {"UvAnimEntity", CreateFromPacket<UvAnimEntity>, sizeof(UvAnimEntity)},
    {"MeshBehavior", CreateFromPacket<MeshBehavior>, sizeof(MeshBehavior)},
    {"PickupItem", CreateFromPacket<PickupItem>, sizeof(PickupItem)},
    {"Item", CreateFromPacket<Item>, sizeof(Item)},
    {"Gun", CreateFromPacket<Gun>, sizeof(Gun)},
    {"Projectile", CreateFromPacket<Projectile>, sizeof(Projectile)},
    {"AmmoItem", CreateFromPacket<AmmoItem>, sizeof(AmmoItem)},
    {"Grenade", CreateFromPacket<Grenade>, sizeof(Grenade)},
    {"Whirlet", CreateFromPacket<Whirlet>, sizeof(Whirlet)},
    {"Jetpack", CreateFromPacket<Jetpack>, sizeof(Jetpack)},
    {"EquipCommand", CreateFromPacket<EquipCommand>, sizeof(EquipCommand)},
    {"Glow", CreateFromPacket<Glow>, sizeof(Glow)},
    {"ScreenTint", CreateFromPacket<ScreenTint>, sizeof(ScreenTint)},
    {"ShadowCaster", CreateFromPacket<ShadowCaster>, sizeof(ShadowCaster)},
    {"ScriptedSequence", CreateFromPacket<ScriptedSequence>, sizeof(ScriptedSequence)},
    {"AIScriptedSequence", CreateFromPacket<AIScriptedSequence>, sizeof(AIScriptedSequence)},
    {"HelicopterScriptedSequence", CreateFromPacket<HelicopterScriptedSequence>, sizeof(HelicopterScriptedSequence)},
    {"CarScriptedSequence", CreateFromPacket<CarScriptedSequence>, sizeof(CarScriptedSequence)},
    {"CoverHintNode", CreateFromPacket<CoverHintNode>, sizeof(CoverHintNode)},
    {"AbseilHintNode", CreateFromPacket<AbseilHintNode>, sizeof(AbseilHintNode)},
    {"TriggerHurt", CreateFromPacket<TriggerHurt>, sizeof(TriggerHurt)},
    {"Door", CreateFromPacket<Door>, sizeof(Door)},
    {"SlidingDoor", CreateFromPacket<SlidingDoor>, sizeof(SlidingDoor)},
    {"RotatingDoor", CreateFromPacket<RotatingDoor>, sizeof(RotatingDoor)},
    {"AnimatedDoor", CreateFromPacket<AnimatedDoor>, sizeof(AnimatedDoor)},
    {"TippableBlock", CreateFromPacket<TippableBlock>, sizeof(TippableBlock)},
    {"Switch", CreateFromPacket<Switch>, sizeof(Switch)},
    {"GunTurret", CreateFromPacket<GunTurret>, sizeof(GunTurret)},
    {"Turret", CreateFromPacket<Turret>, sizeof(Turret)},
    {"SecurityCamera", CreateFromPacket<SecurityCamera>, sizeof(SecurityCamera)},
    {"ScriptableProp", CreateFromPacket<ScriptableProp>, sizeof(ScriptableProp)},
    {"Attacher", CreateFromPacket<Attacher>, sizeof(Attacher)},
    {"DebugHUDAttrs", CreateFromPacket<DebugHUDAttrs>, sizeof(DebugHUDAttrs)},
    {"TriggerBox", CreateFromPacket<TriggerBox>, sizeof(TriggerBox)},
    {"TriggerSphere", CreateFromPacket<TriggerSphere>, sizeof(TriggerSphere)},
    {"Destructible", CreateFromPacket<Destructible>, sizeof(Destructible)},
    {"MultiManager", CreateFromPacket<MultiManager>, sizeof(MultiManager)},
    {"TriggerRandom", CreateFromPacket<TriggerRandom>, sizeof(TriggerRandom)},
    {"TriggerAuto", CreateFromPacket<TriggerAuto>, sizeof(TriggerAuto)},
    {"DynamicObjectBehavior", CreateFromPacket<DynamicObjectBehavior>, sizeof(DynamicObjectBehavior)},
    {"RagdollBehavior", CreateFromPacket<RagdollBehavior>, sizeof(RagdollBehavior)},
    {"RagdollBehavior2", CreateFromPacket<RagdollBehavior2>, sizeof(RagdollBehavior2)},
    {"DefaultHaldenCar", CreateFromPacket<DefaultHaldenCar>, sizeof(DefaultHaldenCar)},
    {"Valcourt", CreateFromPacket<Valcourt>, sizeof(Valcourt)},
    {"AssaultBuggy", CreateFromPacket<AssaultBuggy>, sizeof(AssaultBuggy)},
    {"Forklift", CreateFromPacket<Forklift>, sizeof(Forklift)},
    {"DefaultHaldenTruck", CreateFromPacket<DefaultHaldenTruck>, sizeof(DefaultHaldenTruck)},
    {"DefaultHaldenMotorcycle", CreateFromPacket<DefaultHaldenMotorcycle>, sizeof(DefaultHaldenMotorcycle)},
    {"Waspcopter", CreateFromPacket<Waspcopter>, sizeof(Waspcopter)},
    {"SequenceInstance", CreateFromPacket<SequenceInstance>, sizeof(SequenceInstance)},
#if !defined(HALDEN_FINAL)
    {"DebugText", CreateFromPacket<DebugText>, sizeof(DebugText)},
#else
    {"DebugText", nullptr, 0},
#endif
#if !defined(HALDEN_FINAL)
    {"DebugMenuTest", CreateFromPacket<DebugMenuTest>, sizeof(DebugMenuTest)},
#else
    {"DebugMenuTest", nullptr, 0},
#endif
    {"SimpleObjective", CreateFromPacket<SimpleObjective>, sizeof(SimpleObjective)},
    {"ScoreObjective", CreateFromPacket<ScoreObjective>, sizeof(ScoreObjective)},
    {"RatioObjective", CreateFromPacket<RatioObjective>, sizeof(RatioObjective)},
    {"DebugMetricWidget", CreateFromPacket<DebugMetricWidget>, sizeof(DebugMetricWidget)},
    {"StreamSet", CreateFromPacket<StreamSet>, sizeof(StreamSet)},
    {"Checkpoint", CreateFromPacket<Checkpoint>, sizeof(Checkpoint)},
    {"MPSpawnpoint", CreateFromPacket<MPSpawnpoint>, sizeof(MPSpawnpoint)},
    {"MPSpawnObj", CreateFromPacket<MPSpawnObj>, sizeof(MPSpawnObj)},
    {"MPSpawnManager", CreateFromPacket<MPSpawnManager>, sizeof(MPSpawnManager)},
    {"MPGadgetManager", CreateFromPacket<MPGadgetManager>, sizeof(MPGadgetManager)},
    {"MPVehicleManager", CreateFromPacket<MPVehicleManager>, sizeof(MPVehicleManager)},
    {"MPPickup", CreateFromPacket<MPPickup>, sizeof(MPPickup)},
};

// The runs one after another, as one table.
template <size_t... Count>
constexpr std::array<ClassEntry, (Count + ...)> JoinClasses(const ClassEntry (&... parts)[Count]) {
    // The length is the sum of the bounds deduced from the arguments, here 17 + 9 + 100 = 126. A
    // part must therefore be a real array, as a pointer would have lost its bound.
    std::array<ClassEntry, (Count + ...)> all{};
    // Where the next part goes. The fold over the comma operator runs from left to right, each
    // copy before its own addition, so `at` is 0 for the first part, 17 for the audio run, 26 for
    // the last part and 126 at the end. The order of the arguments is therefore the registration
    // order.
    size_t at = 0;
    ((std::copy(std::begin(parts), std::end(parts), all.begin() + at), at += Count), ...);
    // By now `at` equals the array's length, so no row is left with its empty starting value.
    return all;
}

// The declared length has to equal the sum that JoinClasses returns, because std::array types of
// different lengths do not convert into each other. A row added or dropped without a change to
// NUM_ENTITY_CLASSES stops the build. The rows that depend on HALDEN_FINAL have an entry in both
// branches, so Visualizer stays at index 4, DebugText at 112 and DebugMenuTest at 113 in either
// build. The table has to be constexpr for its size and contents to be fixed before the program
// runs any code.
constexpr std::array<ClassEntry, NUM_ENTITY_CLASSES> kEntityClasses =
    JoinClasses(kClassesBeforeAudio, kAudioBehaviourClasses, kClassesAfterAudio);

// One create function per row, each naming its own row's class.
template <size_t Index>
CAttributeHandler* CreateRowPlaceholder(const AttributePacket* pPacket) {
    // A create function is given just the packet, so it cannot be told which name it was
    // registered under. Making the index a template argument fixes the name in the function
    // itself: CreateRowPlaceholder<4> passes on "Visualizer".
    return CreatePlaceholderEntity(pPacket, kEntityClasses[Index].name);
}

// Turns the numbers 0 to 125 into an array of function pointers. The parameter has no name because
// its value is not used; it is there so that Index can be deduced from its type.
template <size_t... Index>
constexpr std::array<ClassCreateFn, sizeof...(Index)> MakePlaceholderCreates(std::index_sequence<Index...>) {
    // The pack expands in order, so element 4 is CreateRowPlaceholder<4>. This must stay in step
    // with kEntityClasses, because RegisterEntityClasses uses one index for both arrays.
    return {CreateRowPlaceholder<Index>...};
}

// Holds a function for each row, including the rows that have a create function of their own,
// where it is not used. The row's index then finds its placeholder without a search, and a row can
// change between built and placeholder by an edit to that row alone.
constexpr std::array<ClassCreateFn, NUM_ENTITY_CLASSES> kPlaceholderCreates =
    MakePlaceholderCreates(std::make_index_sequence<NUM_ENTITY_CLASSES>());

// Ties a packet's class name to the function that takes the packet. It goes to the sim manager,
// whereas a ClassEntry goes to the class factory, and it carries no object size because the
// factory has nothing to create from it.
struct PacketHandler {
    // A string literal in each row below, so the pointer stays good for the whole run.
    // GetPacketHandlerName hands out this same pointer.
    const char* name;
    ClassHandler handler;
};

// The bound comes from the header. A sixth row would not compile, but a missing row would: the
// last element would then have a null name, which the loop in RegisterEntityClasses would pass on.
// Change the count and the rows together.
const PacketHandler kPacketHandlers[NUM_PACKET_HANDLERS] = {
    {"WayPoint", WaypointSystem::HandlePacket},
    {"ValcourtPlayerDriver", HandleValcourtDriverSettings},
    {"AssaultBuggyPlayerDriver", HandleBuggyDriverSettings},
    {"DefaultWheeledPlayerDriver", DefaultWheeledPlayerDriver::HandlePacket},
    {"GameFlowManager", GameFlowManager::HandlePacket},
};

}  // namespace

// Classes go to the factory first and handlers to the sim manager second, so the lack of a sim
// manager costs the handlers but not the classes. Base is offered twice, by the static registrar
// and by the loop's first pass, and the second offer has no effect. The registrar takes row 0 as
// it stands, without the placeholder choice made in the loop, so row 0 must have a create
// function. As a local static the registrar is built on the first call only.
void RegisterEntityClasses() {
    // Its exit-time destruction empties the factory once the program ends.
    static ClassRegistrar s_first(kEntityClasses[0].name, kEntityClasses[0].create, kEntityClasses[0].size);
    // Counts an index instead of walking the rows directly, because the number selects both the
    // row and its placeholder function.
    for (uint32_t index = 0; index < NUM_ENTITY_CLASSES; ++index) {
        const ClassEntry& row = kEntityClasses[index];
        // A row without a create function has size 0 as well, so the two are replaced together.
        // For Visualizer in a HALDEN_FINAL build the function becomes kPlaceholderCreates[4] and
        // the size that of PlaceholderEntity. In a built row the size must be that of the type its
        // function makes, which is why both name the same class.
        if (row.create != nullptr)
            CClassFactory::Register(row.name, row.create, row.size);
        else
            CClassFactory::Register(row.name, kPlaceholderCreates[index], sizeof(PlaceholderEntity));
    }
    SimManager* s_pSingleton = SimManager::GetSingletonPtr();
    // The empty second argument is the value to return, of which a void function has none. On null
    // the function ends here with the classes already registered. Calling it again once a sim
    // manager exists registers the handlers, since offering the classes a second time does no
    // harm.
    ZU_CHECK(s_pSingleton, );
    // A name handled already keeps its first handler.
    for (const PacketHandler& entry : kPacketHandlers) s_pSingleton->RegisterClassHandler(entry.name, entry.handler);
}

// Reads the table and not the factory, so the answer is the same before RegisterEntityClasses has
// run, and for a class that the "Spawn NPCs" switch has taken out of the factory. The pointer
// refers to static text that the caller must not free.
const char* GetEntityClassName(uint32_t index) {
    // The index is unsigned, so a negative value converted to it becomes large and gives null too.
    // Index 0 is Base, 26 is PlayShockProfile, 125 is MPPickup and 126 gives null, so a caller can
    // count up until null comes back.
    return index < NUM_ENTITY_CLASSES ? kEntityClasses[index].name : nullptr;
}

// Numbered separately from the classes: index 0 is WayPoint here but Base there. The names come
// from the table, so they are listed even when no sim manager was there to take the handlers.
const char* GetPacketHandlerName(uint32_t index) {
    // Indices 0 to 4 give a name, from WayPoint to GameFlowManager, and 5 or more gives null.
    return index < NUM_PACKET_HANDLERS ? kPacketHandlers[index].name : nullptr;
}
