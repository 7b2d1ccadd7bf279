// Movie-clip properties, handler names and methods, on the whole player.
#include "lumo/lumoclip.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumo/lumo_stage.h"
#include "lumo/lumodisplaylist.h"
#include "lumo/lumoextobject.h"
#include "lumo/lumoglobals.h"
#include "lumo/lumomovie.h"
#include "lumo/lumointerpreter.h"
#include "lumo/lumonativefunction.h"
#include "lumo/lumonativehash.h"
#include "lumo/lumoplayer.h"
#include "lumo/lumostring.h"
#include "lumo/lumovaluepools.h"
#include "tests/lumo/lumobuiltins.h"
#include "tests/support/lumo_host.h"
#include "tools/lumoasm/movieimagebuilder.h"

namespace {

using lumoasm::MovieControl;

// Puts a small movie on level 0 for the tests to work on. One sprite holding a 100 by 50 text
// field is placed twice, as "box" at depth 3 and "other" at depth 4, so widths, depths and edges
// in the tests can be worked out from these numbers.
class LumoClipTest : public ::testing::Test {
protected:
    LumoClipTest() {
        lumoasm::MovieImageBuilder b(320, 240, 33, 7);
        b.Font("Sans", {});
        lumoasm::MovieTextLayout layout;
        layout.rect[2] = 100.0f;
        layout.rect[3] = 50.0f;
        const int32_t field = b.EditText("hello", "", layout);
        const int32_t box = b.Sprite({{MovieControl::Place(1, field, "label")}});
        MovieControl right = MovieControl::Place(4, box, "other");
        right.matrix[4] = 100.0f;  // its left edge on the box's right one
        // The flag marks the matrix as present in the placement, so it has to go with the value
        // set above.
        right.flags |= LumoMovieFormat::PlaceObject2::kHasMatrix;
        b.MainFrames({{MovieControl::Place(3, box, "box"), right}});
        b.Export("Panel", box);
        host.ShowOnLevel0("stage", b.Finish());
    }
    // A destructor body runs before the members are destroyed, so the shared method values are
    // released while `host` still exists.
    ~LumoClipTest() override { ReleaseMethodValues(); }

    // Looks in the parent's property table and gives null for a null parent, a missing table, an
    // unknown name or a value that is not a clip. That allows nested calls such as
    // Child(Child(level, "extra"), "label").
    static LumoCIH* Child(LumoCIH* parent, const char* name) {
        const ZuString key(name);
        LumoNativeHash* table = parent ? parent->GetPropertyTable() : nullptr;
        LumoValue* value = table ? table->Lookup(&key) : nullptr;
        return value && value->isCIH(true) ? static_cast<LumoCIH*>(value) : nullptr;
    }
    static LumoCIH* Level() { return LumoGetLevel(0); }
    static LumoCIH* Box() { return Child(Level(), "box"); }
    // Asks for a built-in member. Null means that the name is not one, and says nothing about
    // ordinary members.
    static LumoValue* Get(LumoCIH* clip, const char* name) {
        const ZuString key(name);
        return GetCharacterMember(clip, &key);
    }
    static float Number(LumoCIH* clip, const char* name) {
        LumoValue* value = Get(clip, name);
        // The odd fallback makes a missing member fail the comparison with a visible number and
        // avoids a null access. No test may expect this value.
        return value ? value->ToFloat() : -12345.0f;
    }
    // The result tells whether the name was handled as a built-in, not whether the value changed:
    // a negative width returns true and is ignored.
    static bool Set(LumoCIH* clip, const char* name, LumoValue* value) {
        const ZuString key(name);
        return SetCharacterMember(clip, &key, value);
    }
    // Calls the method with the arguments (the first on top of the stack).
    static LumoValue* Call(LumoCIH* clip, const char* method, std::vector<LumoValue*> args = {}) {
        LumoValue* function = Get(clip, method);
        // ASSERT_NE cannot be used in a function that returns a value, so the failure is recorded
        // and the next line leaves before anything is pushed.
        EXPECT_NE(function, nullptr) << method;
        if (!function) return nullptr;
        for (auto it = args.rbegin(); it != args.rend(); ++it) gLumoActionInterpreter.Push(*it);
        LumoValue* result =
            static_cast<LumoNativeFunction*>(function)->Call(clip, static_cast<int32_t>(args.size()));
        // The call leaves its arguments on the stack. Without these pops they would stay there and
        // lie under the arguments of the next call.
        for (size_t i = 0; i < args.size(); ++i) gLumoActionInterpreter.Pop();
        return result;
    }
    static LumoValue* Int(int32_t v) { return LumoNewInteger(v); }
    static LumoValue* Str(const char* v) { return LumoNewString(v); }

    test::LumoHost host;
};

TEST_F(LumoClipTest, BuiltInNamesMatchExactlyAndMethodValuesAreShared) {
    LumoCIH* box = Box();
    ASSERT_NE(box, nullptr);
    // The list mixes names in the wrong letter case with names that are no built-in clip member,
    // and all of them must give null.
    for (const char* name : {"_X", "_Rotation", "getURL", "extern", "_quality", "onEnterFrame", "gotoandplay", "x"})
        EXPECT_EQ(Get(box, name), nullptr) << name;
    EXPECT_FLOAT_EQ(Number(box, "_x"), 0.0f);
    EXPECT_FLOAT_EQ(Number(Child(Level(), "other"), "_x"), 100.0f);
    // A global function read through a clip is the very object in the global table, not a new one
    // for the clip.
    EXPECT_EQ(Get(box, "setInterval"), gpGlobalFunctions[LumoGlobal_setInterval]);
    EXPECT_EQ(Get(box, "Boolean"), gpGlobalFunctions[LumoGlobal_Boolean]);

    LumoValue* play = Get(box, "play");
    EXPECT_EQ(Get(Child(Level(), "other"), "play"), play);
    EXPECT_NE(Get(box, "stop"), play);
    EXPECT_EQ(play->getGCRoot(), 1);
    // After this `play` must not be used any more. The next lookup has to provide the method value
    // again.
    ReleaseMethodValues();
    EXPECT_NE(Get(box, "play"), nullptr);

    // A misspelt property is stored as an ordinary member: not handled.
    EXPECT_FALSE(Set(box, "_X", Int(5)));
    // Assigning undefined to a real property is declined too, and the position stays at 0.
    EXPECT_FALSE(Set(box, "_x", gpUndefinedValue));
    EXPECT_FLOAT_EQ(Number(box, "_x"), 0.0f);
    EXPECT_TRUE(host.asserts.empty());
}

TEST_F(LumoClipTest, PathsNamesAndFramesReadBack) {
    LumoCIH* box = Box();
    ZuString text;
    Get(box, "_target")->ToText(&text);
    EXPECT_STREQ(text.c_str(), "/box");
    Get(box, "_url")->ToText(&text);
    EXPECT_STREQ(text.c_str(), "_level0.box");
    Get(box, "_name")->ToText(&text);
    EXPECT_STREQ(text.c_str(), "box");
    // Frames count from 1, so a one-frame sprite reads 1 for both the current frame and the total.
    EXPECT_FLOAT_EQ(Number(box, "_currentframe"), 1.0f);
    EXPECT_FLOAT_EQ(Number(box, "_totalframes"), 1.0f);
    EXPECT_FLOAT_EQ(Number(box, "_alpha"), 100.0f);
    EXPECT_FLOAT_EQ(Number(box, "_visible"), 1.0f);
    EXPECT_FLOAT_EQ(Number(box, "_width"), 100.0f);
    EXPECT_FLOAT_EQ(Number(box, "_height"), 50.0f);
}

TEST_F(LumoClipTest, WidthAndRotationAssignments) {
    LumoCIH* box = Box();
    // Assigning a width changes the scale: 50 on a clip 100 wide gives 50 percent. In the same way
    // a height of 100 on the 50 high clip gives 200 percent below.
    EXPECT_TRUE(Set(box, "_width", Int(50)));
    EXPECT_FLOAT_EQ(Number(box, "_xscale"), 50.0f);
    EXPECT_TRUE(Set(box, "_width", Int(-3)));  // ignored
    EXPECT_FLOAT_EQ(Number(box, "_xscale"), 50.0f);
    // A width of zero is accepted, but the scale stays above zero.
    EXPECT_TRUE(Set(box, "_width", Int(0)));
    EXPECT_FLOAT_EQ(Number(box, "_xscale"), 1.1322573f);
    EXPECT_TRUE(Set(box, "_height", Int(100)));
    EXPECT_FLOAT_EQ(Number(box, "_yscale"), 200.0f);

    // Angles above 180 lose a full turn, so 540 becomes 180 and 200 becomes -160, while -200 is
    // kept as given.
    const struct {
        float given, stored;
    } rotations[] = {{540.0f, 180.0f}, {200.0f, -160.0f}, {-200.0f, -200.0f}, {90.0f, 90.0f}};
    for (const auto& r : rotations) {
        EXPECT_TRUE(Set(box, "_rotation", LumoNewFloat(r.given)));
        EXPECT_FLOAT_EQ(Number(box, "_rotation"), r.stored) << r.given;
    }
}

TEST_F(LumoClipTest, HandlerNamesMarkTheTableAndTheInputSet) {
    LumoCIH* box = Box();
    LumoValue* handler = Get(box, "play");  // any defined value serves
    EXPECT_TRUE(Set(box, "onEnterFrame", handler));
    EXPECT_TRUE(box->HasClipEventListener(LumoCIH::kEventEnterFrame));
    // A frame handler marks the clip's event table but does not enter the clip for input; the key
    // handler below does.
    EXPECT_FALSE(gpPool->inputSet.Contains(box));
    EXPECT_TRUE(Set(box, "onKeyDown", handler));
    EXPECT_TRUE(gpPool->inputSet.Contains(box));
    // Assigning undefined removes a handler, and it must also undo the registration that the
    // handler caused.
    EXPECT_TRUE(Set(box, "onKeyDown", gpUndefinedValue));
    EXPECT_FALSE(gpPool->inputSet.Contains(box));
    EXPECT_TRUE(Set(box, "onEnterFrame", gpUndefinedValue));
    EXPECT_FALSE(box->HasClipEventListener(LumoCIH::kEventEnterFrame));
    // Not handled here: focus handlers, and frame handlers on a text field.
    EXPECT_FALSE(Set(box, "onSetFocus", handler));
    EXPECT_FALSE(Set(Child(box, "label"), "onEnterFrame", handler));
    EXPECT_TRUE(Set(Child(box, "label"), "onPress", handler));
    // "this" in another case is no property: reported, not handled.
    EXPECT_FALSE(Set(box, "THIS", handler));
    EXPECT_EQ(host.AssertTexts(), test::Reported({"NOT_REACHED"}));
}

TEST_F(LumoClipTest, ScriptDepthsAreOffsetAndCheckedAndSwapDepthsTakesRawDepths) {
    LumoCIH* level = Level();
    // Scripts see the stored depth less 16384, so a clip that the timeline placed at 3 reports
    // -16381.
    EXPECT_EQ(Call(Box(), "getDepth")->ToNumber(), 3 - 16384);
    // The movie exports "Panel", so this also shows that export names match in any letter case.
    // Script depth 5 is stored as 5 + 16384 = 16389.
    LumoValue* attached = Call(level, "attachMovie", {Str("panel"), Str("extra"), Int(5)});
    ASSERT_TRUE(attached && attached->isCIH());
    auto* extra = static_cast<LumoCIH*>(attached);
    EXPECT_EQ(extra->GetDepth(), 16389);
    EXPECT_EQ(Child(level, "extra"), extra);
    EXPECT_EQ(Call(extra, "getDepth")->ToNumber(), 5);
    EXPECT_EQ(Get(Child(extra, "label"), "text") != nullptr, true);  // its first frame ran

    // Here the number is taken as the stored depth without the offset: 6 stays 6 and does not
    // become 16390.
    Call(extra, "swapDepths", {Int(6)});
    EXPECT_EQ(extra->GetDepth(), 6);
    // A name or a clip makes the two trade places: extra goes from 6 to 3 and box from 3 to 6. The
    // call with the clip itself then swaps them back.
    Call(extra, "swapDepths", {Str("box")});
    EXPECT_EQ(extra->GetDepth(), 3);
    EXPECT_EQ(Box()->GetDepth(), 6);
    Call(extra, "swapDepths", {Box()});
    EXPECT_EQ(extra->GetDepth(), 6);

    // Depths whose stored form leaves the depth field are refused.
    EXPECT_EQ(host.AssertTexts(), std::vector<std::string>{});
    // With the offset these come to -1, 65536 and 1064960, so the first two lie just outside the
    // range 0 to 65535.
    for (int32_t depth : {-16385, 49152, 1 << 20})
        EXPECT_TRUE(Call(level, "attachMovie", {Str("panel"), Str("far"), Int(depth)})->isUndefined()) << depth;
    // A raw depth of 70000 is past the same range. Together with the three attachments above it
    // accounts for the four reports.
    Call(extra, "swapDepths", {Int(70000)});
    EXPECT_EQ(extra->GetDepth(), 6);
    EXPECT_EQ(Child(level, "far"), nullptr);
    EXPECT_EQ(host.asserts.size(), test::Reported(4));
    host.ClearRecords();

    EXPECT_TRUE(Call(level, "attachMovie", {Str("nothing"), Str("x"), Int(1)})->isUndefined());
    EXPECT_NE(host.Printed().find("Trying to attachMovie: 'nothing' could not be found.\n"), std::string::npos);
    // Too few arguments: nothing.
    EXPECT_TRUE(Call(level, "attachMovie", {Str("panel"), Str("y")})->isUndefined());
    EXPECT_EQ(Child(level, "y"), nullptr);
}

TEST_F(LumoClipTest, ScriptMadeClipsShareTheirRecordWithDuplicates) {
    LumoCIH* level = Level();
    Call(level, "createEmptyMovieClip", {Str("empty"), Int(10)});
    LumoCIH* empty = Child(level, "empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetDepth(), 16394);
    // The copy gets its own depth and name but points to the same character record, whose count
    // rises to 2.
    Call(empty, "duplicateMovieClip", {Str("twin"), Int(11)});
    LumoCIH* twin = Child(level, "twin");
    ASSERT_NE(twin, nullptr);
    const LumoCharDef* record = LumoGetCharacterInst(empty)->pCharacter;
    EXPECT_EQ(LumoGetCharacterInst(twin)->pCharacter, record);
    EXPECT_EQ(record->nRunTimeRefs, 2u);
    EXPECT_EQ(LumoGetSpriteData(twin)->bOwnsCharacter, 1);
    LumoUpdate(33);  // a clip without frames advances without reading a timeline

    // After the name come depth, x, y, width and height, which is why _x reads 7 and _height 20
    // below.
    Call(level, "createTextField", {Str("field"), Int(12), Int(7), Int(8), Int(90), Int(20)});
    LumoCIH* field = Child(level, "field");
    ASSERT_TRUE(field && field->isTextInst());
    // The duplicate is checked through its own text instance, where the width of 90 and the font
    // must have been carried over.
    Call(field, "duplicateMovieClip", {Str("field2"), Int(13)});
    auto* text = static_cast<LumoTextInst*>(LumoGetCharacterInst(Child(level, "field2")));
    EXPECT_FLOAT_EQ(text->rect.right, 90.0f);
    EXPECT_EQ(text->nFontIndex, 1);
    EXPECT_FLOAT_EQ(Number(field, "_x"), 7.0f);
    EXPECT_FLOAT_EQ(Number(field, "_height"), 20.0f);
    // Wrong counts: nothing.
    Call(level, "createTextField", {Str("short"), Int(14)});
    // Both refused calls use the same name, so the one lookup below covers the two of them.
    Call(level, "createEmptyMovieClip", {Str("short")});
    EXPECT_EQ(Child(level, "short"), nullptr);

    // Each clip goes; the last one frees the record (the host's memory check
    // at the stop and the sanitiser catch a second free).
    Call(empty, "removeMovieClip");
    // `record` may be read here because the twin still holds it. Once the twin is removed as well
    // the pointer is dead.
    EXPECT_EQ(record->nRunTimeRefs, 1u);
    Call(twin, "removeMovieClip");
    Call(field, "removeTextField");
    EXPECT_EQ(Child(level, "twin"), nullptr);
    EXPECT_TRUE(host.asserts.empty());
}

TEST_F(LumoClipTest, GotoLoadAndBytes) {
    LumoCIH* box = Box();
    // The clip is stopped first; otherwise the check after gotoAndPlay would pass even if the call
    // did nothing.
    Call(box, "stop");
    EXPECT_FALSE(LumoGetStageServices().IsPlaying(box));
    Call(box, "gotoAndPlay", {Int(1)});
    EXPECT_TRUE(LumoGetStageServices().IsPlaying(box));
    Call(box, "gotoAndStop", {});
    EXPECT_TRUE(LumoGetStageServices().IsPlaying(box));  // no argument: nothing

    // The clip was not loaded from a file of its own, so the answer is 0 and the host is not
    // asked.
    EXPECT_EQ(Call(box, "getBytesTotal")->ToNumber(), 0);
    EXPECT_TRUE(host.CallsOf("GetBytes").empty());

    Call(box, "loadMovie", {Str("menu.txt")});
    // The update gives a pending load the chance to reach the host, so the empty list after it
    // means that the name was refused.
    LumoUpdate(33);
    EXPECT_TRUE(host.CallsOf("LoadAnimation").empty());
    // The extension is accepted in capitals and is cut off before the host is asked, so "menu.UIX"
    // arrives as "menu".
    Call(box, "loadMovie", {Str("menu.UIX")});
    LumoUpdate(33);
    EXPECT_EQ(host.CallsOf("LoadAnimation"), std::vector<std::string>{"LoadAnimation menu"});
}

TEST_F(LumoClipTest, BoundsHitsDragAndPoints) {
    LumoCIH* box = Box();
    LumoCIH* other = Child(Level(), "other");
    // Box covers x from 0 to 100 and other starts at 100. Edges count as inside, so a shared edge
    // is a hit, as is the corner point 100, 50, while x = 101 misses.
    EXPECT_EQ(Call(box, "hitTest", {other})->ToNumber(), 1);  // the edges touch
    EXPECT_EQ(Call(box, "hitTest", {Int(100), Int(50)})->ToNumber(), 1);
    EXPECT_EQ(Call(box, "hitTest", {Int(101), Int(50)})->ToNumber(), 0);
    EXPECT_EQ(Call(box, "hitTest")->ToNumber(), 0);

    // Without an argument the bounds are in the clip's own space, so xMin is 0 although the clip
    // stands at 100 on the level.
    LumoValue* bounds = Call(other, "getBounds");
    ASSERT_TRUE(bounds && bounds->ContainsNativeHashVirtual());
    LumoNativeHash* table = bounds->GetPropertyTable();
    const struct {
        const char* name;
        float value;
    } members[] = {{"xMax", 100.0f}, {"xMin", 0.0f}, {"yMax", 50.0f}, {"yMin", 0.0f}};
    for (const auto& member : members) {
        const ZuString key(member.name);
        LumoValue* value = table->Lookup(&key);
        ASSERT_NE(value, nullptr) << member.name;
        EXPECT_FLOAT_EQ(value->ToFloat(), member.value) << member.name;
    }
    // An argument that is given but undefined is not the same as no argument: the result is
    // undefined and not the clip's own bounds.
    EXPECT_TRUE(Call(other, "getBounds", {gpUndefinedValue})->isUndefined());

    gpPool->nPointerX = 30;
    // Locking to the pointer gives an offset of 0, and with no limits passed the limit fields hold
    // -9999.
    Call(other, "startDrag", {LumoNewBoolean(true)});
    EXPECT_EQ(gpPool->drag.pTarget, other);
    EXPECT_FLOAT_EQ(gpPool->drag.offsetX, 0.0f);
    EXPECT_FLOAT_EQ(gpPool->drag.left, -9999.0f);
    EXPECT_FLOAT_EQ(gpPool->drag.bottom, -9999.0f);
    // Unlocked, the offset is the pointer less the clip's position: 30 - 100 = -70. Once one limit
    // is passed, the missing ones become 0 and not -9999, as top shows.
    Call(other, "startDrag", {LumoNewBoolean(false), Int(5)});
    EXPECT_FLOAT_EQ(gpPool->drag.offsetX, -70.0f);
    EXPECT_FLOAT_EQ(gpPool->drag.left, 5.0f);
    EXPECT_FLOAT_EQ(gpPool->drag.top, 0.0f);

    LumoObject* point = LumoNewObject();
    const ZuString x("x");
    point->SetMember(&x, Int(3));
    // The point is changed in place, so the result is read from the same object: 3 + 100 = 103.
    Call(other, "localToGlobal", {point});
    EXPECT_FLOAT_EQ(point->GetOwnMember(&x)->ToFloat(), 103.0f);

    Call(box, "setMask", {other});
    EXPECT_EQ(LumoGetCharacterInst(box)->nClipDepth, 5);
    EXPECT_EQ(other->GetDepth(), 3);
    // An undefined mask takes the masking off, which shows as a clip depth of -1.
    Call(box, "setMask", {gpUndefinedValue});
    EXPECT_EQ(LumoGetCharacterInst(box)->nClipDepth, -1);
}

}  // namespace

namespace {

using lumoasm::ActionAssembler;
using lumoasm::Constant;

// Emits bytecode that reads a variable when the movie runs, unlike the fixture's Get, which reads
// a live clip at once.
void Get(ActionAssembler& a, const std::string& name) { a.Push({Constant::Str(name)}).Op(0x1C); }
// object.method(args...), the result left on the stack.
void CallOn(ActionAssembler& a, const std::string& object, const char* method, const std::vector<Constant>& args) {
    for (auto it = args.rbegin(); it != args.rend(); ++it) a.Push({*it});
    // The count lies above the arguments, then comes the object, with the method name on top when
    // the call runs.
    a.Push({Constant::Int(static_cast<int32_t>(args.size()))});
    Get(a, object);
    a.Push({Constant::Str(method)}).Op(0x52);
}
void TraceMember(ActionAssembler& a, const std::string& object, const char* member) {
    Get(a, object);
    a.Push({Constant::Str(member)}).Op(0x4E).Op(0x26);
}
// Leaves nothing on the stack, so callers add no 0x17 after it as they do after CallOn.
void SetMemberTo(ActionAssembler& a, const std::string& object, const char* member, Constant value) {
    Get(a, object);
    a.Push({Constant::Str(member), value}).Op(0x4F);
}

// A menu movie whose scripts attach clips, bind a text to a variable,
// change it both ways and swap depths: the traces, the game's string
// requests and the draw calls of three frames against the recorded log.
TEST(LumoClipGoldenTest, AttachBindAndSwapTraceTheRecordedLog) {
    test::LumoHost host;
    lumoasm::MovieImageBuilder b(320, 240, 33, 7);
    b.Font("Sans", {});
    const int32_t shape = b.Shape();
    lumoasm::MovieTextLayout layout;
    layout.rect[2] = 80.0f;
    layout.rect[3] = 16.0f;
    layout.colour = 0xFF0000FFu;
    layout.fontHeight = 12.0f;
    // The field starts with the text "0" and is tied to the variable score. Both scripts below
    // depend on that link.
    const int32_t field = b.EditText("0", "score", layout);
    const int32_t panel = b.Sprite({{MovieControl::Place(1, shape)}});
    b.Export("Panel", panel);
    b.MainFrames({{MovieControl::Place(1, field, "label"), MovieControl::Action([](ActionAssembler& a) {
                       CallOn(a, "_root", "attachMovie", {Constant::Str("panel"), Constant::Str("p1"), Constant::Int(1)});
                       // Attaching returns the new clip. The script has no use for it, so the
                       // value is dropped to keep the stack level.
                       a.Op(0x17);
                       CallOn(a, "_root", "attachMovie", {Constant::Str("Panel"), Constant::Str("p2"), Constant::Int(2)});
                       a.Op(0x17);
                       SetMemberTo(a, "p2", "_x", Constant::Int(50));
                       CallOn(a, "p1", "getDepth", {});
                       a.Op(0x26);
                       TraceMember(a, "label", "text");
                       // Only the variable is set here. The traces of the label's text on either
                       // side show the change arriving in the field.
                       a.Push({Constant::Str("score"), Constant::Str("10")}).Op(0x1D);
                       TraceMember(a, "label", "text");
                       // The clips trade depths, so the depth of p1, traced before and after, goes
                       // from 1 to 2.
                       CallOn(a, "p1", "swapDepths", {Constant::Str("p2")});
                       a.Op(0x17);
                       CallOn(a, "p1", "getDepth", {});
                       a.Op(0x26);
                       TraceMember(a, "p1", "_target");
                       a.End();
                   })},
                  {MovieControl::Action([](ActionAssembler& a) {
                      // The other direction: the text is assigned, and reading score afterwards
                      // must give the same string.
                      SetMemberTo(a, "label", "text", Constant::Str("hello"));
                      Get(a, "score");
                      a.Op(0x26);
                      CallOn(a, "_root", "createTextField",
                             {Constant::Str("made"), Constant::Int(5), Constant::Int(10), Constant::Int(20),
                              Constant::Int(60), Constant::Int(12)});
                      a.Op(0x17);
                      SetMemberTo(a, "made", "text", Constant::Str("new"));
                      a.Op(0x07);  // stop
                      a.End();
                  })},
                  {}});
    host.Serve("menu", b.Finish());
    LumoLoadMovie("menu", "_level0");
    // A zero-length update lets the load take effect before recording begins, so the loop starts
    // with the movie in place.
    LumoUpdate(0);
    std::string trace;
    for (int frame = 0; frame < 3; ++frame) {
        // Both records are emptied on every pass, so each part of the trace holds the output of
        // one frame only.
        host.ClearRecords();
        host.calls.clear();
        LumoUpdate(33);
        LumoRenderFrame();
        trace += "frame " + std::to_string(frame) + "\n" + test::TraceLines(host.Printed());
        // Keeps the calls that begin with one of four names; rfind with position 0 matches only at
        // the start. Other host calls can change without touching the log. A frame's script traces
        // come before its calls, whatever their order in time.
        for (const std::string& call : host.calls)
            if (call.rfind("AllocateString", 0) == 0 || call.rfind("DrawString", 0) == 0 ||
                call.rfind("DrawRenderingUnit", 0) == 0 || call.rfind("SetVertexMatrix", 0) == 0)
                trace += call + "\n";
        // Checked inside the loop because the next pass clears the records and would hide a report
        // from this frame.
        EXPECT_TRUE(host.asserts.empty()) << frame;
    }
    EXPECT_EQ(trace, test::RecordedLog("clips_trace.txt")) << "the trace:\n" << trace;
}

}  // namespace
