// Sound objects over a loaded movie's exports, on the whole player.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumo/lumoclassforms.h"
#include "lumo/lumointerpreter.h"
#include "lumo/lumonativefunction.h"
#include "lumo/lumoplayer.h"
#include "lumo/lumostring.h"
#include "lumo/lumoplayerstage.h"
#include "tests/support/lumo_host.h"
#include "tools/lumoasm/movieimagebuilder.h"

namespace {

// One entry for each start that reaches the game: the sound's handle in decimal, a space and the
// export name.
std::vector<std::string> gStarted;
// Both arguments arrive as plain integers. The second is the address of the name, whose text is
// copied here, so no pointer is kept after the call.
void RecordStart(uintptr_t sound, uintptr_t name) {
    gStarted.push_back(std::to_string(sound) + " " + reinterpret_cast<const char*>(name));
}

class LumoSoundTest : public ::testing::Test {
protected:
    LumoSoundTest() {
        gStarted.clear();
        lumoasm::MovieImageBuilder b(320, 240, 33, 7);
        const int32_t clip = b.Sprite({{}});
        click = b.Sound();
        beep = b.Sound();
        const int32_t twin = b.Sound();
        // Two sounds and a sprite are exported, so a lookup can fail in two ways: no such name, or
        // a name that is not a sound.
        b.Export("click", click).Export("Panel", clip).Export("beep", beep);
        // The first name that matches decides, though a sound follows it.
        b.Export("dup", clip).Export("DUP", twin);
        host.Serve("stage", b.Finish());
        LumoLoadMovie("stage", "_level0");
        LumoUpdate(0);
        gLumoFuncs.pfnStartSound = RecordStart;
        sound = new LumoSound(LumoGetLevel(0));
        // The methods are called directly, with no script variable holding the object, so the
        // fixture keeps its own reference until the destructor.
        sound->AddRef();
    }
    // The object goes first, then the method values shared by the class. host is a member and so
    // is destroyed only after this body has run.
    ~LumoSoundTest() override {
        sound->Release();
        LumoSound::ReleaseStatics();
    }

    // Calls the method as the interpreter would, with the argument on top of the stack and the
    // count beside it. The method leaves the argument there, so the caller pops it.
    void Attach(const char* name) {
        gLumoActionInterpreter.Push(LumoNewString(name));
        LumoSound::AttachSound(sound, 1);
        gLumoActionInterpreter.Pop();
    }
    void Start() { LumoSound::Start(sound, 0); }
    // What the host's LoadSound answered for a character of the first file.
    static std::string Handle(int32_t character) { return std::to_string(1000 + character); }

    test::LumoHost host;
    LumoSound* sound = nullptr;
    int32_t click = 0, beep = 0;
};

TEST_F(LumoSoundTest, AttachSoundFindsAnExportedSoundWithoutRegardToCaseAndStartPlaysTheLastChosen) {
    ASSERT_NE(sound->mpMovieData, nullptr);
    // Adds no entry: three starts are made in this test, and two are expected in the list.
    Start();  // nothing chosen yet
    // The name handed to the game is spelt as in the export, click, and not as the script asked
    // for it.
    Attach("Click");
    Start();
    Attach("BEEP");
    Start();
    EXPECT_EQ(gStarted, (std::vector<std::string>{Handle(click) + " click", Handle(beep) + " beep"}));
    EXPECT_TRUE(host.asserts.empty());
}

TEST_F(LumoSoundTest, ANonSoundOrMissingExportOrNoArgumentLeavesTheChoice) {
    Attach("click");
    // panel matches the sprite exported as Panel, dup stops at a sprite, and nothing matches no
    // export. After each of them click is still the chosen sound.
    for (const char* name : {"panel", "dup", "nothing"}) Attach(name);
    gLumoActionInterpreter.Push(LumoNewString("beep"));
    LumoSound::AttachSound(sound, 0);  // the value below is not its argument
    gLumoActionInterpreter.Pop();
    Start();
    EXPECT_EQ(gStarted, std::vector<std::string>{Handle(click) + " click"});

    // Methods taken to another object do nothing.
    LumoObject* plain = new LumoObject();
    plain->AddRef();
    LumoSound::Start(plain, 0);
    plain->Release();
    EXPECT_EQ(gStarted.size(), 1u);
}

TEST_F(LumoSoundTest, OnceItsMovieIsGoneASoundPlaysAndFindsNothing) {
    Attach("click");
    LumoLoadMovie("", "_level0");
    LumoUnloadFile("stage");
    LumoUpdate(0);
    // Without this the test would prove nothing: it makes sure the movie data has really been
    // freed before the sound object is used again.
    ASSERT_FALSE(host.CallsOf("FreeAnimation").empty());
    // click was chosen while the movie was there, so this start must notice that the movie has
    // gone and not rely on the earlier choice.
    Start();
    Attach("beep");
    EXPECT_TRUE(gStarted.empty());
}

TEST_F(LumoSoundTest, AClipThatIsNotSpriteBasedGivesNoMovie) {
    // A null clip leaves the object without movie data. Attaching then has no exports to search,
    // and starting has nothing to play.
    LumoSound* none = new LumoSound(nullptr);
    none->AddRef();
    EXPECT_EQ(none->mpMovieData, nullptr);
    gLumoActionInterpreter.Push(LumoNewString("click"));
    LumoSound::AttachSound(none, 1);
    gLumoActionInterpreter.Pop();
    LumoSound::Start(none, 0);
    none->Release();
    EXPECT_TRUE(gStarted.empty());
}

TEST_F(LumoSoundTest, MethodValuesAreSharedUntilReleased) {
    // One value is kept per id: the first call makes it, and a later call with the same id returns
    // the same pointer.
    LumoValue* attach = LumoSound::CachedMethod(LumoSound::kAttachSound, LumoSound::AttachSound);
    EXPECT_EQ(LumoSound::CachedMethod(LumoSound::kAttachSound, LumoSound::AttachSound), attach);
    EXPECT_NE(LumoSound::CachedMethod(LumoSound::kStart, LumoSound::Start), attach);
    // The ids run from 1 to kMemberEnd - 1, so the end marker itself is refused with a report and
    // null.
    EXPECT_EQ(LumoSound::CachedMethod(LumoSound::kMemberEnd, LumoSound::Start), nullptr);
    EXPECT_EQ(host.AssertTexts(), test::Reported({"id > 0 && id < kMemberEnd"}));
    host.ClearRecords();
}

}  // namespace

namespace {

TEST_F(LumoSoundTest, MembersMatchExactlyAndTheirValuesOutliveAnObject) {
    const auto member = [](LumoSound* s, const char* name) {
        const ZuString key(name);
        return s->GetNativeMember(s, &key);
    };
    // Unlike export names, member names must match in case and over their full length: START
    // fails, and so do the shorter st and the longer attachSoundX.
    for (const char* name : {"play", "attachsound", "START", "st", "attachSoundX", "getVolume"})
        EXPECT_EQ(member(sound, name), nullptr) << name;
    LumoValue* attach = member(sound, "attachSound");
    LumoValue* stop = member(sound, "stop");
    ASSERT_TRUE(attach && stop && member(sound, "start"));

    LumoSound* other = new LumoSound(LumoGetLevel(0));
    other->AddRef();
    EXPECT_EQ(member(other, "attachSound"), attach);
    // Releasing one object must not take the shared value with it, since the first object still
    // hands it out.
    other->Release();
    EXPECT_EQ(member(sound, "attachSound"), attach);
    // Three lookups through two objects leave a single root, so asking for a method adds no hold
    // that somebody would have to give back.
    EXPECT_EQ(attach->getGCRoot(), 1);

    // stop has nothing to ask of the game.
    Attach("click");
    EXPECT_TRUE(static_cast<LumoNativeFunction*>(stop)->Call(sound, 0)->isUndefined());
    // stop neither reached the game nor dropped the choice: this start is the only entry, and it
    // still finds click.
    Start();
    EXPECT_EQ(gStarted.size(), 1u);
}

}  // namespace
