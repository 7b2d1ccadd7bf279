// Map demoB's sound and shot effects: its music (an ambient event, and a
// combat event the game music turns to while an NPC fights), the bank of
// its shots and footsteps, and the effects its guns and feet start: the
// shot (muzzle flash and sound), the tracer, an impact with its mark for
// each of the arena's surfaces, and the footstep. Every signal and texture
// is made here.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>

#include "audio/game/sys/emitter.h"
#include "common/hash.h"
#include "framework/toolkits/qvgfxresource/itxdlayout.h"
#include "platform/gfx/formats.h"
#include "tools/audiowriter/audioassetwriter.h"
#include "tools/audiowriter/music_map_builder.h"
#include "tools/cctgen/cctimagebuilder.h"
#include "tools/make_sample_data/sampleaudiochunks.h"
#include "tools/make_sample_data/samplechunks.h"
#include "tools/make_sample_data/sampledata.h"
#include "tools/streamwriter/chunkstreambuilder.h"
#include "tools/streamwriter/ismwriter.h"
#include "tools/streamwriter/itxdwriter.h"
#include "tools/streamwriter/lebytes.h"
#include "tools/vfxwriter/initwriter.h"

namespace sampledata {
namespace {

using namespace detail;
using Packet = test::AttributePacketBuilder;

constexpr uint16_t kBankRate = 24000;
// The mixer's channels; the music plays on the first. The level carries the
// configuration naming them, as it starts on its own.
const std::vector<std::string> kMixChannels = {"music", "sfx"};

// Effect types, by their four-character ids, and the versions their
// records carry.
constexpr uint32_t kSoundType = 0x2E736E64;   // ".snd"
constexpr uint32_t kCoronaType = 0x2E666C63;  // ".flc"
constexpr uint32_t kImpactType = 0x2E696D70;  // ".imp"
constexpr uint32_t kTracerType = 0x2E747261;  // ".tra"

// The shot: a crack of noise falling away over a quarter second over a low
// thump; the footstep: a soft dull tap of 70 ms. A fixed generator, so the
// same build writes the same bytes.
std::vector<int16_t> Burst(uint32_t ms, double level, double decayPerSecond, double thumpHz, uint32_t seed) {
    const uint32_t frames = kBankRate * ms / 1000;
    std::vector<int16_t> out(frames);
    uint32_t state = seed;
    double smooth = 0.0;
    const uint32_t edge = kBankRate / 1000;  // 1 ms in, so the start does not click
    for (uint32_t i = 0; i < frames; ++i) {
        state = state * 1664525u + 1013904223u;
        const double white = static_cast<double>(state >> 8) / 8388608.0 - 1.0;
        smooth += (white - smooth) * 0.35;
        const double t = static_cast<double>(i) / kBankRate;
        double v = (smooth + 0.6 * std::sin(2.0 * kPi * thumpHz * t)) * std::exp(-decayPerSecond * t);
        if (i < edge) v *= static_cast<double>(i) / edge;
        if (frames - i < edge) v *= static_cast<double>(frames - i) / edge;
        out[i] = static_cast<int16_t>(std::lround(std::clamp(v * level, -32767.0, 32767.0)));
    }
    return out;
}

// Positional sounds heard to kDemoBSoundRadius metres; shots of two guns,
// and two feet, overlap.
std::vector<BankSound> BankSounds() {
    return {{kDemoBShotSound, 250, Burst(250, 20000.0, 14.0, 90.0, 7), EMITTER_FLAG_POSITIONAL, kDemoBSoundRadius, 4},
            {kDemoBStepSound, 70, Burst(70, 7000.0, 40.0, 120.0, 11), EMITTER_FLAG_POSITIONAL, kDemoBSoundRadius, 4}};
}

// The music: the ambient phrase, slow and low, and the combat phrase, quick
// and high, each as two channels (the right a fifth above the left, so the
// pair is heard from the front left and right speakers).
std::vector<std::vector<int16_t>> Pair(const std::vector<double>& notes, uint32_t noteMs) {
    return {Phrase(notes, noteMs), Phrase(notes, noteMs, 1.5)};
}

std::vector<std::vector<int16_t>> AmbientChannels() { return Pair({220.0, 262.0, 247.0, 196.0}, 500); }
std::vector<std::vector<int16_t>> CombatChannels() {
    return Pair({440.0, 523.0, 440.0, 587.0, 440.0, 523.0, 659.0, 587.0}, 250);
}

uint32_t Milliseconds(const std::vector<std::vector<int16_t>>& channels) {
    return static_cast<uint32_t>(channels[0].size() * 1000 / kStreamRate);
}

// The music's stream: the ambient section's stream file, then the combat
// section's, each whole (header, data, end) so the music can start at
// either; every chunk is a multiple of 128 bytes, so the second starts on a
// sample position.
Bytes MusicStream() {
    Bytes stream = StreamFile(AmbientChannels());
    const Bytes combat = StreamFile(CombatChannels());
    stream.insert(stream.end(), combat.begin(), combat.end());
    return stream;
}

// The music project: two nodes, each playing its section and looping to
// itself, and two events, each branching the track to its node.
Bytes MusicProject() {
    const Bytes ambient = StreamFile(AmbientChannels());
    const Bytes stream = MusicStream();
    test::MusicMap map;
    map.nodes = {{.index = 1, .track = 0, .branches = {{0, 127, 0}}}, {.index = 2, .track = 0, .branches = {{0, 127, 1}}}};
    // The last entry marks the file's end: the library takes the stream's
    // byte rate from the distance between entries.
    map.samples = {{0, Milliseconds(AmbientChannels())},
                   {static_cast<uint32_t>(ambient.size() / 128), Milliseconds(CombatChannels())},
                   {static_cast<uint32_t>(stream.size() / 128), 0}};
    map.tracks = {{.firstSample = 0, .identity = FirstWord(stream), .subBankIdentities = {}}};
    // Branch to node n: the low half of the operand, group -1.
    map.events = {{.id = kDemoBAmbientEventNumber, .actions = {{0x01000001, test::MusicActionWord1(4), 0x00FF0000}}},
                  {.id = kDemoBCombatEventNumber, .actions = {{0x01000001, test::MusicActionWord1(4), 0x00FF0001}}}};
    const std::string names = test::MusicNameMap(
        {{kDemoBAmbientEvent, static_cast<int32_t>(0x01000000 | kDemoBAmbientEventNumber)},
         {kDemoBCombatEvent, static_cast<int32_t>(0x01000000 | kDemoBCombatEventNumber)}},
        {}, {});
    return test::AudioAssetWriter::MusicProject(map.Build(), names, kDemoBMusicStream,
                                                CommonHash(kMixChannels[0].c_str()));
}

// The effects' one texture, kSpotTexels a side: a white disc whose alpha
// falls from its middle to nothing at its rim. Additive sprites take it as a
// glow and blended marks as a round spot, each in its own colour.
constexpr uint32_t kSpotTexels = 16;

Bytes EffectTextures() {
    itxd::TextureSpec spec;
    spec.name = kDemoBSpotTexture;
    spec.width = int32_t(kSpotTexels);
    spec.height = int32_t(kSpotTexels);
    spec.hasAlpha = 1;
    spec.pixels.assign(itxd::LevelBytes(spec.deviceFormat, kSpotTexels, kSpotTexels, 1), 0);
    for (uint32_t y = 0; y < kSpotTexels; ++y)
        for (uint32_t x = 0; x < kSpotTexels; ++x) {
            const double dx = (x + 0.5) / kSpotTexels * 2.0 - 1.0, dy = (y + 0.5) / kSpotTexels * 2.0 - 1.0;
            const double fall = std::clamp(1.0 - std::sqrt(dx * dx + dy * dy), 0.0, 1.0);
            const size_t at = size_t{platform::gfx::SwizzleIndex(x, y, kSpotTexels, kSpotTexels)} * 4;
            // B G R A in memory.
            spec.pixels[at + 0] = spec.pixels[at + 1] = spec.pixels[at + 2] = 255;
            spec.pixels[at + 3] = static_cast<uint8_t>(std::lround(255.0 * std::min(1.0, fall * 1.6)));
        }
    return test::ChunkStreamBuilder().Chunk(itxd::kChunkType, itxd::WritePayload({spec})).Bytes();
}

// Type data, field by field.
struct Fields {
    std::vector<uint8_t> bytes;
    explicit Fields(uint32_t size) : bytes(size, 0) {}
    Fields& Name(uint32_t at, const char* name) {
        const VFXGuid packed = VFXName::FromText(name);
        std::memcpy(bytes.data() + at, packed.u.ui8, 16);
        return *this;
    }
    Fields& Guid16(uint32_t at, const Guid& id) {
        const Bytes b = test::GuidBytes(id);
        std::memcpy(bytes.data() + at, b.data(), 16);
        return *this;
    }
    Fields& U32(uint32_t at, uint32_t v) {
        std::memcpy(bytes.data() + at, &v, 4);
        return *this;
    }
    Fields& U8(uint32_t at, uint8_t v) {
        bytes[at] = v;
        return *this;
    }
    Fields& F32(uint32_t at, std::initializer_list<float> values) {
        for (float v : values) {
            std::memcpy(bytes.data() + at, &v, 4);
            at += 4;
        }
        return *this;
    }
};

// A sound effect playing the sound script `script` once where it starts.
// The effect finishes after a while; the sound plays on to its end.
Fields SoundFields(const Guid& script) { return Fields(24).U32(0, 0).F32(4, {0.3f}).Guid16(8, script); }

// Every effect here is made whether or not a camera sees where it starts: a
// shot or a step out of view is still heard, and a round's tracer and mark
// still show once the view turns to them.
constexpr uint32_t kMadeUnseen = 1u << 2;
constexpr uint32_t kFollows = 1u << 0;

Bytes Effect(const char* name, float duration, uint32_t flags, const std::vector<std::pair<uint32_t, Fields>>& parts) {
    test::InitWriter writer;
    writer.Name(name).Duration(duration).Flags(flags | kMadeUnseen);
    for (const auto& [type, fields] : parts) {
        const uint32_t version = type == kSoundType || type == kCoronaType ? 1 : 0;
        const int index = writer.Effect(type, version, 0, uint32_t(fields.bytes.size()), fields.bytes.data());
        writer.Event(index, 0, 0.0f);
    }
    return writer.Build().Bytes();
}

// The muzzle flash: a warm glow 30 cm across for three frames at the gun's
// muzzle, following the gun, with the shot's sound.
Bytes ShotEffect() {
    const Fields flash = Fields(80)
                             .Name(0, kDemoBSpotTexture)
                             .U32(20, 2)  // the offset below is in the gun's own space: its muzzle
                             .F32(24, {kDemoBFlashSeconds, 0.3f, 1.0f, 0.85f, 0.45f, 1.0f, 0.0f, 0.02f, 0.22f});
    return Effect(kDemoBShotEffectName, kDemoBFlashSeconds, kFollows,
                  {{kCoronaType, flash}, {kSoundType, SoundFields(kDemoBShotScript)}});
}

// The tracer: a pale yellow streak 10 cm wide flying at 200 m/s, bright at
// the gun and fading a little along its way.
Bytes TracerEffect() {
    const Fields streak = Fields(64).F32(16, {200.0f, 1.0f, 0.95f, 0.6f, 0.0f, 0.9f, -0.3f, 0.2f, 1.0f, 0.05f, 0.05f});
    return Effect(kDemoBTracerEffectName, 0.0f, 0, {{kTracerType, streak}});
}

// An impact on a surface: its mark, a dark round spot 12 cm across that
// stays 20 s and then fades over 2, alpha blended.
Bytes ImpactEffect(const char* name, float grey) {
    const Fields mark = Fields(80)
                            .Name(0, kDemoBSpotTexture)
                            .U8(0x14, 1)
                            .F32(0x18, {20.0f, kDemoBMarkSize, grey, grey, grey, 1.0f, -0.5f, 1.0f, -0.5f, 0.0f, 0.9f});
    // It follows the impact's matrix, so the mark lies flat on the surface.
    return Effect(name, 0.0f, kFollows, {{kImpactType, mark}});
}

Bytes StepEffect() { return Effect(kDemoBStepEffectName, 0.1f, 0, {{kSoundType, SoundFields(kDemoBStepScript)}}); }

}  // namespace

const std::array<DemoBImpact, 4>& DemoBImpacts() {
    static const std::array<DemoBImpact, 4> impacts = {{
        {"demob_hit_ground", Guid(0x5A4D0006, 0, 0, 20), 0.18f},
        {"demob_hit_ramp", Guid(0x5A4D0006, 0, 0, 21), 0.16f},
        {"demob_hit_step", Guid(0x5A4D0006, 0, 0, 22), 0.14f},
        {"demob_hit_wall", Guid(0x5A4D0006, 0, 0, 23), 0.12f},
    }};
    return impacts;
}

void detail::AddFootsteps(test::CctBankDesc* bank) {
    // The player's walks and runs, and the NPC's patrol, search and combat
    // walks and runs.
    static const char* const kWalks[] = {"unarmed_s_walk_run", "unarmed_c_run", "pistol_s_ready_walk_run",
                                         "pistol_c_ready_run", "unarmed_s_walk", "walk_patrol", "walk_investigate",
                                         "walk_search_pistol", "pistol_s_ready_run", "strafe_forward_walk",
                                         "strafe_forward_run", "strafe_forward_run_aim_pistol"};
    for (test::CctAnimDesc& anim : bank->anims)
        if (std::find(std::begin(kWalks), std::end(kWalks), anim.name) != std::end(kWalks))
            anim.events.push_back({1.0f, "createimpact", -1, -1, {{2, 0, 0.0f, kDemoBFootstepImpact}}});
}

bool detail::DemoBAudioChunks(Bytes* levelChunks, std::string* error) {
    const Bytes bank = SoundBankAsset(BankSounds(), kBankRate);
    const Bytes music = MusicProject();
    if (bank.empty() || music.empty()) {
        *error = "maps/demoB/demoB.str: the audio writers refused the level's sounds";
        return false;
    }
    test::ChunkStreamBuilder chunks;
    chunks.Raw(EmbeddedAsset("demob_audio_config", kDemoBAudioConfig, "AUC", test::AudioAssetWriter::Config(kMixChannels)))
        .Raw(EmbeddedAsset("demob_sounds", kDemoBSoundBank, "SBK", bank))
        .Raw(EmbeddedAsset(kDemoBShotSound, kDemoBShotScript, "EMX", test::AudioAssetWriter::Script(kDemoBShotSound)))
        .Raw(EmbeddedAsset(kDemoBStepSound, kDemoBStepScript, "EMX", test::AudioAssetWriter::Script(kDemoBStepSound)))
        .Raw(EmbeddedAsset("demob_effect_textures", kDemoBEffectTextures, "qvID_ITXD", EffectTextures()))
        .Raw(EmbeddedAsset(kDemoBShotEffectName, kDemoBShotEffect, "VFX", ShotEffect()))
        .Raw(EmbeddedAsset(kDemoBTracerEffectName, kDemoBTracerEffect, "VFX", TracerEffect()))
        .Raw(EmbeddedAsset(kDemoBStepEffectName, kDemoBStepEffect, "VFX", StepEffect()));
    for (const DemoBImpact& impact : DemoBImpacts())
        chunks.Raw(EmbeddedAsset(impact.effect, impact.id, "VFX", ImpactEffect(impact.effect, impact.grey)));
    // The music, loaded and its table made the level's once the level has
    // loaded: the ambient event by default (slot 0), the combat event while
    // an NPC fights (slot 1, which the NPCs answer).
    chunks.Raw(EmbeddedAsset("demob_music", kDemoBMusic, "MSX", music))
        .Raw(Entity(LoadProject(kDemoBMusicLoad, kDemoBMusic, kDemoBMusicMessage)))
        .Raw(Entity(Packet()
                        .Create("SetGameMusicEvents")
                        .Instance(kDemoBMusicEvents)
                        .Section("SetGameMusicEvents")
                        .Text(0, kDemoBMusicMessage)
                        .Text(2, kDemoBAmbientEvent)
                        .Text(3, kDemoBCombatEvent)
                        .F32(4, 1.0f)))
        .Raw(Entity(AutoTrigger(kDemoBMusicTrigger, kDemoBMusicMessage)));
    // The listener: a microphone at the player, facing as the camera does,
    // active from the start, so placed sounds are heard from where it stands.
    const Bytes target = test::GuidBytes(kDemoBPlayer);
    chunks.Raw(Entity(Packet()
                          .Create("Microphone")
                          .Instance(kDemoBMicrophone)
                          .Section("Microphone")
                          .Command(0, target.data(), static_cast<uint32_t>(target.size()))
                          .U32(1, 1)));
    *levelChunks = chunks.Bytes();
    return true;
}

SampleFile detail::DemoBMusicFile() { return {std::string("audiostreams/") + kDemoBMusicStream, MusicStream()}; }

void detail::DemoBImpactCells(test::IsmTable* table) {
    table->impactKeys = {kDemoBRoundImpact, CommonHash(kDemoBFootstepImpact)};
    table->surfaceKeys.clear();
    table->effects.clear();
    table->cells.clear();
    // The rounds make each surface's own impact; a foot sounds the same
    // step on all of them.
    for (uint16_t s = 0; s < DemoBImpacts().size(); ++s) {
        table->surfaceKeys.push_back(s + 1u);  // the surfaces' material types
        table->effects.push_back(DemoBImpacts()[s].id);
        table->cells.push_back(s);
    }
    table->effects.push_back(kDemoBStepEffect);
    table->cells.insert(table->cells.end(), DemoBImpacts().size(), static_cast<uint16_t>(DemoBImpacts().size()));
}

}  // namespace sampledata
