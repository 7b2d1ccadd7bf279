// Map demoA's opening cinematic: a sequence master with one bin (a camera
// drifting over the level, a fade in from black, letter-box bars in and
// out), the sequence instance that plays it and the automatic trigger that
// starts the instance as soon as the level's objects exist.
#include <cmath>

#include "framework/core/simmanager/simmanager.h"
#include "framework/modules/triggers/triggers.h"
#include "sequa/sequenceinstance.h"
#include "tools/make_sample_data/samplechunks.h"
#include "tools/make_sample_data/sampledata.h"
#include "tools/sequawriter/masterwriter.h"
#include "tools/streamwriter/chunkstreambuilder.h"

namespace sampledata::detail {
namespace {

using Packet = test::AttributePacketBuilder;
using test::sequa::Key3;
using test::sequa::Key4;

// A rotation of `yaw` radians about +y as the keys store it (x, y, z, w).
Key4 Yaw(float time, float yaw) { return {time, 0.0f, std::sin(yaw / 2.0f), 0.0f, std::cos(yaw / 2.0f)}; }

}  // namespace

test::sequa::BinWriter CinematicBin() {
    test::sequa::BinWriter bin;
    bin.id = kCinematicBinId;
    bin.name = kCinematicBinName;
    bin.duration = kCinematicSeconds;
    // A sequence camera with no rotation looks down -z; half a turn about y
    // faces it along +z, over the cube towards the zone's boxes, and it
    // turns a little as it comes closer.
    constexpr float kPi = 3.14159265f;
    const float* from = kCinematicFrom;
    const float* to = kCinematicTo;
    const float move = kCinematicMoveSeconds, end = kCinematicSeconds;
    bin.CameraCreate(kCinematicCamera)
        .CameraTransform(kCinematicCamera,
                         {{0.0f, from[0], from[1], from[2]}, {move, to[0], to[1], to[2]}, {end, to[0], to[1], to[2]}},
                         {Yaw(0.0f, kPi), Yaw(move, kPi - 0.25f), Yaw(end, kPi - 0.25f)})
        // Black at once; from the next tick on, when the fade is up, back to
        // the picture over a second; then the bars, which stay in until they
        // go out before the end.
        .ScreenFade(true, 0.0f, 0.0f, 0.0f, 0.0f)
        .Wait(kCinematicBlackSeconds)
        .ScreenFade(false, kCinematicFadeSeconds, 0.0f, 0.0f, 0.0f)
        .Wait(kCinematicFadeSeconds + kCinematicSettleSeconds)
        .LetterBox(true, kCinematicBarSeconds)
        .Wait(end - kCinematicBarSeconds - kCinematicBlackSeconds - kCinematicFadeSeconds - kCinematicSettleSeconds)
        .LetterBox(false, kCinematicBarSeconds)
        .Wait(kCinematicBarSeconds)
        .End();
    return bin;
}

std::vector<Bytes> CinematicChunks() {
    const Bytes master = test::sequa::MasterWriter().Add(CinematicBin()).Build();
    // The instance plays its master's bins in order from the start message;
    // the world is frozen while the cinematic runs.
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    Packet instance = Packet().Create("SequenceInstance").Instance(kCinematicInstance).CreationFlags(kCreateAtOnce);
    instance = Placed(instance, &kCinematicMaster, origin);
    instance.Section("SequenceInstance").Text(SequenceInstance::CMD_StartMsg, kCinematicStartMessage);
    const Packet trigger = Packet()
                               .Create("TriggerAuto")
                               .Instance(kCinematicTrigger)
                               .CreationFlags(kCreateAtOnce)
                               .Section("TriggerAuto")
                               .Text(TriggerAuto::CMD_Message, kCinematicStartMessage)
                               .F32(TriggerAuto::CMD_Delay, 0.0f)
                               .U32(TriggerAuto::CMD_Flags, 0);
    test::ChunkStreamBuilder instanceChunk, triggerChunk;
    instanceChunk.Chunk(SimManager::CREATE_ENTITY_CHUNK_ID, Create(instance));
    triggerChunk.Chunk(SimManager::CREATE_ENTITY_CHUNK_ID, Create(trigger));
    // The master first: the instance looks it up when it reads its packet.
    return {EmbeddedAsset("demoA_intro", kCinematicMaster, "SEQUA_SEQ_MASTER", master), instanceChunk.Bytes(),
            triggerChunk.Bytes()};
}

}  // namespace sampledata::detail
