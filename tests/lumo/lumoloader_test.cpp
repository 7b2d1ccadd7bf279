#include "lumo/lumoloader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lumo/lumoglobals.h"
#include "lumo/lumointerpreter.h"
#include "lumo/lumomath.h"
#include "lumo/lumomovie.h"
#include "lumo/lumoobject.h"
#include "lumo/lumoplayer.h"
#include "lumo/lumoplayerstage.h"
#include "lumo/lumosavedinput.h"
#include "lumo/lumovaluepools.h"
#include "tests/support/lumo_host.h"
#include "tools/lumoasm/movieimagebuilder.h"

namespace {

using lumoasm::Constant;
using lumoasm::MovieControl;
using lumoasm::MovieImage;
using lumoasm::MovieImageBuilder;
namespace F = LumoMovieFormat;

// Sets a variable: push name and value, set variable.
lumoasm::StreamWriter SetVar(const std::string& name, int32_t value) {
    return [=](lumoasm::ActionAssembler& a) { a.Push({Constant::Str(name), Constant::Int(value)}).Op(0x1D); };
}

// A movie with one character of most types, two exports of its sound, and
// streams in the main timeline, a sprite, a button and a placement.
struct RichMovie {
    MovieImageBuilder b{320, 240, 33, 7};
    int32_t shape, sound, bitmap, font, button, sprite, morph, text, edit;
    MovieImage Build() {
        shape = b.Shape();
        sound = b.Sound();
        bitmap = b.Bitmap();
        font = b.Font("Body", {shape, shape});
        button = b.Button({shape}, {{1, SetVar("pressed", 1)}}, {sound, 0, 0, 0});
        sprite = b.Sprite({{MovieControl::Label("intro"), MovieControl::Action(SetVar("a", 1))},
                           {MovieControl::Label("outro")}});
        morph = b.Morph(shape, shape);
        text = b.StaticText({{1, 2, 3, 4}});
        edit = b.EditText("hello", "greeting");
        b.Export("click", sound).Export("clickLater", sound).Export("pic", bitmap);
        b.MainFrames({{MovieControl::Background(0xFF00FF), MovieControl::Place(1, sprite, "clip", {{1, 0, SetVar("b", 2)}}),
                       MovieControl::Action(SetVar("c", 3))},
                      {MovieControl::Label("two"), MovieControl::StartSound(sound)},
                      {}});
        return b.Finish();
    }
};

class LumoLoaderTest : public ::testing::Test {
protected:
    test::LumoHost host;
};

TEST_F(LumoLoaderTest, LoadsBindsAttachesAndGivesEverythingBack) {
    RichMovie rich;
    host.Serve("menu", rich.Build());
    EXPECT_EQ(LumoGetMovieVersion(), 0);
    LumoLoadMovie("menu", "_level0");
    LumoUpdate(0);

    EXPECT_EQ(host.calls, (std::vector<std::string>{
                              "LoadAnimation menu",
                              "LoadRenderingUnit 1 1",
                              "LoadSound 1 2 clickLater",  // the last export of the sound names it
                              "LoadTexture 1 3",
                              "FreeConstantTable 1",
                              "BindTexture 1 3 1003",
                              "MovieLoaded menu _level0",
                          }));
    EXPECT_EQ(LumoGetMovieVersion(), 7);
    EXPECT_EQ(LumoGetFrameCount(0), 3);
    EXPECT_EQ(LumoGetCurrentFrame(0), -1);
    EXPECT_EQ(LumoIsPlaying(0), 1);
    EXPECT_EQ(LumoIsPlaying(1), -1);
    int32_t width = 0, height = 0;
    LumoGetMovieSize(&width, &height);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);

    LumoFile* file = gpLumoLoader->Find("menu");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetState(), LumoFile::Attached);
    LumoAnimationInstData* data = LumoGetAnimationData(LumoGetLevel(0));
    ASSERT_NE(data, nullptr);
    EXPECT_NE(data->nFlags & LumoAnimationInstData::kLoadEventPending, 0u);
    const LumoMovie* movie = file->GetMovie();
    EXPECT_EQ(LumoMovie::GetFrameOfLabel(movie->MainCharacter(), "two"), 1);
    EXPECT_EQ(LumoMovie::GetFrameOfLabel(movie->apCharacters[rich.sprite], "outro"), 1);
    EXPECT_EQ(LumoMovie::GetFrameOfLabel(movie->apCharacters[rich.sprite], "none"), -1);
    EXPECT_EQ(movie->aStreams.size(), 4u);  // placement event, frame action, sprite action, button condition
    const LumoCharDef* font = movie->apCharacters[rich.font];
    ASSERT_EQ(font->apLinks.size(), 2u);
    EXPECT_EQ(font->apLinks[0], movie->apCharacters[rich.shape]);
    EXPECT_EQ(movie->apCharacters[rich.button]->apButtonSounds[0], movie->apCharacters[rich.sound]);
    EXPECT_EQ(LumoAnimation::IndexOfCharacter(movie, movie->apCharacters[rich.morph]), rich.morph);

    // Unloading the target keeps the file until its loader hold goes; the
    // same (read-only) blocks then load again.
    host.calls.clear();
    LumoLoadMovie("", "_level0");
    EXPECT_EQ(LumoGetAnimationData(LumoGetLevel(0)), nullptr);
    EXPECT_TRUE(host.calls.empty());
    LumoUnloadFile("menu");
    EXPECT_EQ(host.calls, (std::vector<std::string>{"FreeRenderingUnit 1001", "FreeSound 1002", "FreeTexture 1003",
                                                    "FreeAnimation 1"}));
    EXPECT_EQ(gpLumoLoader->Find("menu"), nullptr);
    LumoLoadMovie("menu", "_level0");
    LumoUpdate(0);
    EXPECT_EQ(LumoGetFrameCount(0), 3);
    EXPECT_EQ(LumoGetMovieVersion(), 7);
    uint32_t counts[7] = {};
    LumoGetLevel(3);  // an empty level counts as nothing
    LumoCountInstances(counts);
    EXPECT_EQ(counts[0], 1u);
    EXPECT_TRUE(host.asserts.empty()) << host.AssertTexts()[0];
}

TEST_F(LumoLoaderTest, TheVersionComesFromTheFirstMovieAttached) {
    MovieImageBuilder six(640, 480, 33, 6), seven(640, 480, 33, 7);
    host.Serve("six", six.Finish());
    host.Serve("seven", seven.Finish());
    LumoLoadMovie("six", "_level0");
    LumoUpdate(0);
    LumoLoadMovie("seven", "_level1");
    LumoUpdate(33);
    EXPECT_EQ(LumoGetMovieVersion(), 6);
    EXPECT_EQ(LumoGetFrameCount(1), 0);
    EXPECT_EQ(LumoIsPlaying(1), 1);
}

// Each case breaks one field of a good movie; the file is refused, named
// with the field, given back, and its target stays an empty level.
TEST_F(LumoLoaderTest, RefusesBadBlocksNamingTheFileAndField) {
    struct Case {
        const char* what;
        std::function<void(MovieImage&, MovieImageBuilder&, RichMovie&)> breakIt;
        const char* field;
    };
    auto patch = [](MovieImage& m, uint32_t at, uint32_t value) { MovieImageBuilder::Patch(m.image, at, value); };
    const std::vector<Case> cases = {
        {"main offset", [&](MovieImage& m, MovieImageBuilder&, RichMovie&) {
             MovieImageBuilder::Patch(m.constants, F::ConstantFile::pMainCharacter, 0xFFFFF); }, "pMainCharacter"},
        {"character table past the end", [&](MovieImage& m, MovieImageBuilder& b, RichMovie&) {
             patch(m, b.MainOffset() + F::Animation::nCharacters, 0x10000000); }, "apCharacters"},
        {"frame time 0", [&](MovieImage& m, MovieImageBuilder& b, RichMovie&) {
             patch(m, b.MainOffset() + F::Animation::nMsPerFrame, 0); }, "nMsPerFrame"},
        {"labels set", [&](MovieImage& m, MovieImageBuilder& b, RichMovie&) {
             patch(m, b.MainOffset() + F::Timeline::phLabels, 4); }, "!phLabels"},
        {"marker", [&](MovieImage& m, MovieImageBuilder& b, RichMovie& r) {
             patch(m, b.CharacterOffset(r.shape) + F::Character::pParentAnim, 0); }, "pParentAnim"},
        {"type 11", [&](MovieImage& m, MovieImageBuilder& b, RichMovie& r) {
             patch(m, b.CharacterOffset(r.morph), 11); }, "NOT_REACHED"},
        {"type 13", [&](MovieImage& m, MovieImageBuilder& b, RichMovie& r) {
             patch(m, b.CharacterOffset(r.morph), 13); }, "character 7.eType"},
        {"zID", [&](MovieImage& m, MovieImageBuilder& b, RichMovie& r) {
             patch(m, b.CharacterOffset(r.bitmap) + F::Bitmap::zID, 9); }, "zID"},
        {"second main", [&](MovieImage& m, MovieImageBuilder& b, RichMovie& r) {
             patch(m, b.CharacterOffset(r.morph), 9); }, "i == 0"},
        {"glyph index", [&](MovieImage& m, MovieImageBuilder& b, RichMovie& r) {
             const uint32_t glyphs = MovieImageBuilder::Word(m.image, b.CharacterOffset(r.font) + F::Font::apGlyphs);
             patch(m, glyphs + 4, 99); }, "glyph"},
        {"morph index", [&](MovieImage& m, MovieImageBuilder& b, RichMovie& r) {
             patch(m, b.CharacterOffset(r.morph) + F::MorphShape::nEndShape, 0x80000000u); }, "end shape"},
        {"export index", [&](MovieImage& m, MovieImageBuilder& b, RichMovie&) {
             patch(m, b.ExportsOffset() + F::Export::nID, 10); }, "aExports[0].nID"},
        {"text without end", [&](MovieImage& m, MovieImageBuilder& b, RichMovie& r) {
             patch(m, b.CharacterOffset(r.edit) + F::EditText::szVariable, static_cast<uint32_t>(m.image.size() + 1)); },
         "szVariable"},
        {"control type", [&](MovieImage& m, MovieImageBuilder& b, RichMovie&) {
             patch(m, b.ControlOffsets()[0], 9); }, "eType"},
        {"placement character", [&](MovieImage& m, MovieImageBuilder& b, RichMovie&) {
             patch(m, b.ControlOffsets()[1] + F::PlaceObject2::nCharacter, 50); }, "nCharacter"},
        {"shared stream", [&](MovieImage& m, MovieImageBuilder& b, RichMovie&) {
             const uint32_t stream = MovieImageBuilder::Word(m.image, b.ControlOffsets()[2] + F::Control::aActionStream);
             patch(m, b.ControlOffsets()[0] + 0, F::LumoControlType_Action);
             patch(m, b.ControlOffsets()[0] + F::Control::aActionStream, stream); }, "bound already"},
        {"overlapping streams", [&](MovieImage& m, MovieImageBuilder& b, RichMovie&) {
             auto word = [&](uint32_t at) { return MovieImageBuilder::Word(m.image, at); };
             const uint32_t list = word(b.ControlOffsets()[1] + F::PlaceObject2::pActions);
             const uint32_t eventStream = word(word(list + F::ClipActions::aEventActions) + F::ClipActions::kEventStream);
             patch(m, b.ControlOffsets()[2] + F::Control::aActionStream, eventStream + 2); }, "inside another stream"},
        {"button sound", [&](MovieImage& m, MovieImageBuilder& b, RichMovie& r) {
             patch(m, MovieImageBuilder::Word(m.image, b.CharacterOffset(r.button) + F::Button::pButtonSound), 40); },
         "button sound"},
        {"misaligned record", [&](MovieImage& m, MovieImageBuilder& b, RichMovie& r) {
             patch(m, MovieImageBuilder::Word(m.image, b.MainOffset() + F::Animation::apCharacters) + 4 * r.shape,
                   b.CharacterOffset(r.shape) + 2); }, "aligned"},
        {"constant kind", [&](MovieImage& m, MovieImageBuilder&, RichMovie&) {
             MovieImageBuilder::Patch(m.constants, F::ConstantFile::kHeaderSize, 2); }, "action stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RichMovie rich;
        MovieImage image = rich.Build();
        c.breakIt(image, rich.b, rich);
        host.Serve("bad", image);
        host.calls.clear();
        host.prints.clear();
        LumoLoadMovie("bad", "_level0");
        LumoUpdate(0);
        const std::string printed = host.Printed();
        EXPECT_NE(printed.find("Movie 'bad' refused"), std::string::npos) << printed;
        EXPECT_NE(printed.find(c.field), std::string::npos) << printed;
        EXPECT_EQ(host.calls, (std::vector<std::string>{"LoadAnimation bad", "FreeConstantTable " + std::to_string(
                                                            host.served["bad"].handle),
                                                        "FreeAnimation " + std::to_string(host.served["bad"].handle)}));
        EXPECT_EQ(LumoGetAnimationData(LumoGetLevel(0)), nullptr);
        LumoLoadMovie("", "_level0");
        LumoUnloadFile("bad");
        EXPECT_EQ(gpLumoLoader->Find("bad"), nullptr);
        host.asserts.clear();
    }
}

TEST_F(LumoLoaderTest, ImportsLinkOnceTheirFilesLoadAndCyclesAreReported) {
    MovieImageBuilder lib;
    const int32_t pic = lib.Bitmap();
    lib.Export("pic", pic);
    MovieImageBuilder game;
    const int32_t imported = game.Import("lib", "pic");
    const int32_t missing = game.Import("lib", "nothing");
    host.Serve("lib", lib.Finish());
    host.Serve("game", game.Finish());
    host.deliverAtOnce = false;
    LumoLoadMovie("game", "_level0");
    LumoUpdate(0);
    EXPECT_EQ(host.DeliverPending(), 1);  // game
    LumoUpdate(0);
    EXPECT_EQ(gpLumoLoader->Find("game")->GetState(), LumoFile::DataArrived);  // waits for lib
    EXPECT_EQ(LumoGetAnimationData(LumoGetLevel(0)), nullptr);
    EXPECT_EQ(host.DeliverPending(), 1);  // lib
    host.calls.clear();
    LumoUpdate(0);
    EXPECT_EQ(gpLumoLoader->Find("game")->GetState(), LumoFile::Attached);
    EXPECT_EQ(gpLumoLoader->Find("lib")->GetState(), LumoFile::Loaded);
    const LumoMovie* movie = gpLumoLoader->Find("game")->GetMovie();
    EXPECT_EQ(movie->apCharacters[imported], gpLumoLoader->Find("lib")->GetMovie()->apCharacters[pic]);
    EXPECT_EQ(movie->apCharacters[missing], nullptr);
    EXPECT_NE(host.Printed().find("Couldn't find export named 'nothing' in 'lib'\n"), std::string::npos);
    EXPECT_EQ(host.AssertTexts(), test::Reported({"NOT_REACHED"}));
    // The imported bitmap is announced under the importing file's handle.
    EXPECT_EQ(host.CallsOf("BindTexture"), (std::vector<std::string>{"BindTexture 1 1 1001", "BindTexture 2 1 1001"}));
    EXPECT_EQ(LumoAnimation::ImportSlotOf(movie, missing), 1);
    EXPECT_EQ(LumoAnimation::ImportSlotOf(movie, 0), -1);
    host.asserts.clear();

    // Two files importing each other never link; the loop is reported once
    // and unloading one of them ends.
    MovieImageBuilder a, b;
    a.Import("ring_b", "x");
    a.Export("x", a.Shape());
    b.Import("ring_a", "x");
    b.Export("x", b.Shape());
    host.Serve("ring_a", a.Finish());
    host.Serve("ring_b", b.Finish());
    host.deliverAtOnce = true;
    host.prints.clear();
    LumoLoadMovie("ring_a", "_level1");
    LumoUpdate(33);  // _level0 plays: the loader is polled once a frame
    EXPECT_EQ(gpLumoLoader->Find("ring_a")->GetState(), LumoFile::DataArrived);
    const std::string printed = host.Printed();
    EXPECT_NE(printed.find("Movie 'ring_a' imports from itself"), std::string::npos) << printed;
    LumoUpdate(66);
    EXPECT_EQ(host.Printed(), printed);  // reported once
    LumoLoadMovie("", "_level1");
    LumoUnloadFile("ring_a");
}

TEST_F(LumoLoaderTest, SameImageTwoTargetsAndUnresolvedTargets) {
    MovieImageBuilder b;
    host.Serve("one", b.Finish());
    host.served["two"] = host.served["one"];
    LumoLoadMovie("one", "_level0");
    LumoLoadMovie("two", "_level1");
    LumoLoadMovie("one", "_level2");
    LumoUpdate(0);
    // The newer file is asked first; "one" then delivers the same block: it
    // is dropped and its levels show "two".
    EXPECT_EQ(gpLumoLoader->Find("one"), nullptr);
    for (int32_t level : {0, 1, 2}) {
        LumoAnimationInstData* data = LumoGetAnimationData(LumoGetLevel(level));
        ASSERT_NE(data, nullptr) << level;
        EXPECT_STREQ(data->file->GetName().c_str(), "two");
    }
    EXPECT_NE(host.Printed().find("TODO: should have cancelled load of 'one'\n"), std::string::npos);
    EXPECT_EQ(host.CallsOf("MovieLoaded").size(), 3u);

    LumoLoadMovie("one", "_level0.nowhere");
    EXPECT_NE(host.Printed().find("target ('_level0.nowhere') for 'one' is undefined; not loading\n"),
              std::string::npos);
    // A loaded url is attached at the next poll without a new request.
    host.calls.clear();
    LumoLoadMovie("two", "_level3");
    LumoUpdate(33);
    EXPECT_EQ(host.calls, std::vector<std::string>{"MovieLoaded two _level3"});
    // While recording, an attachment leaves a checkpoint of its file, then the frame's marker.
    LumoRecordSavedInputs(true);
    LumoLoadMovie("two", "_level5");
    LumoUpdate(33);
    LumoRecordSavedInputs(false);
    EXPECT_EQ(host.savedInputs, (std::vector<uint8_t>{0, 0, 0, 0, 6, 't', 'w', 'o', 0, 33, 0, 0, 0, 3}));
    LumoLoadMovie("#import", "#import");
    EXPECT_EQ(host.AssertTexts(),
              test::Reported({"Please use LumoPreloadFile instead of a target of '#import' now."}));
    host.asserts.clear();
}

TEST_F(LumoLoaderTest, UpdatesRunWholeFramesAndRecordMarkers) {
    MovieImageBuilder b(640, 480, 33);
    b.MainFrames({{}, {}, {}, {}, {}, {}});
    host.Serve("menu", b.Finish());
    LumoFilePtr preload = LumoPreloadFile("menu");
    EXPECT_FALSE(LumoIsFileLoaded(preload));
    LumoLoadMovie("menu", "_level0");
    LumoUpdate(0);
    EXPECT_FALSE(LumoIsFileLoaded(preload));  // attached: state 5
    LumoUpdate(32);
    EXPECT_EQ(LumoGetCurrentFrame(0), -1);
    LumoUpdate(1 + 66);  // 33 + 66: three frames
    EXPECT_EQ(LumoGetCurrentFrame(0), 2);

    LumoRecordSavedInputs(true);
    LumoUpdate(99);  // one frame while recording
    EXPECT_EQ(LumoGetCurrentFrame(0), 3);
    EXPECT_EQ(host.grabs, std::vector<std::string>{"000033"});
    LumoAddInput(7, 0, 2);
    const std::vector<uint8_t> expected = {33, 0, 0, 0, 3, 33, 0, 0, 0, 9, 0, 14, 0};
    EXPECT_EQ(host.savedInputs, expected);
    LumoRecordSavedInputs(false);

    LumoRenderFrame();
    EXPECT_TRUE(LumoMath::ClipStackIsEmpty());
    EXPECT_EQ(LumoMath::TransformStackCapacity(), 128u);
    EXPECT_TRUE(host.asserts.empty());
}

TEST(LumoUnloadTest, AReferencedMovieStaysAsAZombieOrGoesWithTheOtherWarning) {
    struct Case {
        int32_t maxZombies;
        const char* warning;
        uint32_t state;
    } cases[] = {
        {8, "HAS 1 EXTERNAL FUNCTION REFERENCES, THEREFORE IT WILL NOT BE REMOVED FROM MEMORY UNTIL THEY ARE REMOVED\n",
         1},
        {0, "HAS 1 EXTERNAL FUNCTION REFERENCES.  THERE IS NO SPACE IS LEFT TO KEEP TRACK THEREFOR IT WILL BE REMOVED "
            "FROM MEMORY\n",
         2},
    };
    for (const Case& c : cases) {
        LumoInitParms parms;
        parms.iMaxZombies = c.maxZombies;
        test::LumoHost host(&parms);
        MovieImageBuilder b;
        host.Serve("pause", b.Finish());
        LumoLoadMovie("pause", "_level4");
        LumoUpdate(0);
        LumoCIH* level = LumoGetLevel(4);
        level->AddRef();  // as a script function holds its movie
        level->AddZombieRef();
        LumoLoadMovie("", "_level4");
        EXPECT_NE(host.Printed().find("WARNING :: ANIMATION[name = _level4  file = pause.uix  size = "),
                  std::string::npos);
        EXPECT_NE(host.Printed().find(c.warning), std::string::npos) << host.Printed();
        EXPECT_EQ(level->GetRemovalState(), c.state);
        EXPECT_EQ(LumoGetAnimationData(level) != nullptr, c.state == 1);  // a zombie keeps its movie
        EXPECT_EQ(gpZombieVector ? gpZombieVector->GetNumValues() : 0, c.state == 1 ? 1 : 0);
        level->DropZombieRef();  // the last function goes: a zombie is released at once
        EXPECT_EQ(LumoGetAnimationData(level), nullptr);
        EXPECT_EQ(gpZombieVector ? gpZombieVector->GetNumValues() : 0, 0);
        level->Release();
        LumoUpdate(0);
        EXPECT_TRUE(host.asserts.empty());
    }
}

// A movie's frame keeps a function of its own in _global; the movie is
// unloaded and its file given back. Kept as a zombie, the movie's streams
// stay and the function runs; removed (no zombie list, or a full one), the
// function is detached from the streams that went and a call runs nothing.
TEST(LumoUnloadTest, AFunctionKeptPastItsRemovedMovieRunsNothing) {
    struct Case {
        int32_t maxZombies;
        bool fillTheList;
        bool runs;
    } cases[] = {{8, false, true}, {0, false, false}, {1, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxZombies);
        LumoInitParms parms;
        parms.iMaxZombies = c.maxZombies;
        test::LumoHost host(&parms);
        // Level 0 runs the frames; the movies in the other levels run with it.
        MovieImageBuilder stage;
        stage.MainFrames({{}, {}});
        host.ShowOnLevel0("stage", stage.Finish());
        // _global.<name> = function() { trace("ran"); }
        const auto keeper = [](const std::string& name) {
            MovieImageBuilder b;
            b.MainFrames({{MovieControl::Action([name](lumoasm::ActionAssembler& a) {
                a.Push({Constant::Str("_global")}).Op(0x1C).Push({Constant::Str(name)});
                a.BeginFunction("", {});
                a.Push({Constant::Str("ran")}).Op(0x26);
                a.EndFunction();
                a.Op(0x4F).End();
            })}});
            return b.Finish();
        };
        if (c.fillTheList) {
            host.Serve("filler", keeper("filler"));
            LumoLoadMovie("filler", "_level5");
            LumoUpdate(66);
            LumoLoadMovie("", "_level5");
            ASSERT_EQ(gpZombieVector->GetNumValues(), 1);
        }
        host.Serve("pause", keeper("keep"));
        LumoLoadMovie("pause", "_level4");
        LumoUpdate(66);  // attached in the first frame, its first frame runs in the second
        const ZuString name("keep");
        LumoValue* keep = gpGlobalGlobalObject->GetOwnMember(&name);
        ASSERT_TRUE(keep && keep->isScriptFunction());
        keep->AddRef();
        LumoLoadMovie("", "_level4");
        LumoUnloadFile("pause");
        EXPECT_EQ(gpLumoLoader->Find("pause") != nullptr, c.runs) << "a removed movie's file goes with its hold";

        host.prints.clear();
        LumoActionInterpreter& in = gLumoActionInterpreter;
        in.CallFunction(LumoGetLevel(0), keep, 0);
        EXPECT_EQ(in.stack.Top()->isUndefined(), true);
        in.Pop();
        EXPECT_EQ(host.Printed().find("ran") != std::string::npos, c.runs) << host.Printed();
        EXPECT_EQ(keep->isScriptFunction(), c.runs);
        keep->Release();
        LumoUpdate(0);
        EXPECT_TRUE(host.asserts.empty());
    }
}

// A function of a movie, called by the host between updates, unloads the
// movie's own level while it runs, with the host's hold on the movie's file
// already given back, so the level held the file's last reference and no
// zombie keeps the movie (no zombie list). The function runs to its end on
// its own code, and the movie goes after it.
TEST(LumoUnloadTest, AFunctionThatUnloadsItsOwnMovieFinishesFirst) {
    LumoInitParms parms;
    parms.iMaxZombies = 0;
    test::LumoHost host(&parms);
    // Frame actions run with the constant pool in force, and a function
    // keeps the pool in force where it was defined: the stage's frames trace
    // the first entry of the pool the other movie's frame left, and define
    // _global.show = function() { trace(<that entry>); }.
    const auto tracePooled = MovieControl::Action([](lumoasm::ActionAssembler& a) {
        a.Push({Constant::Lookup(0)}).Op(0x26);
        a.Push({Constant::Str("_global")}).Op(0x1C).Push({Constant::Str("show")});
        a.BeginFunction("", {});
        a.Push({Constant::Lookup(0)}).Op(0x26);
        a.EndFunction();
        a.Op(0x4F).End();
    });
    MovieImageBuilder stage;
    stage.MainFrames({{tracePooled}, {tracePooled}});
    host.ShowOnLevel0("stage", stage.Finish());
    MovieImageBuilder b;
    // _global.kill = function() { _level4.unloadMovie(); trace("after"); return "done"; }
    b.MainFrames({{MovieControl::Action([](lumoasm::ActionAssembler& a) {
        a.ConstantPool({Constant::Str("pooled")});
        a.Push({Constant::Str("_global")}).Op(0x1C).Push({Constant::Str("kill")});
        a.BeginFunction("", {});
        a.Push({Constant::Int(0), Constant::Str("_level4")}).Op(0x1C);
        a.Push({Constant::Str("unloadMovie")}).Op(0x52).Op(0x17);
        a.Push({Constant::Str("after")}).Op(0x26);
        a.Push({Constant::Str("done")}).Op(0x3E);
        a.EndFunction();
        a.Op(0x4F).End();
    })}});
    host.Serve("pause", b.Finish());
    LumoLoadMovie("pause", "_level4");
    LumoUpdate(66);
    LumoUnloadFile("pause");
    ASSERT_NE(gpLumoLoader->Find("pause"), nullptr) << "the level still holds the file";
    host.prints.clear();
    LumoUpdate(33);
    EXPECT_NE(host.Printed().find("pooled"), std::string::npos) << host.Printed();
    // The stage defines show again each frame: this one is kept.
    const ZuString showName("show");
    LumoValue* show = gpGlobalGlobalObject->GetOwnMember(&showName);
    ASSERT_TRUE(show && show->isScriptFunction());
    show->AddRef();
    host.prints.clear();
    char result[64] = "?";
    LumoCallFunction("kill", result, "", 0);
    EXPECT_NE(host.Printed().find("after"), std::string::npos) << host.Printed();
    EXPECT_STREQ(result, "done");
    EXPECT_EQ(gpLumoLoader->Find("pause"), nullptr) << "the movie goes once the run is over";
    host.prints.clear();
    LumoUpdate(33);
    EXPECT_EQ(host.Printed().find("pooled"), std::string::npos) << "the pool went with its movie";
    host.prints.clear();
    LumoActionInterpreter& in = gLumoActionInterpreter;
    in.CallFunction(LumoGetLevel(0), show, 0);
    in.Pop();
    EXPECT_EQ(host.Printed().find("pooled"), std::string::npos) << "the function's pool went with the movie";
    show->Release();
    EXPECT_TRUE(host.asserts.empty());
}

TEST_F(LumoLoaderTest, PlaybackRunsOneMillisecondAnUpdateBehindTheLoadGate) {
    MovieImageBuilder b(640, 480, 2);
    b.MainFrames({{}, {}, {}, {}});
    host.Serve("menu", b.Finish());
    host.deliverAtOnce = false;
    // Recording: a checkpoint for "menu" at tick 0, an input at tick 3.
    std::vector<uint8_t> rec = {0, 0, 0, 0, 6, 'm', 'e', 'n', 'u', 0, 3, 0, 0, 0, 0x01, 0x00, 0x0E, 0x00};
    LumoLoadMovie("menu", "_level0");
    LumoPlaySavedInputs(rec.data(), static_cast<int32_t>(rec.size()));
    LumoUpdate(500);  // the checkpoint closes the gate until the file is attached
    EXPECT_EQ(gSIPlayback.nCurTick, 0);
    LumoUpdate(500);
    EXPECT_EQ(gSIPlayback.nCurTick, 0);
    host.DeliverPending();
    LumoUpdate(500);  // the file completes and is attached; the list empties
    EXPECT_NE(LumoGetAnimationData(LumoGetLevel(0)), nullptr);
    for (int32_t i = 0; i < 3; ++i) LumoUpdate(500);
    EXPECT_EQ(gSIPlayback.nCurTick, 3);
    EXPECT_EQ(LumoGetCurrentFrame(0), 0);  // 2 ms frames: one ran in 3 ms
    LumoUpdate(500);
    EXPECT_FALSE(LumoIsPlayingSavedInputs());
    EXPECT_NE(host.Printed().find("Playback of inputs completed.\n"), std::string::npos);
    EXPECT_TRUE(host.asserts.empty());
}

TEST_F(LumoLoaderTest, ZombiesWithReferencesStayUntilShutdown) {
    MovieImageBuilder b;
    host.Serve("pause", b.Finish());
    LumoLoadMovie("pause", "_level4");
    LumoUpdate(0);
    LumoCIH* level = LumoGetLevel(4);
    ASSERT_NE(LumoGetAnimationData(level), nullptr);
    // A removed movie whose functions are still referenced: the zombie
    // state holds a root of its own.
    level->AddGCRoot();
    level->SetRemovalState(1);
    level->AddZombieRef();
    level->setReleaseAtEnd();
    gpZombieVector->Add(level);
    host.prints.clear();
    LumoReportZombies();
    EXPECT_NE(host.Printed().find("ZOMBIE VECTOR HAS 1 ITEMS IN IT\n1 :: ZOMBIE SPRITE[name _level4  file = "
                                  "pause.uix  size = 0 bytes] HAS 1 EXTERNAL REFERENCES\n"),
              std::string::npos)
        << host.Printed();
    LumoRemoveZombies(false);
    EXPECT_EQ(gpZombieVector->GetNumValues(), 1);

    // Loading into the zombie: a new level takes its place and shows the
    // movie; the zombie stays for the scripts that hold it.
    LumoLoadMovie("pause", "_level4");
    LumoCIH* replacement = LumoGetLevel(4);
    EXPECT_NE(replacement, level);
    EXPECT_EQ(replacement->mName, level->mName);
    EXPECT_NE(LumoGetAnimationData(level), nullptr);
    LumoUpdate(0);
    EXPECT_NE(LumoGetAnimationData(replacement), nullptr);

    level->DropZombieRef();  // the last reference: finished zombies go at once
    EXPECT_EQ(gpZombieVector->GetNumValues(), 0);
    EXPECT_EQ(LumoGetAnimationData(level), nullptr);
    EXPECT_EQ(gpLumoLoader->Find("pause")->GetState(), LumoFile::Loaded);
    EXPECT_NE(host.Printed().find("NO LONGER HAS EXTERNAL FUNCTION REFERENCES"), std::string::npos);
    EXPECT_TRUE(LumoIsGCRequested());
    LumoUpdate(0);  // the next update sweeps
    EXPECT_FALSE(LumoIsGCRequested());
    EXPECT_TRUE(host.asserts.empty()) << host.AssertTexts()[0];
}

TEST_F(LumoLoaderTest, MouseEntriesAndZombieReports) {
    LumoAddMouseInput(1, 2, 0);
    EXPECT_FALSE(LumoGetMouseState(nullptr, nullptr, nullptr));
    EXPECT_STREQ(LumoGetMouseCursor(), "");
    EXPECT_EQ(host.AssertTexts(),
              test::Reported(std::vector<std::string>(3, "false && \"MOUSE NOT SUPPORTED, define LUMO_USE_MOUSE to use the mouse\"")));
    LumoReportZombies();
    EXPECT_EQ(host.Printed(), "ZOMBIE VECTOR HAS 0 ITEMS IN IT\n");
    host.asserts.clear();
}

}  // namespace

namespace {

TEST(LumoPlayerFrameTest, EntriesBeforeStartAreReportedAndDoNothing) {
    test::LumoHost host(nullptr, false);
    LumoUpdate(16);
    LumoRenderFrame();
    LumoLoadMovie("menu", "_level0");
    LumoUnloadFile("menu");
    EXPECT_FALSE(LumoPreloadFile("menu"));
    EXPECT_EQ(host.AssertTexts(), test::Reported(std::vector<std::string>(5, "bInitialized")));
    EXPECT_EQ(LumoGetLevel(0), nullptr);
    EXPECT_EQ(LumoGetCurrentFrame(0), -1);
    EXPECT_TRUE(host.calls.empty());
}

}  // namespace
