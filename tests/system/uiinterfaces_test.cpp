/*
 * Drives the user interface's sound, video, input, locale and custom-drawing singletons inside a
 * started program and checks what they pass on. Pad input goes through the device manager, the
 * controller manager and then the input interface, which calls a table of two recording functions
 * and queues entries for the Lumo listeners. The custom interface finds an entity by hashed name
 * in a table owned by the test, which must stay alive until it is cleared. Refused calls show up
 * in the fixture's asserts and report text, so many tests end by comparing those.
 */
#include "system/uiinterfaces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "framework/core/attributehandler/classfactory.h"
#include "framework/core/entity/base.h"
#include "framework/core/entity/entity.h"
#include "framework/core/input/inputdevicemanager.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "framework/mainloop/mainloop.h"
#include "framework/modules/controllermanager/controllermanager.h"
#include "audio/game/sys/asystem.h"
#include "framework/modules/videomanager/videomanager.h"
#include "tests/support/configuration.h"
#include "tests/support/videomessagewatch.h"
#include "lumo_layer/lumolistener.h"
#include "platform/input/pads.h"
#include "system/gameservices.h"
#include "tests/support/uientitytablewriter.h"
#include "tests/system/shellfixture.h"
#include "tools/streamwriter/attributepacketbuilder.h"
#include "tools/streamwriter/chunkstreambuilder.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvstream.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"

namespace {

// One call to RecordInput. State 0 is a press and 1 a release, and source is the pad's port plus
// 2, so port 2 is recorded as 4. The defaulted comparison lets whole vectors be compared.
struct Event {
    uint32_t code, state, source;
    bool operator==(const Event&) const = default;
};
// These are globals because the interface calls plain functions that carry no pointer back to the
// fixture. SetUp empties them for each test.
std::vector<Event> g_inputs;
std::vector<UIInputInterface::StickRecord> g_analog;

void RecordInput(uint32_t code, uint32_t state, uint32_t source) { g_inputs.push_back({code, state, source}); }
void RecordAnalog(const UIInputInterface::StickRecord& record, uint32_t source) {
    g_analog.push_back(record);
    // Source 3 is port 1, the one port on which a test enables and tilts a stick.
    EXPECT_EQ(source, 3u);
}
// Has static storage, so the pointer given to SetPlayerInput stays good until TearDown replaces it
// with null.
constexpr UIInputInterface::PlayerInput kRecorder = {RecordInput, RecordAnalog};

// An entity that counts how often its components were switched off.
class ShownEntity : public Entity {
public:
    using Entity::Entity;
    // Counts first and then does the real work, so the entity still behaves as an Entity.
    void DisableComponents() override {
        ++disabled;
        Entity::DisableComponents();
    }
    uint32_t disabled = 0;
};

class UIInterfacesTest : public test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        Start();
        for (uint32_t port = 0; port < 4; ++port) platform::input::InsertPad(port);
        InputDeviceManager::GetSingleton().Update(0.0f);  // the pads are found
        InputDeviceManager::GetSingleton().Update(0.0f);
        // The logs are emptied after the updates that find the pads, so whatever those produced
        // does not count towards a test.
        g_inputs.clear();
        g_analog.clear();
        UIInputInterface::SetPlayerInput(&kRecorder);
        LumoListenerRegistry::GetSingleton().ClearInput();
    }
    void TearDown() override {
        UIInputInterface::SetPlayerInput(nullptr);
        // The stick test relies on sticks being disabled at the start, so any that a test enabled
        // are switched off here, while the interface still exists.
        UIInputInterface::GetSingleton().DisableAllSticks();
        platform::input::ResetPads();
        ShellTest::TearDown();
    }
    // One frame of the pads as the game reads them, then the UI's update.
    static void Frame(uint32_t port, const platform::input::PadState& state) {
        ASSERT_TRUE(platform::input::SetPadState(port, state));
        InputDeviceManager::GetSingleton().Update(0.0f);
        ControllerManager::GetSingleton().Update();
        UIInputInterface::GetSingleton().Update();
    }
};

TEST_F(UIInterfacesTest, TheInterfacesAreInstalledInOrderAndTheInputOneSwitchesWithIt) {
    LumoModule& lumo = LumoModule::GetSingleton();
    // The cast turns the singleton's pointer into one to the LumoInterface base, the type under
    // which the module hands out its handlers.
    EXPECT_EQ(lumo.GetHandler(LumoModule::SOUND), static_cast<LumoInterface*>(UISoundInterface::GetSingletonPtr()));
    EXPECT_EQ(lumo.GetHandler(LumoModule::VIDEO), static_cast<LumoInterface*>(UIVideoInterface::GetSingletonPtr()));
    EXPECT_EQ(lumo.GetCustomHandler(), UICustomInterface::GetSingletonPtr());
    UIInputInterface& input = UIInputInterface::GetSingleton();
    EXPECT_TRUE(input.IsEnabled());
    for (uint32_t i = 0; i < UIInputInterface::NUM_BUTTONS; ++i)
        EXPECT_EQ(UIInputInterface::GetButtonEntry(i)->enabled, 1) << i;
    // Removing the handler also disables the interface, which clears the enabled flag of its
    // buttons; entry 13 stands as a sample.
    lumo.ClearInputHandler();
    EXPECT_FALSE(input.IsEnabled());
    EXPECT_EQ(UIInputInterface::GetButtonEntry(13)->enabled, 0);
    EXPECT_EQ(lumo.GetHandler(LumoModule::INPUT), nullptr);
    lumo.SetInputHandler(&input);
    // The slot is already taken, even though by the same object, and the check wants it empty.
    lumo.SetInputHandler(&input);  // a second one is reported
    EXPECT_EQ(asserts.Expressions(), test::Reported({"m_pInputHandler == 0"}));
    // A second instance of one class fails its singleton check.
    UIVideoInterface second;
    // Where the configuration does not report checks, the same steps must leave the list empty.
    if constexpr (test::kReportsChecks) {
        ASSERT_FALSE(asserts.reports.empty());
        EXPECT_EQ(asserts.reports.back().expression, "!s_pSingleton");
    } else {
        EXPECT_TRUE(asserts.reports.empty());
    }
}

TEST_F(UIInterfacesTest, ButtonsPressAndReleaseFromTheirPortsSourceAndTellTheListeners) {
    platform::input::PadState left;
    left.buttons = platform::input::kButtonDpadLeft;  // logical button 6: UI code 1, feedback 2
    Frame(2, {});
    Frame(2, left);
    // The left button has UI code 1, state 0 means pressed, and source 4 is port 2 plus 2.
    EXPECT_EQ(g_inputs, (std::vector<Event>{{1, 0, 4}}));
    const LumoListenerRegistry& listeners = LumoListenerRegistry::GetSingleton();
    ASSERT_EQ(listeners.GetNumInputs(), 1u);
    // The listeners' entry uses other numbers than the recorder: the plain port, 2, and the
    // button's feedback number, also 2, instead of source 4 and code 1.
    EXPECT_EQ(listeners.GetInput(0)->controller, 2u);
    EXPECT_EQ(listeners.GetInput(0)->button, 2u);
    Frame(2, left);  // held: nothing new
    Frame(2, {});
    // Only the release is added, with state 1; the held frame in between left no entry.
    EXPECT_EQ(g_inputs, (std::vector<Event>{{1, 0, 4}, {1, 1, 4}}));

    g_inputs.clear();
    UIInputInterface& input = UIInputInterface::GetSingleton();
    // The 1 is the code the left button was recorded with above. While it is off, neither the
    // press nor the release gets through.
    input.DisableButton(1);
    Frame(2, left);
    Frame(2, {});
    EXPECT_TRUE(g_inputs.empty());
    input.EnableButton(1);
    // The button itself is on again here, so the silence that follows comes from the switch for
    // the whole interface.
    input.Disable();
    Frame(2, left);
    EXPECT_TRUE(g_inputs.empty());
    input.Enable();
}

// A press the interface will post to a listener that wants it is held for
// the screens from its birth, before any reader of its tick, and its pair
// carries its number until delivered; a press no listener wants is held by
// nobody.
TEST_F(UIInterfacesTest, APressAListenerWantsIsHeldFromItsBirthAndItsPairCarriesIt) {
    struct Wanting : LumoListener {
        Wanting() : LumoListener(1) {}
        void OnInput(uint32_t, uint32_t) override {}
    } listener;
    // The listener wants exactly one thing, feedback button 2 on controller 2, and has to be both
    // enabled and listening to count.
    listener.SetController(2, true);
    listener.SetButton(2, true);  // the left button's feedback
    listener.Enable();
    listener.Listen();
    InputDeviceManager& devices = InputDeviceManager::GetSingleton();
    LumoListenerRegistry& listeners = LumoListenerRegistry::GetSingleton();
    const uint16_t leftMask = ControllerManager::GetButtonMask(6);
    platform::input::PadState left;
    left.buttons = platform::input::kButtonDpadLeft;
    Frame(2, {});
    ASSERT_TRUE(platform::input::SetPadState(2, left));
    // Only the first step of Frame is run here, so the hold can be checked before the controller
    // manager and the interface have seen the press.
    devices.Update(0.0f);
    const uint32_t press = devices.GetPress(2, leftMask);
    EXPECT_TRUE(devices.IsPressHeld(2, press)) << "held before the interface's update";
    ControllerManager::GetSingleton().Update();
    UIInputInterface::GetSingleton().Update();
    ASSERT_EQ(listeners.GetNumInputs(), 1u);
    // The queued entry carries the number the device manager gave the press, which is what links
    // the later delivery to the hold.
    EXPECT_EQ(listeners.GetInput(0)->press, press);
    // Delivering the entry ends the hold.
    listeners.Dispatch();
    EXPECT_FALSE(devices.IsPressHeld(2, press)) << "delivered";

    // The same button is pressed again with nobody listening. The neutral frame makes it a new
    // press with a number of its own.
    listener.Unlisten();
    Frame(2, {});
    Frame(2, left);
    EXPECT_FALSE(devices.IsPressHeld(2, devices.GetPress(2, leftMask))) << "no listener wants it";
    // An input is queued even when no listener wants it, as the button test shows, so the last
    // press is dropped here.
    listeners.ClearInput();
}

TEST_F(UIInterfacesTest, AnActiveStickSendsItsRecordAndTheLeftStickCode) {
    UIInputInterface& input = UIInputInterface::GetSingleton();
    platform::input::PadState tilted;
    tilted.thumbRX = 30000;
    Frame(1, tilted);
    EXPECT_TRUE(g_analog.empty());  // sticks start disabled
    // 502 is the right stick's code, matching the thumbRX axis tilted above.
    input.EnableStick(502);
    Frame(1, tilted);
    ASSERT_EQ(g_analog.size(), 1u);
    EXPECT_EQ(g_analog[0].uiCode, 502u);
    EXPECT_EQ(g_analog[0].kind, 2);
    // Only a lower bound is asked for, so the test does not depend on the exact scaling of the
    // axis.
    EXPECT_GT(g_analog[0].horizontal, 0.5f);
    // Besides the record with code 502, the tilt arrives as an ordinary input with the left
    // stick's code 501, state 0, and source 3 for port 1.
    EXPECT_EQ(g_inputs, (std::vector<Event>{{501, 0, 3}}));
}

TEST_F(UIInterfacesTest, LocaleQueriesAnswerNullWithoutAStringAndConvertKeepsLowBytes) {
    UILocaleInterface& locale = UILocaleInterface::GetSingleton();
    EXPECT_EQ(locale.GetStringByName(nullptr), nullptr);
    EXPECT_EQ(locale.GetStringByName(""), nullptr);
    EXPECT_EQ(locale.GetStringByName("NoSuchName"), nullptr);
    EXPECT_EQ(locale.GetString(3), nullptr);
    // Remembered so that the refused -1 can be shown to leave the language as it was.
    const int32_t language = locale.GetLanguage();
    locale.SetLanguage(-1);
    EXPECT_EQ(asserts.Expressions(), test::Reported({"langID >= 0"}));
    EXPECT_EQ(locale.GetLanguage(), language);

    DefaultIAllocator allocator;
    // Only the low byte of each unit is kept: 0x141 becomes 0x41, which is 'A', so the text turns
    // into "HiA!".
    const uint16_t text[] = {'H', 'i', 0x141, '!', 0};
    char* converted = locale.ConvertString(text, &allocator);
    ASSERT_NE(converted, nullptr);
    EXPECT_STREQ(converted, "HiA!");
    // The caller owns the result and gives it back to the allocator it passed in, with the full
    // size: four characters and the terminator make 5.
    allocator.Free(converted, 5);
    const uint16_t empty[] = {0};
    // An empty text gives null instead of an empty string, so there is nothing to free.
    EXPECT_EQ(locale.ConvertString(empty, &allocator), nullptr);
}

TEST_F(UIInterfacesTest, TheEntityTableIsSearchedInPlaceAndRefusedWhenShort) {
    UICustomInterface& custom = UICustomInterface::GetSingleton();
    std::vector<test::UIEntityTableEntry> entries;
    // Each entry gets four different Guid words, so a lookup that returned a neighbouring record
    // would be noticed.
    for (uint32_t i = 0; i < 7; ++i) entries.push_back({"entity" + std::to_string(i), {i, i + 1, i + 2, i + 3}});
    const std::vector<uint8_t> table = test::WriteUIEntityTable(entries);
    std::vector<uint8_t> withTail = table;
    withTail.resize(table.size() + 7, 0xEE);  // not a whole record: not read
    // The table is searched where it lies, so the vector has to outlive its use. The count is the
    // size divided by the record size, rounded down, which is why the seven extra bytes add no
    // entry.
    custom.SetEntityTable(withTail.data(), static_cast<uint32_t>(withTail.size()));
    EXPECT_EQ(custom.GetEntryCount(), 7u);
    for (const auto& e : entries) {
        Guid guid;
        // The table is keyed by the hash of the name, not by the name itself, so callers have to
        // hash it the same way.
        ASSERT_TRUE(custom.FindEntity(CommonHash(e.name.c_str()), &guid)) << e.name;
        EXPECT_EQ(guid, Guid(e.guid[0], e.guid[1], e.guid[2], e.guid[3]));
    }
    EXPECT_FALSE(custom.FindEntity(CommonHash("other"), nullptr));

    // 19 bytes do not hold even one record. The next call has room enough but a null pointer, so
    // each of the two trips its own check.
    custom.SetEntityTable(table.data(), 19);
    custom.SetEntityTable(nullptr, 40);
    EXPECT_EQ(asserts.Expressions(), test::Reported({"tableSize >= sizeof(EntityTableEntry)", "pTable"}));
    EXPECT_EQ(custom.GetEntryCount(), 7u);  // the table in use stays

    // Unsorted: the search may miss, and stays inside the copy (ASan checks).
    const std::vector<uint8_t> unsorted = test::WriteUIEntityTable(
        {{"z", {1, 1, 1, 1}}, {"a", {2, 2, 2, 2}}, {"m", {3, 3, 3, 3}}}, false);
    // Built to the exact length, so a read past the last record leaves the allocation and is
    // caught.
    std::vector<uint8_t> exact(unsorted.begin(), unsorted.end());
    custom.SetEntityTable(exact.data(), static_cast<uint32_t>(exact.size()));
    // The results are ignored on purpose: in an unsorted table a name that is present may be
    // missed, and only the reads are under test.
    for (const char* name : {"z", "a", "m", "q"}) custom.FindEntity(CommonHash(name), nullptr);
    // Cleared while the vectors still exist, since the interface would otherwise keep pointing at
    // them after the test. With no table the count is 0 and every lookup misses.
    custom.ClearEntityTable();
    EXPECT_EQ(custom.GetEntryCount(), 0u);
    EXPECT_FALSE(custom.FindEntity(CommonHash("z"), nullptr));
}

TEST_F(UIInterfacesTest, AnUnknownEntityIsReportedOnceAndNeverDrawn) {
    UICustomInterface& custom = UICustomInterface::GetSingleton();
    const std::vector<uint8_t> table = test::WriteUIEntityTable({{"known", {1, 2, 3, 4}}});
    custom.SetEntityTable(table.data(), static_cast<uint32_t>(table.size()));
    LumoCustomControl control;
    // Render refuses a view window of 0, so the control gets a valid one and the missing entity is
    // the only thing wrong.
    control.viewWindow[0] = control.viewWindow[1] = 1.0f;
    // The name is the first word, "missing". The first render does the lookup and reports; the
    // other two find the control already initialised and stay silent.
    for (int i = 0; i < 3; ++i) custom.Render("missing 0 5", &control);
    EXPECT_EQ(ReportsWith({"can't find entity"}),
              "ERROR: UI CustomControlRender can't find entity from <missing 0 5>.\n|");
    // Set even though the lookup failed, which is what keeps later renders from searching and
    // reporting again.
    EXPECT_EQ(control.initialised, 1);
    EXPECT_EQ(control.pEntity, nullptr);
    EXPECT_FLOAT_EQ(control.angle, 0.0f);  // nothing drawn, nothing turned
    // A table entry whose GUID names no object is not found either.
    LumoCustomControl other;
    // The table does lead from "known" to a Guid, but no object with that Guid exists, so the
    // second half of the lookup fails.
    custom.Render("known", &other);
    EXPECT_EQ(other.pEntity, nullptr);
    custom.Render(nullptr, &other);
    EXPECT_EQ(asserts.Expressions(), test::Reported({"szParmString"}));
    custom.ClearEntityTable();
}

// An entity of the table found once, its components off, its model size
// from its atoms and frame, and drawn in front of the camera each render.
TEST_F(UIInterfacesTest, AFoundEntityIsPlacedInFrontOfTheCameraAndTurnsADegreeARender) {
    CreateLevelServices();  // the entity's group and scene managers
    // Registered before the packet is processed, because the stream handler creates the entity
    // through the class factory by this name.
    CClassFactory::Register("ShownEntity", CreateFromPacket<ShownEntity>, sizeof(ShownEntity));
    const Guid id(0xC0, 0, 0, 1);
    test::AttributePacketBuilder packet;
    packet.Create("ShownEntity").Instance(id).CreationFlags(1);
    test::ChunkStreamBuilder chunks;
    chunks.Chunk(0x704, packet.CreationPayload(0));
    std::vector<uint8_t> bytes = chunks.Bytes();
    QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
    ASSERT_NE(stream, nullptr);
    StreamHandler::ProcessStream(stream);
    QvStreamClose(stream, nullptr);
    // The cast also proves that the factory made the counting class and not a plain Entity.
    auto* entity = dynamic_cast<ShownEntity*>(SimManager::GetSingleton().FindAttributeHandler(id, nullptr));
    ASSERT_NE(entity, nullptr);
    QpClump* clump = entity->GetClump();
    ASSERT_NE(clump, nullptr);
    // Two atoms of radius 1.5 and 3, under a frame scaled 2 on one axis.
    for (float radius : {1.5f, 3.0f}) {
        QpAtomic* atomic = QpAtomicCreate();
        QpAtomicSetGeometry(atomic, QpGeometryCreateSpace(radius), 0);
        // Both atoms share the clump's own frame, so the stretch set below applies to both.
        QpAtomicSetFrame(atomic, QpClumpGetFrame(clump));
        QpClumpAddAtomic(clump, atomic);
    }
    const QvV3d stretch{1.0f, 2.0f, 1.0f};
    QvFrameScale(QpClumpGetFrame(clump), &stretch, qvCOMBINE_REPLACE);

    UICustomInterface& custom = UICustomInterface::GetSingleton();
    const std::vector<uint8_t> table = test::WriteUIEntityTable(
        {{"other", {9, 9, 9, 9}}, {"Hero", {0xC0, 0, 0, 1}}, {"third", {8, 8, 8, 8}}});
    // The entry is spelt "Hero" and rendered as "hero", so the lookup has to ignore case. The
    // neighbours on either side make it a real search.
    custom.SetEntityTable(table.data(), static_cast<uint32_t>(table.size()));
    QvCamera* camera = MainLoop::Render::GetCamera();
    const QvRaster* zRaster = QvCameraGetZRaster(camera);
    ASSERT_NE(zRaster, nullptr);
    // The control's corners are given in pixels of the camera's depth raster, so the positions
    // below are worked out from its size.
    const float w = static_cast<float>(QvRasterGetWidth(zRaster)), h = static_cast<float>(QvRasterGetHeight(zRaster));
    LumoCustomControl control;
    // Centred a quarter of the raster right of the middle.
    control.cornerA[0] = w * 0.5f;
    control.cornerB[0] = w;
    control.cornerA[1] = 0.0f;
    control.cornerB[1] = h;
    control.viewWindow[0] = 0.5f;
    control.viewWindow[1] = 0.25f;
    // Drawing happens only between BeginUpdate and EndUpdate; the later render outside them shows
    // the difference.
    ASSERT_NE(QvCameraBeginUpdate(camera), nullptr);
    custom.Render("hero x 5", &control);
    // The second render shows what must happen once, the lookup and the disabling, and what must
    // happen each time, the turn.
    custom.Render("hero x 5", &control);
    QvCameraEndUpdate(camera);
    EXPECT_EQ(control.pEntity, entity);
    EXPECT_EQ(entity->disabled, 1u);
    // The largest radius, 3, times the frame's largest scale, 2. Taking the first atom would give
    // 3, and ignoring the frame would also give 3.
    EXPECT_FLOAT_EQ(control.modelSize, 6.0f);
    // The third word of the parameter, 5, is taken in tenths.
    EXPECT_FLOAT_EQ(control.modelScale, 0.5f);
    // One degree in radians, about 0.01745, for each of the two renders.
    EXPECT_FLOAT_EQ(control.angle, 2.0f * 0.017453292f);
    // nx = (w/2 - 3w/4) / (w/2) = -0.5, ny = 0, depth 12, through the camera.
    const QvV3d inView{-0.5f * 12.0f * 0.5f, 0.0f, 12.0f};
    QvV3d expected;
    // The camera frame's world matrix takes the point from camera space to the world, where the
    // entity's position is given.
    QvV3dTransformPoint(&expected, &inView, QvFrameGetLTM(QvCameraGetFrame(camera)));
    const QvV3d placed = entity->GetPosition();
    EXPECT_NEAR(placed.x, expected.x, 1e-3f);
    EXPECT_NEAR(placed.y, expected.y, 1e-3f);
    EXPECT_NEAR(placed.z, expected.z, 1e-3f);
    // Scaled by the model scale once, not once more for every render.
    const QvMatrix* drawn = QvFrameGetMatrix(QpClumpGetFrame(clump));
    // Each axis ends up 0.5 long, so the stretch of 2 on the up axis is replaced, not multiplied.
    // Scaling again on the second render would have left 0.25.
    for (const QvV3d& axis : {drawn->right, drawn->up, drawn->at})
        EXPECT_NEAR(std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z), 0.5f, 1e-3f);
    EXPECT_TRUE(asserts.reports.empty());

    // Outside a camera update nothing is drawn or turned; a view window of
    // 0 is refused.
    custom.Render("hero", &control);
    EXPECT_FLOAT_EQ(control.angle, 2.0f * 0.017453292f);
    // This time the camera is updating, so the unchanged angle is due to the zero view window
    // alone.
    control.viewWindow[0] = 0.0f;
    ASSERT_NE(QvCameraBeginUpdate(camera), nullptr);
    custom.Render("hero", &control);
    QvCameraEndUpdate(camera);
    EXPECT_FLOAT_EQ(control.angle, 2.0f * 0.017453292f);
    EXPECT_EQ(asserts.Expressions(), test::Reported({"m_ViewWindow.x > 0.0f"}));
    // A parameter of one word scales by 0.1.
    LumoCustomControl plain;
    plain.viewWindow[0] = plain.viewWindow[1] = 1.0f;
    // Rendered outside a camera update, and the scale is set all the same: a control is prepared
    // at its first render whether or not it can be drawn.
    custom.Render("hero", &plain);
    EXPECT_FLOAT_EQ(plain.modelScale, 0.1f);
    custom.ClearEntityTable();
}

TEST_F(UIInterfacesTest, TheVideoTextIsParsedIntoTheParametersAndSentOnlyWhenValid) {
    test::VideoMessageWatch video;
    UIVideoInterface& ui = UIVideoInterface::GetSingleton();
    // 128 characters are one too many, since the check asks for fewer than 128.
    const std::string longName(128, 'v');
    // The four numbers are the parameters expected after parsing, for refused texts too. A null
    // report means that no text is looked for.
    struct Case {
        std::string text;
        bool valid;
        uint32_t loop, audio, mode, subtitles;
        const char* report;
    } cases[] = {
        {"vfile=intro.xmv audio=off loop", true, 1, 0, 0, 0, nullptr},
        {"rect=10,20,320,240 subt=utf16", true, 0, 1, 2, 2, nullptr},
        {"center single subt=utf8", true, 0, 1, 1, 1, nullptr},
        {"loop  center", true, 1, 1, 0, 0, nullptr},  // an empty word ends the list
        {"", false, 0, 1, 0, 0, "UIVideoInterface: error - no parameters.\n"},
        {"loop bogus", false, 1, 1, 0, 0, "UIVideoInterface: error - invalid keyword <bogus>.\n"},
        {"audio=maybe", false, 0, 1, 0, 0, "UIVideoInterface: error - invalid audio setting <maybe>.\n"},
        {"rect=1,2,3", false, 0, 1, 0, 0, "UIVideoInterface: error - invalid rectangle <1,2,3>.\n"},
        {"subt=yes", false, 0, 1, 0, 0, "UIVideoInterface: error - invalid subtitle setting <yes>.\n"},
        {" loop", true, 0, 1, 0, 0, "UIVideoInterface: error - no valid parameters.\n"},
        {"vfile=" + longName, false, 0, 1, 0, 0, nullptr},
    };
    // Both logs are emptied for each case, so after the loop the asserts hold only what the last
    // one, the overlong name, caused.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        reports.writes.clear();
        asserts.reports.clear();
        const size_t starts = video.starts.size();
        // Of the odd cases, " loop" begins with an empty word, so the list ends before loop is
        // read: the text is reported as having no valid parameters and yet is sent with the
        // defaults.
        EXPECT_EQ(ui.Start(c.text.c_str()), c.valid);
        // Each start begins from the defaults, so the audio=off of the first case does not reach
        // the second. Words before a bad one have already taken effect: "loop bogus" is refused
        // but leaves loop at 1.
        const VideoPlayParams& p = UIVideoInterface::GetParams();
        EXPECT_EQ(p.loop, c.loop);
        EXPECT_EQ(p.audio, c.audio);
        EXPECT_EQ(p.displayMode, c.mode);
        EXPECT_EQ(p.subtitles, c.subtitles);
        // A valid text sends exactly one start message and a refused one sends none.
        EXPECT_EQ(video.starts.size(), starts + (c.valid ? 1 : 0));
        if (c.report != nullptr) {
            EXPECT_NE(Reports().find(c.report), std::string::npos) << Reports();
        }
    }
    EXPECT_EQ(asserts.Expressions(), test::Reported({"strlen(parmStr) < 128"}));
    // The refused name is not copied, not even in part.
    EXPECT_STREQ(UIVideoInterface::GetParams().videoFile, "");

    ASSERT_TRUE(ui.Start("vfile=a.xmv afile=a.wav rect=10,20,320,240"));
    // Taken from the message that was sent, not from the interface's own parameters.
    const VideoPlayParams sent = video.starts.back();
    EXPECT_STREQ(sent.videoFile, "a.xmv");
    EXPECT_STREQ(sent.audioFile, "a.wav");
    EXPECT_EQ(std::vector<uint32_t>(sent.rect, sent.rect + 4), (std::vector<uint32_t>{10, 20, 320, 240}));
    ui.Close();
    // None of these movies is there: each start that was sent ended at once,
    // as a movie that plays to its end does (reason 0), then the close.
    EXPECT_EQ(video.closes, (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 1}));
}

TEST_F(UIInterfacesTest, AStreamThatCannotPlayIsReportedAndAnswersNoHandle) {
    // Without the game audio no stream can play.
    Audio_SystemShutdown();
    // Handle 0 stands for no stream, so a caller can test the result directly.
    EXPECT_EQ(UISoundInterface::GetSingleton().PlayStream("music\\menu.wav", 1, 0.5f), 0u);
    EXPECT_EQ(ReportsWith({"Can't play stream"}), "Can't play stream music\\menu.wav from the User Interface.\n|");
}

}  // namespace
