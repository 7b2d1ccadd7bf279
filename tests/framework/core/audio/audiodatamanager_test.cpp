// The audio data manager and its assets over the started audio system: the
// eight types and their blocks, sound banks and their load reports, music
// projects, stream descriptions, configurations, mixes and event modules,
// and the images it refuses.
#include "framework/core/audio/audiodatamanager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include <string>
#include <vector>

#include "audio/game/sys/amixer.h"
#include "audio/game/sys/audiosys.h"
#include "kori/korisystem.h"
#include "common/hash.h"
#include "framework/core/audio/audioassets.h"
#include "tests/audio/game/trackfixture.h"
#include "tools/audiowriter/audioassetwriter.h"
#include "tools/audiowriter/bankwriter.h"
#include "tools/audiowriter/koridefwriter.h"
#include "tools/audiowriter/modulebankwriter.h"
#include "tools/audiowriter/soundbankassetwriter.h"
#include "tests/support/configuration.h"
#include "tests/support/resourceload.h"
#include "tests/vandre/qvdoubles.h"
#include "vandre/src/qvengine.h"

namespace {

using test::AudioAssetWriter;

// The track named here keys a note on at tick 0 and ends at tick 20; its CommonHash("shot.emx") is
// the name the tests later play with Audio_PlaySound. The session holds the tone bank and the
// track, the bank holds the sample data, and the asset carries both, so a play that succeeds shows
// that the two parts were taken together.
std::vector<uint8_t> BankAsset() {
    test::SoundBankAssetWriter a;
    test::SessionWriter::Emitter shot =
        test::Track(CommonHash("shot.emx"), {{0, TRACK_CMD_KEYON, 0, 127}, {20, TRACK_CMD_END, 0, 0}});
    a.session = test::SessionWriter().Add(test::ToneBank(1, true)).Add(shot).Build();
    a.bank = test::BankWriter().Add(test::PcmTone(48000, 8000, 4800)).Build();
    return a.Build();
}

// The class name and the number 7 stand both in the bank and in the interface file; change them in
// both places together. The bank starts at byte 64 of the finished asset, which the module test
// relies on when it spoils the first byte there.
std::vector<uint8_t> ModuleAsset() {
    // One class, published by the interface file beside it.
    test::ModuleBankWriter bank;
    test::ModuleBankWriter::Class jetpack({"Jetpack", 7, 0});
    jetpack.Owner();
    bank.Add(jetpack);
    return AudioAssetWriter::Module(bank.Build(), test::KoriDefWriter().Class("Jetpack", 7).Build());
}

// Brings up the track fixture, then the engine over the recording memory table, then the manager
// over an allocator of its own. Since the manager and its assets use that separate allocator, its
// counts and live blocks show just what the asset code took and gave back.
class AudioDataManagerTest : public test::TrackTest {
protected:
    // The resources come through the engine's memory streams.
    void SetUp() override {
        TrackTest::SetUp();
        const QvEngineOpenArgs args = {0};
        ASSERT_TRUE(QvEngineInit(&memory.table, 0, 0));
        ASSERT_TRUE(QvEngineOpen(&args));
        ASSERT_TRUE(QvEngineStart());
        // Made last, when all it loads through is running. It takes one reference on the
        // allocator, the count of 1 that the tests compare with.
        manager = std::make_unique<AudioDataManager>(&assets);
    }
    void TearDown() override {
        // The manager goes while the engine still runs. The status is then read anew before each
        // step down, so a SetUp that an assertion ended early is undone only as far as it got: a
        // started engine is stopped and then closed, an opened one is only closed.
        manager.reset();
        if (QVSRCGLOBAL(engineStatus) == qvENGINESTATUSSTARTED) QvEngineStop();
        if (QVSRCGLOBAL(engineStatus) == qvENGINESTATUSOPENED) QvEngineClose();
        QvEngineTerm();
    }
    // Runs after the test body and TearDown, when the manager is gone but the member allocator
    // still exists. A block still live here was left by an asset or by the manager.
    ~AudioDataManagerTest() override { EXPECT_TRUE(assets.live.empty()) << "every block returned"; }

    template <class T>
    T* Load(const std::vector<uint8_t>& bytes, const char* type, uint32_t* recorded = nullptr) {
        // The cast is unchecked, so T has to be the class that belongs to the type name. The -1
        // stands where two tests give a size of their own: 0 for an empty load and 4096 for a
        // stream that is too short.
        return static_cast<T*>(test::LoadResource(*manager, bytes, "asset", type, -1, recorded));
    }
    // The sound manager reports a bank's load at the frame's bank step.
    void Frame() { Audio_SystemUpdate(ms += 10); }
    std::vector<std::string> Messages() const {
        std::vector<std::string> texts;
        for (const test::RecordedAssert& a : asserts.reports) texts.push_back(a.message);
        return texts;
    }
    // Puts a bar after each message, the last one too: a single report "x\n" reads "x\n|".
    // Expected texts must end with the bar; with no reports the result is empty.
    std::string Warnings() const {
        std::string all;
        for (const test::RecordedAssert& a : asserts.reports) all += a.message + "|";
        return all;
    }

    test::RecordingMemoryTable memory;
    // Declared before the manager, which keeps a reference to it, so it is destroyed after the
    // manager even if TearDown did not reset that.
    test::RecordingAllocator assets;
    std::unique_ptr<AudioDataManager> manager;
    uint32_t ms = 0;
};

TEST_F(AudioDataManagerTest, TheEightTypesAreRegisteredInOrderAndMatchExactly) {
    const std::vector<std::string> names(AudioDataManager::s_typeNames, AudioDataManager::s_typeNames + 8);
    EXPECT_EQ(names, (std::vector<std::string>{"EMX", "MIX", "STX", "SBK", "MSX", "AMX", "GIN", "AUC"}));
    // Constructing the manager is enough to register it: the lookup by each name leads back to
    // this same object.
    for (const std::string& name : names) EXPECT_EQ(CResourceHandler::FindHandler(name.c_str()), manager.get());
    EXPECT_EQ(assets.refs, 1u);
    const std::vector<uint8_t> script = AudioAssetWriter::Script("shot.emx");
    EXPECT_EQ(Load<void>(script, "emx"), nullptr) << "the type name is case-sensitive";
    EXPECT_EQ(Load<void>(script, "WAV"), nullptr);
    for (const std::string& name : names) {
        // Any value but 0 would do. It shows that the failed load writes the 0 itself and does not
        // just leave the variable alone.
        uint32_t recorded = 77;
        EXPECT_EQ(test::LoadResource(*manager, script, "empty", name.c_str(), 0, &recorded), nullptr) << name;
        EXPECT_EQ(recorded, 0u) << name;
    }
    EXPECT_TRUE(assets.sizes.empty()) << "nothing allocated for a size of 0";
}

TEST_F(AudioDataManagerTest, ImagesLieOnTheirAlignmentAndTheObjectBesideThem) {
    struct Case {
        const char* type;
        std::vector<uint8_t> bytes;
        uintptr_t alignment;  // 0: the allocator's default
    };
    const std::vector<Case> cases = {
        {"SBK", BankAsset(), 64},
        {"MSX", AudioAssetWriter::MusicProject({1, 2, 3, 4}, "names", "music.mus"), 16},
        {"AMX", ModuleAsset(), 16},
        {"GIN", AudioAssetWriter::Generic(), 16},
        {"EMX", AudioAssetWriter::Script("shot.emx"), 0},
        {"STX", AudioAssetWriter::AudioStream({}), 0},
        {"AUC", AudioAssetWriter::Config({}), 0},
        {"MIX", AudioAssetWriter::Mix({}), 0},
    };
    for (const Case& c : cases) {
        // Chains of earlier loads are dropped, so the front one below is the image block of this
        // case and not that of the case before.
        assets.chains.clear();
        uint32_t recorded = 0;
        void* object = Load<void>(c.bytes, c.type, &recorded);
        ASSERT_NE(object, nullptr) << c.type;
        ASSERT_FALSE(assets.chains.empty());
        // The first block is the image; its chain asks the alignment.
        const auto& chain = assets.chains.front();
        // The default can be asked for in two ways, with no parameter at all or with a chain that
        // starts with the NONE entry; both pass.
        if (c.alignment == 0) {
            EXPECT_TRUE(chain.empty() || chain.front().first == Zu::Allocator::ALLOC_PARAM_NONE) << c.type;
        } else {
            ASSERT_EQ(chain.size(), 1u) << c.type;
            // The chain is recorded as pairs of parameter and value, so for the SBK case the
            // single entry has to be the alignment parameter with 64.
            EXPECT_EQ(chain.front(), std::make_pair(uint32_t{Zu::Allocator::ALLOC_PARAM_ALIGNMENT}, c.alignment));
        }
        EXPECT_GT(recorded, c.bytes.size()) << c.type << ": object and image";
        EXPECT_EQ(assets.live.count(object), 1u) << c.type << ": the object has a block of its own";
        // Gives the sound bank its load report before the unload, so this case covers the plain
        // path; a bank unloaded with its load in flight has a test of its own.
        Frame();
        EXPECT_TRUE(manager->Unload(c.type, object));
    }
    EXPECT_EQ(asserts.reports.size(), 0u) << Warnings();
}

TEST_F(AudioDataManagerTest, ABankReleasesItsBytesWhenItsOwnLoadEnds) {
    Audio::SoundBank* bank = Load<Audio::SoundBank>(BankAsset(), "SBK");
    ASSERT_NE(bank, nullptr);
    // A handle that is not 0 means the sound manager took the bank. The buffer has to stay until
    // the load report, because the load is still reading it.
    ASSERT_NE(bank->GetHandle(), 0u);
    ASSERT_NE(bank->GetBuffer(), nullptr);
    // The bank's address is used as the user word. The next test shows that even the right handle
    // and event 0 release nothing with this word, so the address alone does not identify a bank's
    // load.
    const uintptr_t user = reinterpret_cast<uintptr_t>(bank);
    // Reports that are not the bank's own load end release nothing.
    Audio::SoundBank::OnBankEvent(bank->GetHandle(), 2, user);
    Audio::SoundBank::OnBankEvent(bank->GetHandle(), 0, 0);
    // Event 0 is the load end, but the handle is one too high, as for a report that belongs to
    // some other bank.
    Audio::SoundBank::OnBankEvent(bank->GetHandle() + 1, 0, user);
    EXPECT_NE(bank->GetBuffer(), nullptr);
    Frame();
    EXPECT_EQ(bank->GetBuffer(), nullptr) << "released at the load report";
    // The sound still plays after the asset's bytes were given back, so playing does not depend on
    // the buffer.
    EXPECT_NE(Audio_PlaySound("shot.emx", {}), 0u);
    EXPECT_TRUE(manager->Unload("SBK", bank));
    EXPECT_EQ(Audio_PlaySound("shot.emx", {}), 0u) << "the bank is gone from the sound manager";
    EXPECT_TRUE(asserts.reports.empty()) << Warnings();
}

// The allocator hands a freed bank's address to the next bank: a report that
// names the address is not the new bank's, which answers only its own load.
TEST_F(AudioDataManagerTest, ABankMadeWhereAFreedOneLivedAnswersOnlyItsOwnLoadReport) {
    const std::vector<uint8_t> bytes = BankAsset();
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    // Both banks are built in this one piece of storage, which makes the reused address certain
    // and not a matter of what the allocator happens to return.
    alignas(Audio::SoundBank) unsigned char storage[sizeof(Audio::SoundBank)];
    // Does by hand what a load through the manager does: an aligned block, the image copied in,
    // the bank object over it. The block then belongs to the bank. The test does not free it, and
    // the fixture's destructor would report it if the bank did not either.
    auto make = [&] {
        Zu::Allocator::AllocParam alignment(Zu::Allocator::ALLOC_PARAM_ALIGNMENT,
                                            Audio::SoundBank::SOUND_BANK_ALIGNMENT);
        void* buffer = assets.Alloc(size, &alignment);
        std::memcpy(buffer, bytes.data(), size);
        return new (storage) Audio::SoundBank(&assets, buffer, size);
    };
    Audio::SoundBank* first = make();
    ASSERT_TRUE(first->Load());
    // No frame passes between this bank's load and its unload, so its load report has not been
    // delivered when the second bank takes over the address.
    EXPECT_TRUE(first->Unload());
    // An object made by placement new is ended by calling its destructor; the storage is on the
    // stack and must not be deleted.
    first->~SoundBank();
    Audio::SoundBank* second = make();
    ASSERT_TRUE(second->Load());
    // Handle and event are right and only the user word is the bare address. If the bank trusted
    // it, the bytes would go while its load is still in flight.
    Audio::SoundBank::OnBankEvent(second->GetHandle(), 0, reinterpret_cast<uintptr_t>(storage));
    EXPECT_NE(second->GetBuffer(), nullptr) << "a report by address is not the bank's own";
    Frame();
    EXPECT_EQ(second->GetBuffer(), nullptr) << "its own load report releases its bytes";
    EXPECT_TRUE(second->Unload());
    second->~SoundBank();
    EXPECT_TRUE(asserts.reports.empty()) << Warnings();
}

TEST_F(AudioDataManagerTest, ABankThatStillHoldsItsBytesUnloadsWithoutAReport) {
    // The sound manager refuses a bank whose session is cut short.
    std::vector<uint8_t> refusedBytes = BankAsset();
    // The word at byte 8 becomes far larger than the whole image. The asset can still be loaded as
    // a resource; it is the sound manager that turns the bank down.
    AudioAssetWriter::StoreWord(refusedBytes, 8, 0x7FFFFFF0);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool handle;  // whether the sound manager took the bank
    } cases[] = {
        {"refused", refusedBytes, false},
        // Unloaded before the sound manager's next update reports its load
        // (a stop during a level's load): the load is in flight.
        {"in flight", BankAsset(), true},
    };
    for (const Case& c : cases) {
        Audio::SoundBank* bank = Load<Audio::SoundBank>(c.bytes, "SBK");
        ASSERT_NE(bank, nullptr) << c.what << ": the resource stays; the bank keeps its bytes";
        EXPECT_EQ(bank->GetHandle() != 0, c.handle) << c.what;
        // Handle and buffer address are noted now because the unload destroys the bank; afterwards
        // they serve only as values to compare. For the refused bank the handle is 0.
        const uint32_t handle = bank->GetHandle();
        const void* bytes = bank->GetBuffer();
        ASSERT_NE(bytes, nullptr) << c.what;
        // Whatever the load reported is dropped, so the check at the end speaks only of the unload
        // and of what follows it.
        asserts.reports.clear();
        {
            // The pointer becomes null when its object is destroyed, so it has to be set before
            // the unload to witness it.
            SafePtr<Audio::SoundBank> held(bank);
            EXPECT_TRUE(manager->Unload("SBK", bank));
            EXPECT_EQ(held.Get(), nullptr) << c.what << ": destroyed whatever the sound manager said";
        }
        EXPECT_EQ(assets.live.count(const_cast<void*>(bytes)), 0u) << c.what << ": the bytes went back";
        EXPECT_FALSE(Audio_UnloadSoundBank(handle)) << c.what << ": the sound manager holds no such bank";
        // A report for the bank that comes late finds nothing.
        Audio::SoundBank::OnBankEvent(handle, 0, reinterpret_cast<uintptr_t>(bank));
        // This is the update at which the in-flight load would have been reported. The bank is
        // gone by now, so the update must pass without touching it or raising an assertion.
        Frame();
        EXPECT_EQ(Audio_PlaySound("shot.emx", {}), 0u) << c.what;
        EXPECT_TRUE(asserts.reports.empty()) << c.what << ": " << Warnings();
    }
}

TEST_F(AudioDataManagerTest, AMusicProjectGivesItsMapNameFileStreamAndSettings) {
    const std::vector<uint8_t> map = {'x', 'D', 'N', 'V', 5, 1};
    const std::vector<uint8_t> bytes = AudioAssetWriter::MusicProject(map, "Intro 1\n", "level1.mus", 0xC0FFEE);
    MusicProject* project = Load<MusicProject>(bytes, "MSX");
    ASSERT_NE(project, nullptr);
    const auto* image = project->GetImage();
    EXPECT_EQ(std::vector<uint8_t>(image, image + bytes.size()), bytes) << "the image is unchanged";
    // The asset header starts at byte 32 and is 48 bytes long, so the map starts at byte 80 and,
    // with its 6 bytes, ends at 86.
    EXPECT_EQ(project->GetMapfile(), image + 32 + 48);
    EXPECT_EQ(project->GetMapfileSize(), map.size());
    // Pointer and size are used together, so the check does not depend on a terminator after the
    // name file.
    EXPECT_EQ(std::string(project->GetNamefile(), project->GetNamefileSize()), "Intro 1\n");
    EXPECT_STREQ(project->GetMusicStreamName(), "level1.mus");
    EXPECT_EQ(project->GetStreamSettings(), 0xC0FFEEu);
    EXPECT_TRUE(manager->Unload("MSX", project));

    MusicProject* empty = Load<MusicProject>(AudioAssetWriter::MusicProject({}, "names", "s"), "MSX");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(empty->GetNamefile()), empty->GetImage() + 32 + 48)
        << "with no map the name file follows the header";
    EXPECT_TRUE(manager->Unload("MSX", empty));

    // The words the format wants 0 and the version are asserted; the project is still made.
    std::vector<uint8_t> odd = AudioAssetWriter::MusicProject(map, "n", "s", 0, 6);
    // Byte 16 lies in the 32 bytes ahead of the asset header. The 9 written there sets off the
    // first expected message and the version 6 given to the writer the second.
    AudioAssetWriter::StoreWord(odd, 16, 9);
    MusicProject* asserted = Load<MusicProject>(odd, "MSX");
    ASSERT_NE(asserted, nullptr);
    EXPECT_EQ(Messages(), test::Reported((std::vector<std::string>{"0 == m_pNamefile", "m_pAssetHeader->assetVersion == 5"})));
    EXPECT_TRUE(manager->Unload("MSX", asserted));
    asserts.reports.clear();
}

TEST_F(AudioDataManagerTest, AStreamDescriptionFillsItsOptionsAndPath) {
    // The numbers differ from field to field, so a value that lands in the wrong option shows up.
    // The two switches are both 1, and the flag is 3 to show that it arrives as 1.
    AudioAssetWriter::Stream s;
    s.loop = 1;
    s.exclusive = 1;
    s.flag = 3;
    s.value0 = 4.5f;
    s.value1 = 9.0f;
    s.fadeSeconds = 1.25f;
    s.priority = -7;
    s.word = 0x1234;
    s.typeName = "ambience";
    s.fileName = "wind.wav";
    AudioStreamRes* plain = Load<AudioStreamRes>(AudioAssetWriter::AudioStream(s), "STX");
    ASSERT_NE(plain, nullptr);
    StreamOpts opts;
    // Callback, user word and volume have no counterpart in the asset. They are set here to show
    // that the call resets the options before it fills them, so nothing from an earlier use of the
    // structure survives.
    opts.callback = +[](uint32_t, int32_t, uintptr_t) {};
    opts.user = 5;
    opts.volume = 0.5f;
    ASSERT_TRUE(plain->GetStreamOpts(opts));
    EXPECT_EQ(opts.callback, nullptr);
    EXPECT_EQ(opts.user, 0u);
    EXPECT_EQ(opts.volume, 1.0f) << "reset to the default";
    EXPECT_EQ(opts.loop, 1);
    EXPECT_EQ(opts.exclusive, 1);
    EXPECT_EQ(opts.flag, 1) << "copied as a flag";
    EXPECT_EQ(opts.value0, 4.5f);
    EXPECT_EQ(opts.value1, 9.0f);
    EXPECT_EQ(opts.fade.seconds, 1.25f);
    EXPECT_EQ(opts.priority, -7);
    EXPECT_EQ(opts.mixChannel, 0x1234u);
    EXPECT_STREQ(opts.typeName, "ambience");
    String path;
    ASSERT_TRUE(plain->GetFilename(path));
    EXPECT_STREQ(path.c_str(), "D:\\audiostreams\\wind.wav") << "not localised: the folder is ignored";
    // The same description with only this switch changed: the path gains a folder between the
    // stream directory and the file name.
    s.localised = 1;
    AudioStreamRes* local = Load<AudioStreamRes>(AudioAssetWriter::AudioStream(s), "STX");
    ASSERT_NE(local, nullptr);
    // The string still holds the first path. The expected text shows that the call replaces it and
    // does not append.
    ASSERT_TRUE(local->GetFilename(path));
    EXPECT_STREQ(path.c_str(), "D:\\audiostreams\\english\\wind.wav");

    // Without a header there are no options and no path.
    std::vector<uint8_t> headless = AudioAssetWriter::AudioStream(s);
    // The word at byte 8 is the asset header's offset. A 0 means that there is no header and still
    // loads, while an offset beyond the image, 0x100 in the refusal test, is turned down.
    AudioAssetWriter::StoreWord(headless, 8, 0);
    AudioStreamRes* none = Load<AudioStreamRes>(headless, "STX");
    ASSERT_NE(none, nullptr);
    EXPECT_FALSE(none->GetStreamOpts(opts));
    EXPECT_FALSE(none->GetFilename(path));
    for (AudioStreamRes* r : {plain, local, none}) EXPECT_TRUE(manager->Unload("STX", r));
}

TEST_F(AudioDataManagerTest, AConfigurationAddsItsChannelsAndWarnsOfRefusedOnes) {
    // The second "music" finds the channel this same list has just added. It is refused and
    // reported, but the load goes on and the resource is made.
    AudioConfig* config = Load<AudioConfig>(AudioAssetWriter::Config({"music", "sfx", "music"}), "AUC");
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(Warnings(), test::ReportedText("ERROR: Could not add MixChannel: music\n|"));
    float volume = 0.0f;
    // Reading the volume serves as the test for existence: it succeeds only for a channel that the
    // mixer knows under that hash.
    EXPECT_TRUE(AMixer::GetSingleton().GetChannelVolume(CommonHash("sfx"), &volume));
    asserts.reports.clear();
    // Version 4 raises the assertion and the channel list is skipped, yet the resource exists and
    // has to be unloaded like the others.
    AudioConfig* other = Load<AudioConfig>(AudioAssetWriter::Config({"voice"}, 4), "AUC");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(Messages(), test::Reported(std::vector<std::string>{"m_pAssetHeader->assetVersion == 5"}));
    EXPECT_FALSE(AMixer::GetSingleton().GetChannelVolume(CommonHash("voice"), &volume)) << "another version adds nothing";
    asserts.reports.clear();
    EXPECT_TRUE(manager->Unload("AUC", config));
    EXPECT_TRUE(manager->Unload("AUC", other));
    EXPECT_TRUE(AMixer::GetSingleton().GetChannelVolume(CommonHash("sfx"), &volume)) << "unloading removes nothing";
    // Loaded again (a level played again), it finds its channels standing:
    // no report, but for the name it gives twice.
    AudioConfig* again = Load<AudioConfig>(AudioAssetWriter::Config({"music", "sfx", "music"}), "AUC");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Warnings(), test::ReportedText("ERROR: Could not add MixChannel: music\n|"));
    EXPECT_TRUE(manager->Unload("AUC", again));
}

TEST_F(AudioDataManagerTest, AMixKeepsTheFirstEntryPerChannelAndAppliesInIdOrderPastFailures) {
    ASSERT_TRUE(Audio_AddMixChannel("music"));
    ASSERT_TRUE(Audio_AddMixChannel("sfx"));
    const uint32_t music = CommonHash("music"), sfx = CommonHash("sfx"), missing = CommonHash("nothing");
    AudioAssetWriter::MixEntry a{sfx};
    a.targetVolume = 0.25f;
    AudioAssetWriter::MixEntry dup{sfx};
    dup.targetVolume = 0.9f;
    AudioAssetWriter::MixEntry b{music};
    b.targetVolume = 0.5f;
    // Four entries give three in the map: sfx with 0.25, the unknown channel and music with 0.5.
    // The second sfx entry with 0.9 is dropped.
    AudioMix* mix = Load<AudioMix>(AudioAssetWriter::Mix({a, dup, AudioAssetWriter::MixEntry{missing}, b}), "MIX");
    ASSERT_NE(mix, nullptr);
    // A second duplicate, in another mix, so that one report per mix would already be one too many
    // below.
    AudioMix* again = Load<AudioMix>(AudioAssetWriter::Mix({b, b}), "MIX");
    ASSERT_NE(again, nullptr);
    // Reported once for the whole run, whatever the number of duplicates.
    size_t inserts = 0;
    for (const test::RecordedReport& r : reports.writes) inserts += r.text == "Could not insert MixOpts into map.\n";
    // At most one and not exactly one: the report comes once per run, so when these tests are
    // repeated in one process a later pass sees none.
    EXPECT_LE(inserts, 1u);
    ASSERT_EQ(mix->GetMap()->size(), 3u);
    std::vector<uint32_t> order;
    for (const auto& [id, opts] : *mix->GetMap()) order.push_back(id);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    EXPECT_EQ(mix->GetMap()->at(sfx)->targetVolume, 0.25f) << "the first entry wins";

    // The map runs in order of the channel hashes, so the unknown channel may come before either
    // of the others. Both volumes are checked below, which shows that a failure does not end the
    // loop.
    EXPECT_FALSE(mix->Apply()) << "one channel is unknown";
    Frame();
    float volume = 0.0f;
    ASSERT_TRUE(AMixer::GetSingleton().GetChannelVolume(sfx, &volume));
    EXPECT_FLOAT_EQ(volume, 0.25f) << "applied all the same";
    ASSERT_TRUE(AMixer::GetSingleton().GetChannelVolume(music, &volume));
    EXPECT_FLOAT_EQ(volume, 0.5f);

    AudioMix* none = Load<AudioMix>(AudioAssetWriter::Mix({}), "MIX");
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->Apply()) << "an empty mix changes nothing";
    // A mix of another version has no map at all and fails to apply. That differs from the empty
    // mix above, which applies with success because there is nothing to fail.
    AudioMix* old = Load<AudioMix>(AudioAssetWriter::Mix({b}, 4), "MIX");
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->GetMap(), nullptr);
    EXPECT_FALSE(old->Apply());
    asserts.reports.clear();
    for (AudioMix* m : {mix, again, none, old}) EXPECT_TRUE(manager->Unload("MIX", m));
    // Each mix holds a reference of its own on the allocator while it lives; after the four
    // unloads only the manager's is left.
    EXPECT_EQ(assets.refs, 1u) << "each mix dropped its reference";
}

TEST_F(AudioDataManagerTest, AModuleLoadsOnceCountsUsersAndUnloadsWithItsResource) {
    VelmModule* module = Load<VelmModule>(ModuleAsset(), "AMX");
    ASSERT_NE(module, nullptr);
    // The bank lies at byte 64 of the image, and the module must not point there but at memory of
    // its own.
    EXPECT_NE(module->GetModuleBank(), module->GetImage() + 64) << "the bank runs from its copy";
    EXPECT_TRUE(module->Unload()) << "not loaded: nothing to do";
    ASSERT_TRUE(module->Load()) << reports.Text() << Warnings() << monitor.output;
    EXPECT_TRUE(module->IsLoaded());
    EXPECT_FALSE(module->Load()) << "loaded already";
    EXPECT_EQ(module->AddRef(), 1);
    EXPECT_EQ(module->Release(), 0);
    // A release without a user raises the assertion but still counts down, so the counter now
    // stands at -1.
    EXPECT_EQ(module->Release(), -1);
    EXPECT_EQ(Messages(), test::Reported(std::vector<std::string>{"m_refCount >= 1"}));
    asserts.reports.clear();
    // From -1 the two calls lead to 0 and then 1. One user is therefore left at the unload, which
    // is what the next expected message reports; a single call would end at 0 and report nothing.
    module->AddRef();
    module->AddRef();
    // The module is still loaded and still has a user. The unload asserts the user but goes
    // through and takes the module down with its resource.
    EXPECT_TRUE(manager->Unload("AMX", module));
    EXPECT_EQ(Messages(), test::Reported(std::vector<std::string>{"!pVelmModule->GetRefCount()"}));
    asserts.reports.clear();

    // A bank the sound library refuses leaves the interface file unsubscribed.
    std::vector<uint8_t> bytes = ModuleAsset();
    bytes[64] ^= 0xFF;  // the bank's magic
    // The resource itself loads, since the bank's contents are looked at only when the module is
    // loaded.
    VelmModule* refused = Load<VelmModule>(bytes, "AMX");
    ASSERT_NE(refused, nullptr);
    EXPECT_FALSE(refused->Load());
    // The list of definitions is empty, so the failed load left nothing subscribed, and the first
    // module's definition went with it as well.
    EXPECT_EQ(Kori::System::FirstDefinition(), nullptr);
    EXPECT_TRUE(manager->Unload("AMX", refused));
}

// Each refusal names the resource and the field, yields null, keeps nothing
// and leaves what was loaded working.
TEST_F(AudioDataManagerTest, ImagesThatDoNotHoldWhatTheyDeclareAreRefused) {
    // A good asset that stays loaded through all the refusals. Its live blocks are the baseline
    // for every case, and its text is read again at the end.
    AudioScriptAsset* kept = Load<AudioScriptAsset>(AudioAssetWriter::Script("shot.emx"), "EMX");
    ASSERT_NE(kept, nullptr);
    const size_t liveBefore = assets.live.size();
    struct Case {
        const char* type;
        std::vector<uint8_t> bytes;
        size_t at;  // word to overwrite, or SIZE_MAX
        uint32_t value;
        const char* field;
    };
    AudioAssetWriter::Stream localised;
    localised.localised = 1;
    const std::vector<uint8_t> stream = AudioAssetWriter::AudioStream({});
    std::vector<uint8_t> unterminated = AudioAssetWriter::AudioStream({});
    // Cuts the image 4 characters into the file name, so it ends after "stre" and no terminator is
    // left inside it.
    unterminated.resize(AudioAssetWriter::kHeader + AudioStreamRes::HEADER_SIZE + 4);  // into "stream.wav"
    // Many values are chosen to wrap in 32 bits. A header offset of 0xFFFFFFF0 plus the 48-byte
    // header gives 0x20, which looks in range. A channel count of 0x08000000 times 32 bytes of
    // name gives 0, and so does an entry count of 0x40000000 times any entry size divisible by 4.
    // Checks that add or multiply before comparing would let these through.
    const std::vector<Case> cases = {
        {"EMX", std::vector<uint8_t>(12, 0), SIZE_MAX, 0, "reserved block"},
        {"EMX", AudioAssetWriter::Script("x"), 12, 0x7FFFFFF0, "sound name offset"},
        {"EMX", AudioAssetWriter::Script("x"), 12, 0xFFFFFF00, "sound name offset"},
        {"MSX", AudioAssetWriter::MusicProject({1}, "n", "s"), 8, 0xFFFFFFF0, "asset header offset"},
        {"MSX", AudioAssetWriter::MusicProject({1}, "n", "s"), 36, 0xFFFFFFFF, "map file size"},
        {"MSX", AudioAssetWriter::MusicProject({1}, "n", "s"), 48, 0x41414141, "music stream name"},
        {"STX", stream, 8, 0x100, "asset header offset"},
        {"STX", unterminated, SIZE_MAX, 0, "stream file name"},
        {"STX", AudioAssetWriter::AudioStream(localised), 12, 0x10000, "localisation folder offset"},
        {"GIN", AudioAssetWriter::Generic(0), SIZE_MAX, 0, "asset header offset"},
        {"AUC", AudioAssetWriter::Config({"a"}), 36, 0x08000000, "channel count"},
        {"AUC", AudioAssetWriter::Config({"a"}), 40, 0x41414141, "mix channel name"},
        {"MIX", AudioAssetWriter::Mix({}), 36, 0x40000000, "entry count"},
        {"AMX", ModuleAsset(), 36, 0xFFFFFF00, "module bank size"},
        {"AMX", std::vector<uint8_t>(27, 0), SIZE_MAX, 0, "reserved block"},
    };
    for (const Case& c : cases) {
        // The table is const, so the change is made to a copy.
        std::vector<uint8_t> bytes = c.bytes;
        if (c.at != SIZE_MAX) {
            // Overwrite a whole field of text with letters and no terminator.
            if (c.value == 0x41414141)
                std::fill(bytes.begin() + c.at, bytes.begin() + std::min(bytes.size(), c.at + 32), 'A');
            else
                AudioAssetWriter::StoreWord(bytes, c.at, c.value);
        }
        // Emptied for each case, so the text searched below can come only from this refusal and
        // not from an earlier one on the same field.
        reports.writes.clear();
        uint32_t recorded = 5;
        EXPECT_EQ(test::LoadResource(*manager, bytes, "level1/bad", c.type, -1, &recorded), nullptr) << c.field;
        EXPECT_EQ(recorded, 0u);
        EXPECT_NE(reports.Text().find(std::string(c.type) + " asset \"level1/bad\" refused: bad " + c.field),
                  std::string::npos)
            << c.type << " " << c.field << ": " << reports.Text();
        // An image block is taken before its contents can be checked, so a refusal has to give it
        // back; the count must return to that of the kept asset.
        EXPECT_EQ(assets.live.size(), liveBefore) << c.field;
    }
    // Refusals go out as written reports. None of them may raise an assertion, which is kept for
    // odd but loadable images.
    EXPECT_TRUE(asserts.reports.empty()) << Warnings();
    EXPECT_STREQ(kept->GetData(), "shot.emx");
    // A stream shorter than the size it declares gives nothing either.
    EXPECT_EQ(test::LoadResource(*manager, AudioAssetWriter::Script("x"), "short", "EMX", 4096), nullptr);
    EXPECT_EQ(assets.live.size(), liveBefore);
    EXPECT_TRUE(manager->Unload("EMX", kept));
}

}  // namespace
