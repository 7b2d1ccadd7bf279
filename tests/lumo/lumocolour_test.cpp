/*
 * Drives colour objects the way a script does, looking up a method by name and calling it through
 * the interpreter, then compares the described result with the transform stored in the clip. In
 * the clip's array, m[0] is the alpha multiplier, m[1] to m[3] multiply red, green and blue, and
 * m[5] to m[7] are added to them. Several colour objects may target one clip, so what one writes
 * another can read back. The player collects assertion texts until they are cleared, so a test
 * that expects reports clears them before its next check.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumo/cih.h"
#include "lumo/lumoclassforms.h"
#include "tests/lumo/lumobuiltins.h"

namespace {


class LumoColourTest : public test::LumoBuiltinsTest {
protected:
    LumoColourTest() { clip = stage.MakeClip("clip", stage.GetLevel(0)); }
    // The colour objects go first and the statics they share last. This body runs before the base
    // destructor, so the stage and player still exist while the objects let go of the clip.
    ~LumoColourTest() override {
        for (LumoScriptColour* colour : made) {
            colour->DestroyGCPointers();
            colour->Release();
        }
        LumoScriptColour::ReleaseStatics();
    }
    // Gives a new object on each call, even for the same target, and keeps one reference to it
    // until the fixture is destroyed.
    LumoScriptColour* Colour(LumoValue* target) {
        LumoScriptColour* colour = new LumoScriptColour(target);
        colour->AddRef();
        made.push_back(colour);
        return colour;
    }
    static LumoObject* Transform(std::vector<std::pair<const char*, int32_t>> members) {
        LumoObject* object = new LumoObject();
        for (const auto& [name, value] : members) {
            const ZuString key(name);
            object->SetMember(&key, I(value));
        }
        return object;
    }
    static std::string Member(LumoValue* object, const char* name) {
        const ZuString key(name);
        return Describe(static_cast<LumoObject*>(object)->GetOwnMember(&key));
    }
    // The eight terms of the clip's colour transform, as getTransform reads them.
    std::string Terms() {
        // A fresh colour object does the reading, so the terms seen here must come from the clip
        // and not from the object that wrote them. The clip has to be defined, since getTransform
        // otherwise gives undefined and there is no object to take members from.
        LumoScriptColour* colour = Colour(clip);
        const ZuString name("getTransform");
        LumoValue* function = colour->GetNativeMember(colour, &name);
        gLumoActionInterpreter.CallFunction(colour, function, 0);
        LumoValue* result = gLumoActionInterpreter.stack.Top();
        std::string text;
        // A member is described as "Integer:100", and cutting the 8 characters of "Integer:"
        // leaves "100". The members are read before the pop, while the result is still on the
        // stack.
        for (const char* term : {"ra", "ga", "ba", "aa", "rb", "gb", "bb", "ab"})
            text += std::string(term) + "=" + Member(result, term).substr(8) + " ";
        gLumoActionInterpreter.Pop();
        return text;
    }

    LumoCIH* clip;
    std::vector<LumoScriptColour*> made;
};

TEST_F(LumoColourTest, SetRGBSetsTheAddTermsThroughTheColourPropertiesAndClearsTheMultipliers) {
    LumoScriptColour* colour = Colour(clip);
    clip->mColour.m[0] = 0.5f;  // alpha multiplier: untouched
    EXPECT_EQ(Call(colour, "setRGB", {I(0x336699)}), "undefined");
    // 0x336699 splits into 0x33 = 51, 0x66 = 102 and 0x99 = 153, and each byte is stored as a
    // fraction of 255.
    EXPECT_FLOAT_EQ(clip->mColour.m[5], 51.0f / 255.0f);
    EXPECT_FLOAT_EQ(clip->mColour.m[6], 102.0f / 255.0f);
    EXPECT_FLOAT_EQ(clip->mColour.m[7], 153.0f / 255.0f);
    EXPECT_EQ(clip->mColour.m[1] + clip->mColour.m[2] + clip->mColour.m[3], 0.0f);
    EXPECT_EQ(clip->mColour.m[0], 0.5f);
    EXPECT_TRUE(clip->GetChangedByScript());
    EXPECT_EQ(Call(colour, "getRGB"), "Integer:" + std::to_string(0x336699));

    // A float is converted to an integer first; no argument sets nothing.
    EXPECT_EQ(Call(colour, "setRGB", {LumoNewFloat(1.9f)}), "undefined");
    EXPECT_EQ(Call(colour, "getRGB"), "Integer:1");
    EXPECT_EQ(Call(colour, "setRGB"), "undefined");
    EXPECT_EQ(Call(colour, "getRGB"), "Integer:1");
}

TEST_F(LumoColourTest, TransformsReadScaledAndTruncatedAndAreWrittenByTheObjectsOwnMembers) {
    // An untouched clip has multipliers of 1.0, which read as 100, and add terms of 0.
    EXPECT_EQ(Terms(), "ra=100 ga=100 ba=100 aa=100 rb=0 gb=0 bb=0 ab=0 ");
    LumoScriptColour* colour = Colour(clip);
    EXPECT_EQ(Call(colour, "getTransform", {I(1)}), "undefined");

    EXPECT_EQ(Call(colour, "setRGB", {I(0x010203)}), "undefined");
    // Multipliers are given in percent and add terms in 255ths, so aa 50 becomes 0.5 and rb 255
    // becomes 1.0. The unknown name zz is ignored, and terms that are not named keep their values.
    EXPECT_EQ(Call(colour, "setTransform", {Transform({{"rb", 255}, {"aa", 50}, {"zz", 9}})}), "undefined");
    EXPECT_EQ(clip->mColour.m[5], 1.0f);
    EXPECT_EQ(clip->mColour.m[0], 0.5f);
    // The colour properties stay as setRGB left them.
    EXPECT_EQ(Call(colour, "getRGB"), "Integer:" + std::to_string(0x010203));
    // The three zero multipliers and gb=2, bb=3 are left over from setRGB(0x010203), while rb has
    // replaced the red 1.
    EXPECT_EQ(Terms(), "ra=0 ga=0 ba=0 aa=50 rb=255 gb=2 bb=3 ab=0 ");

    // 1/3 of 100 reads back truncated.
    EXPECT_EQ(Call(colour, "setTransform", {Transform({{"ga", 33}})}), "undefined");
    EXPECT_EQ(Terms(), "ra=0 ga=33 ba=0 aa=50 rb=255 gb=2 bb=3 ab=0 ");

    // Anything but a plain object changes nothing.
    const std::string before = Terms();
    EXPECT_EQ(Call(colour, "setTransform", {A({I(1)})}), "undefined");
    EXPECT_EQ(Call(colour, "setTransform", {I(7)}), "undefined");
    EXPECT_EQ(Terms(), before);
}

TEST_F(LumoColourTest, MembersAreFoundWithoutRegardToCaseAndShared) {
    LumoScriptColour* a = Colour(clip);
    LumoScriptColour* b = Colour(clip);
    const ZuString upper("SETRGB"), lower("setrgb"), other("getAlpha");
    LumoValue* method = a->GetNativeMember(a, &upper);
    ASSERT_NE(method, nullptr);
    // Comparing pointers shows that both spellings, on two different objects, lead to one shared
    // function value.
    EXPECT_EQ(b->GetNativeMember(b, &lower), method);
    EXPECT_EQ(a->GetNativeMember(a, &other), nullptr);
    EXPECT_EQ(player.Printed(), "");
}

TEST_F(LumoColourTest, WithoutAnInstanceNothingIsTouched) {
    LumoCIH* shape = stage.MakeClip("shape", stage.GetLevel(0), 2, LumoVFT_CharShapeInst);
    LumoCIH* text = stage.MakeClip("text", stage.GetLevel(0), 3, LumoVFT_CharTextInst);
    // A text instance is accepted as a target, while a shape instance and a plain number leave the
    // object without a handle.
    EXPECT_EQ(Colour(text)->GetCIH(), text);
    EXPECT_EQ(Colour(I(5))->GetCIH(), nullptr);
    LumoScriptColour* none = Colour(shape);
    EXPECT_EQ(none->GetCIH(), nullptr);
    EXPECT_EQ(Call(none, "setRGB", {I(0xFFFFFF)}), "undefined");
    EXPECT_EQ(Call(none, "getRGB"), "undefined");
    EXPECT_EQ(Call(none, "getTransform"), "undefined");
    EXPECT_EQ(Call(none, "setTransform", {Transform({{"ra", 0}})}), "undefined");
    // The list covers everything since the test began: three constructions and four calls produce
    // these two reports between them.
    EXPECT_EQ(player.AssertTexts(), test::Reported({"pSpr", "pSpr"}));
    player.ClearRecords();

    EXPECT_EQ(Colour(nullptr)->GetCIH(), nullptr);
    EXPECT_EQ(player.AssertTexts(), test::Reported({"pMovie != NULL"}));
    player.ClearRecords();

    // A method taken to another object reports and touches nothing.
    LumoScriptColour* colour = Colour(clip);
    const ZuString name("setRGB");
    LumoValue* setRGB = colour->GetNativeMember(colour, &name);
    LumoObject* plain = new LumoObject();
    plain->AddRef();
    // The argument is pushed before the call and its count passed along. The call replaces it with
    // one result, so a single pop balances the stack.
    gLumoActionInterpreter.Push(I(0xFFFFFF));
    gLumoActionInterpreter.CallFunction(plain, setRGB, 1);
    gLumoActionInterpreter.Pop();
    EXPECT_EQ(player.AssertTexts(), test::Reported({"isScriptColour()"}));
    player.ClearRecords();
    plain->Release();
    // Had setRGB reached the clip, this multiplier would have been cleared to 0.
    EXPECT_EQ(clip->mColour.m[1], 1.0f);
}

TEST_F(LumoColourTest, ARemovedInstanceHasNoTransformButStillItsColour) {
    LumoScriptColour* colour = Colour(clip);
    EXPECT_EQ(Call(colour, "setRGB", {I(0x0000FF)}), "undefined");
    clip->setIsDefined(false);
    EXPECT_EQ(Call(colour, "getTransform"), "undefined");
    // getRGB answers from the colour properties and so outlives the instance, whereas getTransform
    // needs a defined clip.
    EXPECT_EQ(Call(colour, "getRGB"), "Integer:255");
    clip->setIsDefined(true);
}

}  // namespace
