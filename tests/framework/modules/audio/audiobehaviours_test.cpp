// The audio behaviours and the sound toolkit over the started audio system
// and assets loaded through the resource manager: what each does on its
// messages, what it reports, and a level stream's audio end to end.
#include "framework/modules/audio/audiobehaviours.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "audio/game/sys/amicrophone.h"
#include "audio/game/sys/amixer.h"
#include "audio/game/sys/amusicmanager.h"
#include "audio/game/sys/astreammanager.h"
#include "audio/game/sys/audiosys.h"
#include "audio/game/sys/emitter.h"
#include "audio/orvane/path.h"
#include "common/hash.h"
#include "framework/core/audio/audioassets.h"
#include "framework/core/audio/audiodatamanager.h"
#include "framework/core/camera/cameramanager.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "framework/toolkits/sound/sound.h"
#include "tests/audio/game/audiofixture.h"
#include "tests/audio/game/trackfixture.h"
#include "tests/framework/modules/behaviourfixture.h"
#include "tools/audiowriter/audioassetwriter.h"
#include "tools/make_sample_data/sampledata.h"
#include "tools/audiowriter/bankwriter.h"
#include "tools/audiowriter/soundbankassetwriter.h"
#include "tools/audiowriter/music_map_builder.h"
#include "tests/support/configuration.h"
#include "tests/support/resourceload.h"
#include "tools/streamwriter/lebytes.h"

namespace {

using test::AudioAssetWriter;

constexpr int32_t kIntro = 0x01000005;  // event 5 of project 0
const Guid kBank(0xA0D10, 0, 0, 1);
const Guid kShot(0xA0D10, 0, 0, 2);
const Guid kLoop(0xA0D10, 0, 0, 3);
const Guid kProject(0xA0D10, 0, 0, 4);
const Guid kStream(0xA0D10, 0, 0, 5);
const Guid kMix(0xA0D10, 0, 0, 6);
// Never loaded by a test, so a lookup by this id fails.
const Guid kNowhere(0xA0D10, 0, 0, 99);

using test::AudioRig;

// Script assets find these sounds by the hash of their names, so "shot.emx" and "loop.emx" must
// match the names given to AudioAssetWriter::Script. The second is a copy of the first under
// another id. Both loop, so a started sound stays in the emitter count until something stops it.
std::vector<uint8_t> BankAsset() {
    test::SoundBankAssetWriter a;
    // A looping positional tone, heard from a microphone near it.
    test::SessionWriter::Emitter shot = test::Track(
        CommonHash("shot.emx"), {{0, TRACK_CMD_KEYON, 0, 127}, {60000, TRACK_CMD_END, 0, 0}}, 1, TRACK_FLAG_LOOPING);
    shot.flags = EMITTER_FLAG_POSITIONAL;
    shot.radius = 50.0f;
    test::SessionWriter::Emitter loop = shot;
    loop.soundId = CommonHash("loop.emx");
    a.session = test::SessionWriter().Add(test::ToneBank(1, true)).Add(shot).Add(loop).Build();
    a.bank = test::BankWriter().Add(test::PcmTone(48000, 8000, 48000)).Build();
    return a.Build();
}

// The name map turns "Intro" into kIntro, whose low part is the id of the map's one event, 5:
// change one and the other must follow. The last argument is the hash of the mix channel the music
// plays on, which is why tests that load this project have a "music" channel first.
std::vector<uint8_t> ProjectAsset() {
    test::MusicMap map;
    map.nodes = {{.index = 1, .track = 0, .branches = {{0, 127, 0}}}};
    map.samples = {{0, 2000}};
    map.tracks = {{.firstSample = 0, .identity = 0x12345678, .subBankIdentities = {}}};
    map.events = {{.id = 5, .actions = {{0x01000001, test::MusicActionWord1(4), 0x00FF0000}}}};
    return AudioAssetWriter::MusicProject(map.Build(), test::MusicNameMap({{"Intro", kIntro}}, {}, {}), "level.mus",
                                          CommonHash("music"));
}

class AudioBehavioursTest : public test::BehaviourTest {
protected:
    void SetUp() override {
        BehaviourTest::SetUp();
        if (HasFatalFailure()) return;
        // The rig is started before the data manager is made and before any asset is loaded. The
        // behaviour classes are registered here as well, since a packet can only create a class
        // that is known.
        audio = std::make_unique<AudioRig>();
        ASSERT_TRUE(audio->Start());
        manager = std::make_unique<AudioDataManager>(&assets);
        RegisterAudioBehaviourClasses();
        // The library checks a music file against its map through reads these tests do not run.
        PATH_setverify(0);
        out->Listen("Go");
    }
    // The order matters. Behaviours may hold microphones and streams, so they go first, and
    // EndTick completes their deletion. Resources are removed while the data manager and the audio
    // system still exist to let go of them, then those two go in reverse order of creation. The
    // allocator is checked last, when no block should be live. googletest also runs this after a
    // failed SetUp, hence the null check on sim.
    void TearDown() override {
        if (sim != nullptr) sim->DeleteAllEntities();
        EndTick();
        CResourceManager::RemoveAll();
        manager.reset();
        audio.reset();
        BehaviourTest::TearDown();
        EXPECT_TRUE(assets.live.empty()) << "every asset block returned";
    }

    static void* Add(const Guid& id, const char* type, const std::vector<uint8_t>& bytes) {
        return test::UpLoadResource(id, type, bytes);
    }
    // One frame is 10 ms of audio time: the system update runs first, then the next piece of the
    // mix is taken, so what the update started can already be in it. Both heard and peak only ever
    // rise, so a test sets them to 0 before the stretch it wants to measure.
    void Frame() {
        Audio_SystemUpdate(ms += 10);
        const std::vector<int16_t> mix = audio->Next();
        heard = std::max(heard, test::AudioRig::LoudestMean(mix));
        for (int16_t v : mix) peak = std::max(peak, std::abs(static_cast<int>(v)));
    }
    static void Guid16(test::AttributePacketBuilder& b, uint32_t id, const Guid& guid) {
        b.Command(id, test::GuidBytes(guid).data(), 16);
    }
    // Builds a packet for an entity placed at (x, 0, 0): the matrix is the identity with the
    // position in its last row. The packet is left in the section of the class itself, so commands
    // added by the caller go to the behaviour and not to the system commands.
    static test::AttributePacketBuilder Placed(const char* className, uint32_t n, float x) {
        test::AttributePacketBuilder b;
        b.Create(className).Instance(Guid(0xE, 0, 0, n)).CreationFlags(1);
        float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, 0, 1};
        b.Section("CSystemCommands").Command(1, m, sizeof(m));
        b.Section(className);
        return b;
    }
    std::string Reported() const { return audio->reports.Text(); }
    std::string Warnings() const {
        std::string all;
        // The bar closes each message, so even a single expected warning must be written with one
        // at its end.
        for (const test::RecordedAssert& a : audio->asserts.reports) all += a.message + "|";
        return all;
    }
    static bool Playing(uint32_t handle) { return test::AudioRig::Playing(handle); }

    std::unique_ptr<AudioRig> audio;
    test::RecordingAllocator assets;
    std::unique_ptr<AudioDataManager> manager;
    uint32_t ms = 0;
    double heard = 0.0;  // the loudest mean of a bin: a steady tone's level
    int peak = 0;        // the loudest sample: any sound's
};

TEST_F(AudioBehavioursTest, PlaySoundPlaysRestartsStopsAndFollowsItsTarget) {
    ASSERT_NE(Add(kBank, "SBK", BankAsset()), nullptr);
    ASSERT_NE(Add(kShot, "EMX", AudioAssetWriter::Script("shot.emx")), nullptr);
    ASSERT_NE(Add(kLoop, "EMX", AudioAssetWriter::Script("loop.emx")), nullptr);
    // A bank's sounds can be played only after a system update has completed its load, so a frame
    // runs before the first message.
    Frame();
    Entity* target = Make(9);
    ASSERT_NE(target, nullptr);
    target->SetPosition({30, 0, 0});

    // Commands 0 and 1 name the start and stop messages, 2 and 3 offer two scripts, and 4 names
    // the target. The placement at x = 5 differs from the target's 30 so that the test can tell
    // which of them was used.
    test::AttributePacketBuilder b = Placed("PlaySound", 1, 5.0f);
    b.Text(0, "Go").Text(1, "Hush");
    Guid16(b, 2, kLoop);  // the first choice wins
    Guid16(b, 3, kShot);
    Guid16(b, 4, Guid(0xE, 0, 0, 9));
    PlaySound* sound = MakeFrom<PlaySound>(b, 1);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(Base::QueryInterface(sound, PlaySound::s_classId), sound);
    // The target is looked up by its id in this step, so the target entity must already exist.
    PostSpawn();

    Send("Go");
    ASSERT_TRUE(Playing(sound->GetSoundHandle())) << Reported();
    EXPECT_EQ(sound->GetPosition().x, 30.0f) << "placed at the target";
    EXPECT_EQ(Audio_EmiUsedCount(), 1u);
    Send("Go");
    EXPECT_TRUE(Playing(sound->GetSoundHandle()));
    // Both scripts loop, so a first sound that was not stopped would keep its emitter and the
    // count would be 2.
    EXPECT_EQ(Audio_EmiUsedCount(), 1u) << "the first sound stopped before the second started";

    target->SetPosition({40, 0, 0});
    Advance(16);
    EXPECT_EQ(sound->GetPosition().x, 40.0f) << "follows its target each running tick";
    const uint32_t handle = sound->GetSoundHandle();
    Send("Hush");
    EXPECT_EQ(Audio_EmiUsedCount(), 0u);
    // A handle that is set does not mean that a sound is playing: ask Playing for that.
    EXPECT_EQ(sound->GetSoundHandle(), handle) << "the handle stays set";

    // Without a target it plays at its own placement and stays there.
    test::AttributePacketBuilder c = Placed("PlaySound", 2, 7.0f);
    c.Text(0, "Go");
    Guid16(c, 3, kShot);
    PlaySound* still = MakeFrom<PlaySound>(c, 2);
    ASSERT_NE(still, nullptr);
    // The first behaviour listens for the same message and starts again too, so the check looks at
    // this behaviour's own handle and not at the number of emitters.
    Send("Go");
    EXPECT_TRUE(Playing(still->GetSoundHandle()));
    Advance(16);
    EXPECT_EQ(still->GetPosition().x, 7.0f);
    EXPECT_TRUE(audio->asserts.reports.empty()) << Warnings();
}

TEST_F(AudioBehavioursTest, PlaySoundReportsEachMissingPiece) {
    ASSERT_NE(Add(kShot, "EMX", AudioAssetWriter::Script("shot.emx")), nullptr);
    std::vector<uint8_t> nameless = AudioAssetWriter::Script("x");
    // Clearing the word at byte 12 leaves the script without a name. The asset is still found
    // under its id, so Play gets past the lookup and stops at the next step.
    AudioAssetWriter::StoreWord(nameless, 12, 0);
    ASSERT_NE(Add(kLoop, "EMX", nameless), nullptr);
    struct Case {
        Guid asset;
        const char* text;
    };
    // The cases follow the steps of Play: find the asset, read its name, start the sound. Each one
    // gets a step further than the last. The third fails because this test loads no bank.
    const Case cases[] = {
        {kNowhere, "PlaySound Go could not find audioscript asset "},
        {kLoop, "PlaySound Go no name for audioscript asset "},
        {kShot, "PlaySound Go could not run audioscript asset "},  // no bank holds the sound
    };
    uint32_t n = 10;
    for (const Case& c : cases) {
        test::AttributePacketBuilder b = Packet("PlaySound", ++n);
        b.Text(0, "Go");
        Guid16(b, 2, c.asset);
        PlaySound* sound = MakeFrom<PlaySound>(b, n);
        ASSERT_NE(sound, nullptr);
        // Old reports are dropped so that a message from the previous case cannot satisfy this
        // one.
        audio->reports.writes.clear();
        EXPECT_FALSE(sound->Play());
        guidstr_t text;
        EXPECT_NE(Reported().find(std::string(c.text) + c.asset.ToString(text).c_str()), std::string::npos)
            << Reported();
        sim->DeleteAllEntities();
        EndTick();
    }
    // A target that is not there is warned about once it is looked for.
    test::AttributePacketBuilder b = Packet("PlaySound", 20);
    Guid16(b, 4, Guid(0xE, 0, 0, 77));
    ASSERT_NE(MakeFrom<PlaySound>(b, 20), nullptr);
    PostSpawn();
    EXPECT_EQ(Warnings().find("PlaySound: Cannot find target entity ") != std::string::npos, test::kReportsChecks)
        << Warnings();
}

TEST_F(AudioBehavioursTest, MicrophoneHoldsOneWhileActiveAndReleasesIt) {
    // The microphone takes its direction from the camera manager, so the manager is created before
    // the behaviour and destroyed only after the behaviour's deletion is complete.
    CameraManager::Create();
    Entity* target = Make(9);
    ASSERT_NE(target, nullptr);
    target->SetPosition({3, 4, 5});
    test::AttributePacketBuilder b = Packet("Microphone", 1);
    Guid16(b, 0, Guid(0xE, 0, 0, 9));
    b.U32(1, 1).Text(2, "On").Text(3, "Off");
    Microphone* mic = MakeFrom<Microphone>(b, 1);
    ASSERT_NE(mic, nullptr);
    AMicrophoneManager& mics = AMicrophoneManager::GetSingleton();
    // Other parts of the audio system may hold microphones already, so the test compares with this
    // count and not with zero.
    const uint8_t claimedBefore = mics.GetNumClaimedMics();
    PostSpawn();
    CEventHandler::SendMsg(CMsg(iMsgRunningPreTick, 0));
    ASSERT_GE(mic->GetMicrophone(), 0);
    EXPECT_EQ(mics.GetNumClaimedMics(), claimedBefore + 1);
    float at[4] = {};
    ASSERT_TRUE(mics.GetPosition(static_cast<uint8_t>(mic->GetMicrophone()), at));
    EXPECT_EQ(std::vector<float>(at, at + 3), (std::vector<float>{3, 4, 5})) << "listening at the target";

    // The messages only change whether the behaviour wants a microphone. Claiming and releasing
    // happen at the running pre-tick, so a check made straight after a message still sees the old
    // state.
    Send("Off");
    EXPECT_GE(mic->GetMicrophone(), 0) << "released at the next pre-tick";
    CEventHandler::SendMsg(CMsg(iMsgRunningPreTick, 0));
    EXPECT_EQ(mic->GetMicrophone(), -1);
    EXPECT_EQ(mics.GetNumClaimedMics(), claimedBefore);
    Send("On");
    CEventHandler::SendMsg(CMsg(iMsgRunningPreTick, 0));
    EXPECT_GE(mic->GetMicrophone(), 0) << "claimed again";
    // The behaviour was switched on again just above, so it is deleted while it holds a
    // microphone. Without a release on destruction, the count would stay one too high.
    sim->DeleteAllEntities();
    EndTick();
    EXPECT_EQ(mics.GetNumClaimedMics(), claimedBefore) << "a destroyed microphone behaviour gives its microphone back";
    CameraManager::Destroy();
}

// The listener hears along the camera's view: the camera manager answers
// the view as angles, and a point straight ahead of the view lies straight
// ahead of the microphone (on its third axis), one to the view's side on its
// first. Turning the view needs the visualiser's free camera, which only the
// development builds have; every build checks the view it starts with.
TEST_F(AudioBehavioursTest, MicrophoneHearsAlongTheCameraView) {
    CameraManager::Create();
    Entity* target = Make(9);
    ASSERT_NE(target, nullptr);
    target->SetPosition({3, 4, 5});
    test::AttributePacketBuilder b = Packet("Microphone", 1);
    Guid16(b, 0, Guid(0xE, 0, 0, 9));
    b.U32(1, 1);
    Microphone* mic = MakeFrom<Microphone>(b, 1);
    ASSERT_NE(mic, nullptr);
    // Reached only through MakeFrom and PostSpawn so far: the microphone itself is claimed at the
    // pre-tick below, so the lambda must not be called before that.
    PostSpawn();
    // Where the microphone puts a point `d` away from the target.
    const auto heard = [&](const float (&d)[3]) {
        const float (*m)[4] = AMicrophoneManager::GetSingleton().GetOrientationMatrix(uint8_t(mic->GetMicrophone()));
        std::vector<float> rel(3, 0.0f);
        // Multiplies d as a row vector by the upper 3 by 3 part of the matrix, giving the point
        // along the microphone's own axes. A missing matrix leaves the result at zero, which fails
        // the first comparison, since a 1 is expected there.
        if (m != nullptr)
            for (int j = 0; j < 3; ++j) rel[size_t(j)] = d[0] * m[0][j] + d[1] * m[1][j] + d[2] * m[2][j];
        return rel;
    };
    const auto near = [](const std::vector<float>& a, const std::vector<float>& b) {
        for (size_t i = 0; i < 3; ++i)
            if (std::fabs(a[i] - b[i]) > 1e-4f) return false;
        return true;
    };
    CEventHandler::SendMsg(CMsg(iMsgRunningPreTick, 0));
    ASSERT_GE(mic->GetMicrophone(), 0);
    EXPECT_TRUE(near(heard({0, 0, 1}), {0, 0, 1})) << "the starting view looks along +z";
    if (test::kDevelopmentTools) {
        // Turned a quarter about y and pitched down 0.3: the view's at axis
        // is (cos 0.3, -sin 0.3, 0).
        const float view[6] = {0, 0, 0, 0.3f, 1.5707964f, 0};
        CEventId visualizer;
        // The message is known by its name: registering the name yields the id needed to send it,
        // and the id is given back once the message has gone out. The angles must stay alive
        // during the send, as the message carries only their address.
        CEventHandler::RegisterMsg(visualizer, "SwitchToVisualizerMode", "QvUInt32");
        CEventHandler::SendMsg(CMsg(visualizer, const_cast<float*>(view)));
        CEventHandler::UnRegisterMsg(visualizer);
        // The turned view reaches the microphone at the next pre-tick. Without this message the
        // matrix would still be that of the starting view.
        CEventHandler::SendMsg(CMsg(iMsgRunningPreTick, 0));
        const float c = std::cos(0.3f), s = std::sin(0.3f);
        EXPECT_TRUE(near(heard({c, -s, 0}), {0, 0, 1})) << "ahead of the view is ahead of the listener";
        // World +z was straight ahead before the turn and is now at a right angle to the view
        // direction, about (0.955, -0.296, 0). It must therefore lie wholly on the first axis. The
        // absolute value leaves open which side it falls on.
        const std::vector<float> side = heard({0, 0, 1});
        EXPECT_NEAR(std::fabs(side[0]), 1.0f, 1e-4f) << "across the view is to the listener's side";
        EXPECT_NEAR(side[2], 0.0f, 1e-4f);
    }
    sim->DeleteAllEntities();
    EndTick();
    CameraManager::Destroy();
}

TEST_F(AudioBehavioursTest, PlayAudioStreamHoldsItsStreamUntilItEnds) {
    AudioAssetWriter::Stream s;
    s.fileName = "wind.wav";
    ASSERT_NE(Add(kStream, "STX", AudioAssetWriter::AudioStream(s)), nullptr);
    test::AttributePacketBuilder b = Packet("PlayAudioStream", 1);
    b.Text(0, "Go").Text(1, "Hush");
    Guid16(b, 2, kStream);
    PlayAudioStream* player = MakeFrom<PlayAudioStream>(b, 1);
    ASSERT_NE(player, nullptr);
    Send("Go");
    const uint32_t handle = player->GetStreamHandle();
    ASSERT_NE(handle, 0u) << Warnings();
    // The asset holds the bare file name, and the stream is opened under the audio stream
    // directory on the D: drive.
    EXPECT_STREQ(AStreamManager::GetSingleton().GetStreamName(0), "D:\\audiostreams\\wind.wav");
    Send("Go");
    EXPECT_EQ(player->GetStreamHandle(), handle) << "not restarted while it plays";
    // The callback is called by hand with the behaviour as its user value, as the stream system
    // would call it. The first call has the right handle but not an end; the second has an end but
    // another stream's handle. Neither may clear the handle.
    PlayAudioStream::OnStreamEvent(handle, STREAM_STATUS_PLAYING, reinterpret_cast<uintptr_t>(player));
    PlayAudioStream::OnStreamEvent(handle + 1, STREAM_STATUS_FINISHED, reinterpret_cast<uintptr_t>(player));
    EXPECT_EQ(player->GetStreamHandle(), handle) << "only its own end clears it";
    Send("Hush");
    EXPECT_EQ(player->GetStreamHandle(), handle) << "held until the end is reported";
    // This is the one combination that clears the handle: the behaviour's own stream, reported as
    // finished. Only then does another "Go" start a stream, because a set handle counts as still
    // playing.
    PlayAudioStream::OnStreamEvent(handle, STREAM_STATUS_FINISHED, reinterpret_cast<uintptr_t>(player));
    EXPECT_EQ(player->GetStreamHandle(), 0u);
    Send("Go");
    EXPECT_NE(player->GetStreamHandle(), 0u) << "started again after its end";
    // Destroyed while its stream fades: the stream's reports must not reach it.
    sim->DeleteAllEntities();
    EndTick();
    // Twenty frames are 200 ms of updates, in which the fading stream can make its reports. One
    // still carrying the deleted behaviour's address would write into freed memory.
    for (int i = 0; i < 20; ++i) Frame();

    test::AttributePacketBuilder c = Packet("PlayAudioStream", 2);
    c.Text(0, "Go");
    Guid16(c, 2, kNowhere);
    PlayAudioStream* missing = MakeFrom<PlayAudioStream>(c, 2);
    ASSERT_NE(missing, nullptr);
    Send("Go");
    EXPECT_EQ(missing->GetStreamHandle(), 0u) << "nothing to play";
    EXPECT_EQ(Warnings().find("PlayAudioStream \"Go\" could not find audio assets ") != std::string::npos,
              test::kReportsChecks)
        << Warnings();
}

TEST_F(AudioBehavioursTest, MusicControlAndEventMessagesReachMusicStreamZero) {
    ASSERT_NE(Add(kProject, "MSX", ProjectAsset()), nullptr);
    // The project names its channel by the hash of "music", so the channel is added before the
    // project is loaded.
    ASSERT_TRUE(Audio_AddMixChannel("music"));
    test::AttributePacketBuilder load = Packet("LoadMusicProject", 1);
    load.Text(0, "Load");
    Guid16(load, 1, kProject);
    ASSERT_NE(MakeFrom<LoadMusicProject>(load, 1), nullptr);
    test::AttributePacketBuilder control = Packet("MusicControlMessage", 2);
    control.Text(0, "Calm").U32(1, 5);
    ASSERT_NE(MakeFrom<MusicControlMessage>(control, 2), nullptr);
    test::AttributePacketBuilder loud = Packet("MusicControlMessage", 3);
    loud.Text(0, "Loud").U32(1, 128);
    ASSERT_NE(MakeFrom<MusicControlMessage>(loud, 3), nullptr);
    test::AttributePacketBuilder empty = Packet("MusicEvent", 4);
    empty.Text(0, "Nothing").Text(1, "");
    ASSERT_NE(MakeFrom<MusicEvent>(empty, 4), nullptr);

    // The project has to be loaded first: the control values and events sent below act on the
    // stream it starts.
    Send("Load");
    ASSERT_TRUE(AMusicManager::GetSingleton().IsStreamActive()) << Reported();
    Send("Calm");
    EXPECT_EQ(AMusicManager::GetSingleton().GetControlValue(0), 5);
    audio->reports.writes.clear();
    Send("Loud");
    // 128 is refused with a report, and the 5 set before it stays in force.
    EXPECT_EQ(AMusicManager::GetSingleton().GetControlValue(0), 5) << "unchanged";
    EXPECT_EQ(Reported(), "AMusicManager::Control Bad Control Value\n");
    Send("Nothing");
    EXPECT_EQ(PATH_numevents(0x01000000), 0) << "an empty name posts nothing";

    test::AttributePacketBuilder lost = Packet("LoadMusicProject", 5);
    lost.Text(0, "Lost");
    Guid16(lost, 1, kNowhere);
    ASSERT_NE(MakeFrom<LoadMusicProject>(lost, 5), nullptr);
    audio->reports.writes.clear();
    Send("Lost");
    guidstr_t text;
    EXPECT_EQ(Reported(), std::string(" LoadMusicProject Lost could not find audio asset ") + kNowhere.ToString(text).c_str() + "\n");
}

TEST_F(AudioBehavioursTest, SetAudioMixFindsItsMixAgainAfterItsStreamReloads) {
    ASSERT_TRUE(Audio_AddMixChannel("sfx"));
    AudioAssetWriter::MixEntry quiet{CommonHash("sfx")};
    quiet.targetVolume = 0.125f;
    const std::vector<uint8_t> mix = AudioAssetWriter::Mix({quiet});
    ASSERT_NE(Add(kMix, "MIX", mix), nullptr);
    test::AttributePacketBuilder b = Packet("SetAudioMix", 1);
    b.Text(0, "Quiet");
    Guid16(b, 1, kMix);
    ASSERT_NE(MakeFrom<SetAudioMix>(b, 1), nullptr);
    Send("Quiet");
    // The message only hands the mix over. The channel's volume moves in the system update, so a
    // frame must run before it is read.
    Frame();
    float volume = 0.0f;
    ASSERT_TRUE(AMixer::GetSingleton().GetChannelVolume(CommonHash("sfx"), &volume));
    EXPECT_FLOAT_EQ(volume, 0.125f);

    // The asset goes while the behaviour stays. A behaviour that had kept a pointer from the first
    // message would now use freed memory; this one looks the asset up by id at each message, so it
    // reports the loss and later finds the new asset.
    CResourceManager::RemoveAll();
    audio->reports.writes.clear();
    Send("Quiet");
    guidstr_t text;
    EXPECT_EQ(Reported(), std::string("SetAudioMix Quiet could not find audio assets ") + kMix.ToString(text).c_str() + "\n");
    // The new volume differs from the first one, so 0.75 can only come from the reloaded asset.
    quiet.targetVolume = 0.75f;
    ASSERT_NE(Add(kMix, "MIX", AudioAssetWriter::Mix({quiet})), nullptr);
    Send("Quiet");
    Frame();
    ASSERT_TRUE(AMixer::GetSingleton().GetChannelVolume(CommonHash("sfx"), &volume));
    EXPECT_FLOAT_EQ(volume, 0.75f) << "found again by its id";

    // A packet without command 0 never acts; a configuration behaviour has no action.
    test::AttributePacketBuilder silent = Packet("SetAudioMix", 2);
    Guid16(silent, 1, kMix);
    ASSERT_NE(MakeFrom<SetAudioMix>(silent, 2), nullptr);
    test::AttributePacketBuilder config = Packet("SetAudioConfig", 3);
    config.Text(0, "Quiet");
    Guid16(config, 1, kMix);
    SetAudioConfig* holder = MakeFrom<SetAudioConfig>(config, 3);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->GetConfigGuid(), kMix);
}

TEST_F(AudioBehavioursTest, LoadVelmModuleWarnsOfAMissingModule) {
    test::AttributePacketBuilder b = Packet("LoadVelmModule", 1);
    b.Text(0, "Engine");
    Guid16(b, 1, kMix);  // an id that names no event module
    ASSERT_NE(MakeFrom<LoadVelmModule>(b, 1), nullptr);
    // An asset does exist under this id, but of another type. The lookup asks for a module, so it
    // still counts as missing.
    ASSERT_NE(Add(kMix, "MIX", AudioAssetWriter::Mix({})), nullptr);
    Send("Engine");
    guidstr_t text;
    // The message ends in its own newline, and the bar after it comes from Warnings.
    EXPECT_EQ(Warnings(), test::ReportedText(std::string("LoadVelmModule \"Engine\" could not find audio assets ") +
                                             kMix.ToString(text).c_str() + "\n|"));
}

TEST_F(AudioBehavioursTest, TheSoundToolkitPlaysPlacesStopsAndPrimesStreams) {
    ASSERT_NE(Add(kBank, "SBK", BankAsset()), nullptr);
    auto* asset = static_cast<AudioScriptAsset*>(Add(kShot, "EMX", AudioAssetWriter::Script("shot.emx")));
    ASSERT_NE(asset, nullptr);
    ASSERT_NE(Add(kStream, "STX", AudioAssetWriter::AudioStream({})), nullptr);
    Frame();
    Sound idle;
    idle.Stop();
    idle.SetPosition({1, 2, 3});
    EXPECT_EQ(idle.GetHandle(), 0u) << "a holder that never played does nothing";
    Sound sound;
    sound.PlayAsset(asset, {1, 2, 3});
    EXPECT_TRUE(Playing(sound.GetHandle()));
    EXPECT_EQ(Audio_EmiUsedCount(), 1u);
    sound.Stop();
    EXPECT_EQ(Audio_EmiUsedCount(), 0u);
    // Stop ends the sound but leaves the handle set, as the PlaySound behaviour does.
    EXPECT_NE(sound.GetHandle(), 0u);

    uint32_t stream = 0;
    // A failed prime returns false and leaves the caller's handle at 0.
    EXPECT_FALSE(Sound::Prime(&stream, kNowhere, nullptr, 0));
    EXPECT_EQ(stream, 0u);
    EXPECT_EQ(Warnings(), test::ReportedText("Sound::Prime : Could not find audio assets|"));
    // Priming gives the handle, and PlayStream then starts that stream. A handle that belongs to
    // no stream is answered with false.
    ASSERT_TRUE(Sound::Prime(&stream, kStream, nullptr, 0));
    EXPECT_TRUE(Sound::PlayStream(stream));
    EXPECT_TRUE(Sound::StopStream(stream));
    EXPECT_FALSE(Sound::PlayStream(stream + 100));
}

// The sample data's front end: its configuration's channels, its menu
// bank's "click" and "move" started by the names the UI gives them, heard
// within 100 ms and ended by their own track, and its music project started
// by its event; then map demoA's project takes the music and its event plays.
TEST_F(AudioBehavioursTest, TheSampleDatasMenuSoundsPlayByNameAndItsMusicStarts) {
    for (bool frontEnd : {true, false})
        for (const sampledata::SampleAsset& asset : sampledata::AudioAssets(frontEnd))
            ASSERT_NE(Add(asset.id, asset.type, asset.bytes), nullptr) << asset.name;
    Frame();  // the bank's load completes in the system's update
    float volume = 0.0f;
    // The test adds no channel itself, so finding "music" shows that the loaded configuration
    // created it.
    EXPECT_TRUE(AMixer::GetSingleton().GetChannelVolume(CommonHash("music"), &volume));
    for (const char* name : sampledata::kMenuSoundNames) {
        ASSERT_NE(Audio_PlaySound(name, ASoundPlayParams{}), 0u) << name << Reported();
        EXPECT_EQ(Audio_EmiUsedCount(), 1u) << name;
        // Cleared for each sound, or the loudness of the one before would pass the check. Ten
        // frames of 10 ms make up the 100 ms.
        peak = 0;
        for (int i = 0; i < 10; ++i) Frame();
        EXPECT_GT(peak, 1000) << name << " is heard within 100 ms";
        // Waits up to 300 ms more and leaves as soon as the emitter is free. The limit keeps a
        // sound that never ends from hanging the test.
        for (int i = 0; i < 30 && Audio_EmiUsedCount() != 0; ++i) Frame();
        EXPECT_EQ(Audio_EmiUsedCount(), 0u) << name << " ends by its own track";
        // One more frame after the end must be close to silent, so neither a repeat nor a tail is
        // left in the mix.
        peak = 0;
        Frame();
        EXPECT_LT(peak, 50) << name << " plays once";
    }

    test::AttributePacketBuilder load = Packet("LoadMusicProject", 1);
    load.Text(0, sampledata::kFrontEndMusicMessage);
    Guid16(load, 1, sampledata::kFrontEndMusic);
    ASSERT_NE(MakeFrom<LoadMusicProject>(load, 1), nullptr);
    test::AttributePacketBuilder start = Packet("MusicEvent", 2);
    start.Text(0, sampledata::kFrontEndMusicStartMessage).Text(1, sampledata::kFrontEndMusicEvent);
    ASSERT_NE(MakeFrom<MusicEvent>(start, 2), nullptr);
    test::AttributePacketBuilder level = Packet("LoadMusicProject", 3);
    level.Text(0, sampledata::kLevelMusicMessage);
    Guid16(level, 1, sampledata::kLevelMusic);
    ASSERT_NE(MakeFrom<LoadMusicProject>(level, 3), nullptr);
    // Cleared here so that the empty text expected near the end covers everything from the first
    // music message on.
    audio->reports.writes.clear();
    Send(sampledata::kFrontEndMusicMessage);
    EXPECT_TRUE(AMusicManager::GetSingleton().IsStreamActive()) << Reported();
    Send(sampledata::kFrontEndMusicStartMessage);
    EXPECT_EQ(PATH_numevents(0x01000000), 1) << "the event is queued for the track's next pass";
    // The front end's music is still active. Loading the level's project takes over stream 0,
    // which the search for the level's map then confirms.
    Send(sampledata::kLevelMusicMessage);
    EXPECT_TRUE(AMusicManager::GetSingleton().IsStreamActive());
    EXPECT_EQ(AMusicManager::GetSingleton().FindStream(
                  static_cast<MusicProject*>(FindAudioAsset<MusicProject>(sampledata::kLevelMusic))->GetMapfile()),
              0);
    EXPECT_TRUE(Audio_MusicEvent(sampledata::kLevelMusicEvent)) << Reported();
    // The project's settings word names its stream's mix channel: the
    // level's music follows the channel the level's own configuration adds.
    AMixChannelParams half;
    half.targetVolume = 0.5f;
    ASSERT_TRUE(Audio_SetMixChannel(CommonHash(sampledata::kLevelMusicChannel), &half));
    Frame();
    Frame();
    // The stream's volume is on a scale of 100, so the channel's 0.5 arrives as 50.
    EXPECT_EQ(AMusicManager::GetSingleton().GetStream(0).lastVolume, 50.0f);
    EXPECT_EQ(Reported(), "");
    EXPECT_TRUE(Audio_DestroyMusicStreams());
}

// The manager's one music stream passes from project to project: a second
// project's load replaces the first one's music (the front end's when a
// level starts) in place of being refused, and a project whose resource
// goes takes its music with it before its map is freed.
TEST_F(AudioBehavioursTest, ALoadedProjectTakesTheMusicStreamAndItsUnloadEndsIt) {
    const Guid kOther(0xA0D10, 0, 0, 7);
    // Both projects are built from the same bytes under different ids, so only the addresses of
    // their maps tell which one is playing.
    void* first = Add(kProject, "MSX", ProjectAsset());
    void* second = Add(kOther, "MSX", ProjectAsset());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(Audio_AddMixChannel("music"));
    test::AttributePacketBuilder a = Packet("LoadMusicProject", 1);
    a.Text(0, "First");
    Guid16(a, 1, kProject);
    ASSERT_NE(MakeFrom<LoadMusicProject>(a, 1), nullptr);
    test::AttributePacketBuilder b = Packet("LoadMusicProject", 2);
    b.Text(0, "Second");
    Guid16(b, 1, kOther);
    ASSERT_NE(MakeFrom<LoadMusicProject>(b, 2), nullptr);
    AMusicManager& music = AMusicManager::GetSingleton();
    // The addresses are fetched while both projects are loaded, because the projects cannot be
    // asked after their removal. Later they are only compared, never read through.
    const void* firstMap = static_cast<MusicProject*>(first)->GetMapfile();
    const void* secondMap = static_cast<MusicProject*>(second)->GetMapfile();

    Send("First");
    EXPECT_EQ(music.FindStream(firstMap), 0);
    audio->reports.writes.clear();
    Send("Second");
    EXPECT_EQ(music.FindStream(secondMap), 0) << Reported();
    // FindStream answers -1 for a map that no stream plays, so the first project's music has ended
    // and was not moved elsewhere.
    EXPECT_EQ(music.FindStream(firstMap), -1);
    EXPECT_EQ(Reported().find("No available orvane streams left"), std::string::npos) << Reported();
    EXPECT_EQ(Reported().find("Prime Failed"), std::string::npos) << Reported();

    // The first project's resource goes quietly; the second's takes the music.
    CResourceManager::Release(first);
    CResourceManager::Release(second);
    // The first project no longer owns the stream, so removing it must leave the second one's
    // music alone. A removal that stopped the stream without checking whose map it plays would
    // fail at the next check.
    EXPECT_EQ(CResourceManager::Remove(first), first) << Reported();
    EXPECT_EQ(music.FindStream(secondMap), 0);
    EXPECT_EQ(CResourceManager::Remove(second), second) << Reported();
    EXPECT_FALSE(music.IsStreamActive());
    EXPECT_EQ(music.FindStream(secondMap), -1);
}

// A level stream's audio: a bank, a sound-script asset, a music project, an
// audio stream and a mix, driven by the behaviours' messages.
TEST_F(AudioBehavioursTest, ALevelStreamsAudioIsDrivenByItsBehaviours) {
    ASSERT_TRUE(Audio_AddMixChannel("music"));
    ASSERT_TRUE(Audio_AddMixChannel("sfx"));
    ASSERT_NE(Add(kBank, "SBK", BankAsset()), nullptr);
    ASSERT_NE(Add(kShot, "EMX", AudioAssetWriter::Script("shot.emx")), nullptr);
    ASSERT_NE(Add(kProject, "MSX", ProjectAsset()), nullptr);
    ASSERT_NE(Add(kStream, "STX", AudioAssetWriter::AudioStream({})), nullptr);
    AudioAssetWriter::MixEntry duck{CommonHash("sfx")};
    duck.targetVolume = 0.25f;
    ASSERT_NE(Add(kMix, "MIX", AudioAssetWriter::Mix({duck})), nullptr);
    Frame();

    test::AttributePacketBuilder sound = Placed("PlaySound", 1, 0.0f);
    sound.Text(0, "Bang");
    Guid16(sound, 2, kShot);
    ASSERT_NE(MakeFrom<PlaySound>(sound, 1), nullptr);
    test::AttributePacketBuilder load = Packet("LoadMusicProject", 2);
    // "Start" is shared by the music project, the audio stream and the mix, so one message sets
    // off all three, while "Bang", "Cue" and "Fade" reach one behaviour each.
    load.Text(0, "Start");
    Guid16(load, 1, kProject);
    ASSERT_NE(MakeFrom<LoadMusicProject>(load, 2), nullptr);
    test::AttributePacketBuilder event = Packet("MusicEvent", 3);
    event.Text(0, "Cue").Text(1, "Intro");
    ASSERT_NE(MakeFrom<MusicEvent>(event, 3), nullptr);
    test::AttributePacketBuilder stream = Packet("PlayAudioStream", 4);
    stream.Text(0, "Start").Text(1, "Fade");
    Guid16(stream, 2, kStream);
    PlayAudioStream* player = MakeFrom<PlayAudioStream>(stream, 4);
    ASSERT_NE(player, nullptr);
    test::AttributePacketBuilder mix = Packet("SetAudioMix", 5);
    mix.Text(0, "Start");
    Guid16(mix, 1, kMix);
    ASSERT_NE(MakeFrom<SetAudioMix>(mix, 5), nullptr);

    int32_t mic = -1;
    // The sound is positional, so it needs a microphone to be heard. No Microphone behaviour
    // exists in this test, so one is claimed directly and put at the origin, where the sound is
    // placed too and so well within its radius of 50.
    ASSERT_TRUE(Audio_ClaimMicrophone(0, &mic));
    const float origin[3] = {0, 0, 0};
    const float ahead[3] = {0, 0, 1};
    ASSERT_TRUE(Audio_SetMicrophone(static_cast<uint8_t>(mic), origin, ahead, 1.0f));
    // Set to 0 before the sound starts, so the level measured over the next eight frames, 80 ms,
    // belongs to this sound.
    heard = 0;
    Send("Bang");
    ASSERT_EQ(Audio_EmiUsedCount(), 1u) << Reported();
    for (int i = 0; i < 8; ++i) Frame();
    EXPECT_GT(heard, 1000) << "the sound is heard";

    Send("Start");
    EXPECT_TRUE(AMusicManager::GetSingleton().IsStreamActive()) << Reported();
    Send("Cue");
    EXPECT_EQ(PATH_numevents(0x01000000), 1) << "the event is queued for the track's next pass";
    const uint32_t handle = player->GetStreamHandle();
    EXPECT_NE(handle, 0u);
    // The mix was handed over by "Start" and is applied in this update; the channel would still
    // have its old volume without it.
    Frame();
    float volume = 0.0f;
    ASSERT_TRUE(AMixer::GetSingleton().GetChannelVolume(CommonHash("sfx"), &volume));
    EXPECT_FLOAT_EQ(volume, 0.25f) << "the mix moved the channel";

    // Stopped at once, the stream reports its end through the callback.
    Send("Fade");
    // Here the end comes from the stream system itself, while the stream behaviour's own test
    // reports it by hand. A handle of 0 shows that the callback was connected to this behaviour
    // when the stream started.
    EXPECT_EQ(player->GetStreamHandle(), 0u) << Reported();
    EXPECT_TRUE(Audio_DestroyMusicStreams());
}

}  // namespace
