// The sample data set's sounds and music: the menu's sound bank, the music
// maps of the front end and of map demoA with their streams, and the stream
// the menu starts by command. Every signal is made here.
#include "tools/make_sample_data/sampledata.h"

#include <cmath>
#include <cstring>

#include "audio/game/cmn/sequence.h"
#include "audio/game/sys/emitter.h"
#include "common/hash.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "tools/audiowriter/audioassetwriter.h"
#include "tools/audiowriter/bankwriter.h"
#include "tools/audiowriter/music_map_builder.h"
#include "tools/audiowriter/sessionwriter.h"
#include "tools/audiowriter/soundbankassetwriter.h"
#include "tools/audiowriter/streamfilewriter.h"
#include "tools/make_sample_data/sampleaudiochunks.h"
#include "tools/make_sample_data/samplechunks.h"
#include "tools/streamwriter/chunkstreambuilder.h"
#include "tools/streamwriter/lebytes.h"

namespace sampledata {
namespace {

using namespace detail;
using Packet = test::AttributePacketBuilder;

constexpr uint16_t kBankRate = 24000;
// The menu sounds are a tenth of a second each.
constexpr uint32_t kMenuSoundFrames = kBankRate / 10;
constexpr uint32_t kMenuSoundMs = kMenuSoundFrames * 1000 / kBankRate;
// The mixer's channels; the front end's music plays on the first.
const std::vector<std::string> kMixChannels = {"music", "sfx"};

// The bank of the menu's sounds: "click" a falling blip, "move" a rising
// one, each flat (not positional).
Bytes MenuBank() {
    const double sweeps[2][2] = {{1400.0, 700.0}, {500.0, 900.0}};
    std::vector<BankSound> sounds;
    for (int i = 0; i < 2; ++i)
        sounds.push_back({kMenuSoundNames[i], static_cast<uint16_t>(kMenuSoundMs),
                          Sweep(kMenuSoundFrames, kBankRate, sweeps[i][0], sweeps[i][1], 12000.0)});
    return SoundBankAsset(sounds, kBankRate);
}

// A music project of one track, one node playing the whole stream and
// looping to itself, and one event that starts it; its stream follows the
// mix channel `channel`.
Bytes MusicProject(const Bytes& stream, uint32_t durationMs, const char* eventName, const char* streamName,
                   const std::string& channel) {
    test::MusicMap map;
    map.nodes = {{.index = 1, .track = 0, .branches = {{0, 127, 0}}}};
    // The second entry marks the file's end: the library takes the stream's
    // byte rate from the distance between entries.
    map.samples = {{0, durationMs}, {static_cast<uint32_t>(stream.size() / 128), 0}};
    map.tracks = {{.firstSample = 0, .identity = FirstWord(stream), .subBankIdentities = {}}};
    map.events = {{.id = kMusicEventNumber, .actions = {{0x01000001, test::MusicActionWord1(4), 0x00FF0000}}}};
    return test::AudioAssetWriter::MusicProject(
        map.Build(), test::MusicNameMap({{eventName, static_cast<int32_t>(0x01000000 | kMusicEventNumber)}}, {}, {}),
        streamName, CommonHash(channel.c_str()));
}

}  // namespace

// A tone of `frames` frames gliding from `fromHz` to `toHz`, at `level`,
// with a short fade at both ends so it starts and stops without a click.
std::vector<int16_t> detail::Sweep(uint32_t frames, uint32_t rate, double fromHz, double toHz, double level) {
    std::vector<int16_t> out(frames);
    const uint32_t edge = rate / 200;  // 5 ms
    double phase = 0.0;
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / frames;
        phase += 2.0 * kPi * (fromHz + (toHz - fromHz) * t) / rate;
        double gain = level;
        if (i < edge) gain *= static_cast<double>(i) / edge;
        if (frames - i < edge) gain *= static_cast<double>(frames - i) / edge;
        out[i] = static_cast<int16_t>(std::lround(std::sin(phase) * gain));
    }
    return out;
}

// A stream file of 16-bit PCM, one channel per entry of `channels` (all of
// one length).
Bytes detail::StreamFile(const std::vector<std::vector<int16_t>>& channels) {
    test::StreamHeaderFormat format;
    format.rate = kStreamRate;
    format.channels = static_cast<uint8_t>(channels.size());
    format.frames = static_cast<uint32_t>(channels[0].size());
    test::audio::StreamFileWriter writer;
    writer.Header(format, true);
    for (size_t at = 0; at < format.frames; at += kStreamChunk) {
        const size_t end = std::min<size_t>(format.frames, at + kStreamChunk);
        std::vector<std::vector<int16_t>> chunk;
        for (const std::vector<int16_t>& channel : channels)
            chunk.emplace_back(channel.begin() + static_cast<std::ptrdiff_t>(at),
                               channel.begin() + static_cast<std::ptrdiff_t>(end));
        writer.Pcm(chunk);
    }
    return writer.End().Bytes();
}

uint32_t detail::FirstWord(const Bytes& bytes) {
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

Bytes detail::Entity(const Packet& packet) {
    return test::ChunkStreamBuilder().Chunk(SimManager::CREATE_ENTITY_CHUNK_ID, Create(packet)).Bytes();
}

Bytes detail::GuidCommand(const Guid& id) { return test::GuidBytes(id); }

test::AttributePacketBuilder detail::LoadProject(const Guid& instance, const Guid& project, const char* message) {
    const Bytes guid = GuidCommand(project);
    return Packet()
        .Create("LoadMusicProject")
        .Instance(instance)
        .Section("LoadMusicProject")
        .Text(0, message)
        .Command(1, guid.data(), static_cast<uint32_t>(guid.size()));
}

test::AttributePacketBuilder detail::AutoTrigger(const Guid& instance, const char* message) {
    return Packet().Create("TriggerAuto").Instance(instance).Section("TriggerAuto").Text(0, message);
}

std::vector<int16_t> detail::Phrase(const std::vector<double>& notes, uint32_t noteMs, double interval) {
    std::vector<int16_t> out;
    for (double hz : notes) {
        const std::vector<int16_t> note =
            Sweep(kStreamRate * noteMs / 1000, kStreamRate, hz * interval, hz * interval, 6000.0);
        out.insert(out.end(), note.begin(), note.end());
    }
    return out;
}

// Each sound an instrument of its own in the session's one bank (the
// asset's one bank), played by an emitter of its name. Their tracks are
// triggered: each play sounds the samples once and the track's end, timed in
// milliseconds, follows them; a continuous track would play again for as
// long as the sound lives.
Bytes detail::SoundBankAsset(const std::vector<BankSound>& sounds, uint16_t rate) {
    test::SessionWriter session;
    test::BankWriter bank;
    test::SessionWriter::Bank instruments;
    int32_t patch = 0;
    for (const BankSound& sound : sounds) {
        const uint32_t key = CommonHash(sound.name);
        test::SessionWriter::Instrument instrument;
        instrument.key = key;
        instrument.tones[0].rate = rate;
        instrument.tones[0].patch = patch++;
        instruments.instruments.push_back(instrument);
        test::SessionWriter::Emitter emitter;
        emitter.soundId = key;
        emitter.instrumentKey = key;
        emitter.polyMax = 4;
        emitter.voicePoly = sound.voices;
        emitter.flags = sound.flags;
        emitter.radius = sound.radius;
        // Heard out to the radius: the distance curve reaches silence there.
        if (sound.radius > 0.0f) emitter.distanceScale = EMITTER_CURVE_ZERO / sound.radius;
        emitter.trackFlags = TRACK_FLAG_TRIGGERED;
        emitter.commands = {{0, TRACK_CMD_KEYON, 0, 127}, {sound.ms, TRACK_CMD_END, 0, 0}};
        session.Add(emitter);
        bank.Add(test::BankWriter::Timbre().Pcm16({sound.samples}, rate));
    }
    session.Add(instruments);
    test::SoundBankAssetWriter asset;
    asset.session = session.Build();
    asset.bank = bank.Build();
    return asset.Build();
}

std::vector<std::vector<int16_t>> MusicChannels(bool frontEnd) {
    // The front end's phrase rises, the level's falls; both loop. The right
    // channel plays the phrase a fifth above the left, so the pair is heard
    // from the front left and right speakers and each side apart; a mono
    // stream played straight ahead sounds on the centre speaker alone.
    const std::vector<double> notes =
        frontEnd ? std::vector<double>{262.0, 330.0, 392.0, 523.0} : std::vector<double>{440.0, 392.0, 330.0, 294.0};
    return {Phrase(notes, 500), Phrase(notes, 500, 1.5)};
}

std::vector<SampleAsset> AudioAssets(bool frontEnd) {
    const std::vector<std::vector<int16_t>> music = MusicChannels(frontEnd);
    const Bytes stream = StreamFile(music);
    const uint32_t musicMs = static_cast<uint32_t>(music[0].size() * 1000 / kStreamRate);
    if (!frontEnd)
        return {{"demoA_audio_config", kLevelAudioConfig, "AUC", test::AudioAssetWriter::Config({kLevelMusicChannel})},
                {"demoA_music", kLevelMusic, "MSX",
                 MusicProject(stream, musicMs, kLevelMusicEvent, kLevelMusicStream, kLevelMusicChannel)}};
    return {
        {"audio_config", kAudioConfig, "AUC", test::AudioAssetWriter::Config(kMixChannels)},
        {"menu_sounds", kMenuSoundBank, "SBK", MenuBank()},
        {kMenuSoundNames[0], kMenuClickScript, "EMX", test::AudioAssetWriter::Script(kMenuSoundNames[0])},
        {kMenuSoundNames[1], kMenuMoveScript, "EMX", test::AudioAssetWriter::Script(kMenuSoundNames[1])},
        {"frontend_music", kFrontEndMusic, "MSX",
         MusicProject(stream, musicMs, kFrontEndMusicEvent, kFrontEndMusicStream, kMixChannels[0])},
    };
}

bool AudioFiles(std::vector<SampleFile>* files, Bytes* configChunks, Bytes* frontEndChunks, Bytes* levelChunks,
                std::string* error) {
    const std::vector<SampleAsset> frontEnd = AudioAssets(true);
    const std::vector<SampleAsset> level = AudioAssets(false);
    for (const std::vector<SampleAsset>* assets : {&frontEnd, &level})
        for (const SampleAsset& asset : *assets)
            if (asset.bytes.empty()) {
                *error = std::string("the audio writers refused the sample asset ") + asset.name;
                return false;
            }
    auto embedded = [](const SampleAsset& asset) { return EmbeddedAsset(asset.name, asset.id, asset.type, asset.bytes); };

    // The audio configuration, in the front end's shared stream: it loads
    // once, and its channels stay.
    *configChunks = embedded(frontEnd[0]);
    // The front end: the bank and the scripts naming its sounds, and the
    // music, loaded and then started by the stream's own messages once its
    // objects exist (the front end has no delayed messages for a trigger).
    test::ChunkStreamBuilder front;
    for (size_t i = 1; i < frontEnd.size(); ++i) front.Raw(embedded(frontEnd[i]));
    *frontEndChunks = front.Raw(Entity(LoadProject(kFrontEndMusicLoad, kFrontEndMusic, kFrontEndMusicMessage)))
                          .Raw(Entity(Packet()
                                          .Create("MusicEvent")
                                          .Instance(kFrontEndMusicStart)
                                          .Section("MusicEvent")
                                          .Text(0, kFrontEndMusicStartMessage)
                                          .Text(1, kFrontEndMusicEvent)))
                          .ChunkText(SEND_MESSAGE_CHUNK_ID, kFrontEndMusicMessage)
                          .ChunkText(SEND_MESSAGE_CHUNK_ID, kFrontEndMusicStartMessage)
                          .Bytes();

    // The level: its audio configuration, its music, and the music table
    // whose default situation (slot 0) plays the level's event while the
    // level runs.
    *levelChunks = test::ChunkStreamBuilder()
                       .Raw(embedded(level[0]))
                       .Raw(embedded(level[1]))
                       .Raw(Entity(LoadProject(kLevelMusicLoad, kLevelMusic, kLevelMusicMessage)))
                       .Raw(Entity(Packet()
                                       .Create("SetGameMusicEvents")
                                       .Instance(kLevelMusicEvents)
                                       .Section("SetGameMusicEvents")
                                       .Text(0, kLevelMusicMessage)
                                       .Text(2, kLevelMusicEvent)))
                       .Raw(Entity(AutoTrigger(kLevelMusicTrigger, kLevelMusicMessage)))
                       .Bytes();

    files->push_back({std::string("audiostreams/") + kFrontEndMusicStream, StreamFile(MusicChannels(true))});
    files->push_back({std::string("audiostreams/") + kLevelMusicStream, StreamFile(MusicChannels(false))});
    files->push_back({std::string("audiostreams/") + kMenuSoundStream,
                      StreamFile({Sweep(kStreamRate, kStreamRate, 220.0, 880.0, 6000.0)})});
    return true;
}

}  // namespace sampledata
