/*
 * Plays sounds and streams through the module's callbacks and stream command into a handler that
 * logs each call as text, then compares the log with what should arrive. The handler is set on the
 * module, and the callbacks and the command find it there. A sound handle lives from its load to
 * its free and is started in between.
 */
#include "lumo_layer/lumoauxsound.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumo_layer/lumoauxcallbacks.h"
#include "lumo_layer/lumomanager.h"
#include "tests/lumo_layer/lumomodulefixture.h"

namespace {

class RecordingSound : public LumoSoundInterface {
public:
    bool PlaySound(const char* sound) override {
        calls.push_back(std::string("sound ") + sound);
        return true;
    }
    uint32_t PlayStream(const char* path, uint8_t flag, float value) override {
        calls.push_back(std::string("stream ") + path + " " + std::to_string(flag) + " " + std::to_string(value));
        return 1;
    }
    std::vector<std::string> calls;
};

class LumoAuxSoundTest : public test::LumoModuleTest {
protected:
    RecordingSound sound;
};

TEST_F(LumoAuxSoundTest, HandlesAreIdsWithTheGameExtension) {
    module->SetSoundHandler(&sound);
    // The handle is the address of the stored name, so it reads as a C string. An extension is
    // replaced, a missing one is added and folders stay.
    const struct {
        const char* id;
        const char* handle;
    } cases[] = {{"click.wav", "click.emx"}, {"click", "click.emx"}, {"ui\\menu\\beep.aif", "ui\\menu\\beep.emx"}};
    for (const auto& c : cases) {
        const uintptr_t handle = LUMOCallback_LoadSound(1, 2, c.id);
        ASSERT_NE(handle, 0u);
        EXPECT_STREQ(reinterpret_cast<const char*>(handle), c.handle);
        LUMOCallback_StartSound(handle, 0);
        LUMOCallback_FreeSound(handle);
    }
    EXPECT_EQ(sound.calls,
              (std::vector<std::string>{"sound click.emx", "sound click.emx", "sound ui\\menu\\beep.emx"}));
    // Alignment 4 asked of the UI allocator; freed with size 0.
    EXPECT_EQ(allocator.chains[0], (std::vector<std::pair<uint32_t, uintptr_t>>{{Zu::Allocator::ALLOC_PARAM_ALIGNMENT, 4}}));
    EXPECT_EQ(allocator.freeSizes, (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_TRUE(allocator.live == started);

    // A null id gives a null handle, which plays nothing.
    EXPECT_EQ(LUMOCallback_LoadSound(1, 2, nullptr), 0u);
    LUMOCallback_StartSound(0, 0);
    EXPECT_EQ(sound.calls.size(), 3u);
}

TEST_F(LumoAuxSoundTest, StreamsStartFromTheAudioStreamsFolder) {
    module->SetSoundHandler(&sound);
    // The last three texts have two words, four words and a 32-character name. They return 0 like
    // the good ones, so only the log shows that they were dropped.
    const std::string longName = std::string(32, 'n') + " true 1";
    const char* texts[] = {"intro.aif true 0.5", "intro.mp2 TRUE 1", "intro false 0.25", "intro.aif true",
                           "a b c d", longName.c_str()};
    for (const char* text : texts) EXPECT_EQ(LUMOCommand_StartSoundStream(text), 0u);
    // An .aif or missing extension becomes .exa, while .mp2 stays. The flag is 1 for true but 0
    // for TRUE.
    EXPECT_EQ(sound.calls, (std::vector<std::string>{"stream D:\\audiostreams\\intro.exa 1 0.500000",
                                                     "stream D:\\audiostreams\\intro.mp2 0 1.000000",
                                                     "stream D:\\audiostreams\\intro.exa 0 0.250000"}));
}

TEST_F(LumoAuxSoundTest, NothingPlaysWithoutASoundHandler) {
    const uintptr_t handle = LUMOCallback_LoadSound(1, 2, "click.wav");
    LUMOCallback_StartSound(handle, 0);
    LUMOCommand_StartSoundStream("intro.aif true 0.5");
    LUMOCallback_FreeSound(handle);
    // The empty report list matters as much as the empty log: a missing handler is an accepted
    // state, not a failed check.
    EXPECT_TRUE(sound.calls.empty());
    EXPECT_TRUE(asserts.reports.empty());
}

}  // namespace
