// The front end over the real framework: construction, masters loaded and
// unloaded as resources, the bin table, the slots and the pending queue,
// the two ticks and the debug table.
#include "sequa/sequa.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/time/gametime.h"
#include "sequa/sequencebin.h"
#include "tests/sequa/countingnew.h"
#include "tests/sequa/sequafrontfixture.h"
#include "tests/support/configuration.h"
#include "tests/support/debugdrawrecorder.h"
#include "tests/support/recording.h"

namespace {

using test::sequa::BinWriter;
using test::sequa::Bytes;
using test::sequa::MasterWriter;

// Adds nothing to its base: front, game, asserts, Load and Messages are inherited, and the class
// only gives the suite its name.
class SequaTest : public test::SequaFrontTest {};

// Follows one front end from the state the fixture built it in to its deletion. game.Take() hands
// back the recorded interface calls and empties the record, so a bare Take() discards what came
// before and the next comparison sees only newer calls.
TEST_F(SequaTest, ConstructionRegistersInitsAndLinksAndDestructionUndoesIt) {
    EXPECT_EQ(Sequa::GetSingletonPtr(), front);
    EXPECT_EQ(CResourceHandler::FindHandler("SEQUA_SEQ_MASTER"), front);
    EXPECT_EQ(front->GetLinkPriority(iMsgRunningTick), 0x1001u);
    EXPECT_EQ(front->GetLinkPriority(iMsgPausedTick), 0x1001u);
    EXPECT_EQ(game.Take(), "init");
    Load(Master({1}), "a.seq");
    Sequa::start(ById(1));
    game.Take();
    // Deleting the front end is the step under test, so the fixture's pointer is cleared at once;
    // otherwise it would dangle for whatever uses front afterwards.
    delete front;
    front = nullptr;
    // Shutdown stops the running sequence before the interface's shutdown.
    const std::string calls = game.Take();
    // "shutdown" is eight characters long, so comparing the last eight proves it is the final
    // call. The onSequenceStop found anywhere in the same string must then have come before it.
    EXPECT_EQ(calls.substr(calls.size() - 8), "shutdown") << calls;
    EXPECT_NE(calls.find("onSequenceStop"), std::string::npos) << calls;
    EXPECT_EQ(CResourceHandler::FindHandler("SEQUA_SEQ_MASTER"), nullptr);
    EXPECT_EQ(Sequa::GetSingletonPtr(), nullptr);
    EXPECT_TRUE(Messages().empty());

    // Without an allocator nothing else happens.
    Sequa none(nullptr);
    // Comparing Has() with kReportsChecks covers both kinds of build: where checks are reported
    // the text must be present, elsewhere it must be absent. The same idiom is used for the other
    // failed checks in these tests.
    EXPECT_EQ(Has(Expressions(), "m_pAllocator"), test::kReportsChecks);
    EXPECT_EQ(CResourceHandler::FindHandler("SEQUA_SEQ_MASTER"), nullptr);
    EXPECT_EQ(game.Take(), "");
}

// Three masters fill the table as 1 2 3 4 5. The third one brings its own bin 2, which is left out
// because that identifier is taken, so six bins yield five entries.
TEST_F(SequaTest, TheTableKeepsTheFirstOfAnIdentifierAndSwapRemoves) {
    void* a = Load(Master({1}), "a.seq");
    void* b = Load(Master({2, 3}), "b.seq");
    // The "c" prefix gives this master's bins names such as "c4", so a name tells which master a
    // bin came from: the lookup of 2 below must answer "bin2", not "c2".
    void* c = Load(Master({4, 5, 2}, "c"), "c.seq");
    ASSERT_EQ(Sequa::getLoadedSequenceBinCount(), 5);
    EXPECT_EQ(Ids(), "1 2 3 4 5");
    // Lookups find the first; names compare case-sensitively.
    EXPECT_STREQ(Sequa::findSequenceBinById(2)->mName, "bin2");
    EXPECT_EQ(Sequa::findSequenceBin("c4"), Sequa::findSequenceBinById(4));
    EXPECT_EQ(Sequa::findSequenceBin("C4"), nullptr);
    EXPECT_EQ(Sequa::findSequenceBin(nullptr), nullptr);
    // Valid indices run from 0 to count - 1. With five bins loaded, -1 and 5 are the nearest
    // values outside and answer null.
    EXPECT_EQ(Sequa::getSequenceBin(-1), nullptr);
    EXPECT_EQ(Sequa::getSequenceBin(5), nullptr);
    EXPECT_NE(Sequa::findSequenceMaster(b), nullptr);
    // The last entries move into the places of the middle master's bins.
    Unload(b);
    // Removing 2 moves the last entry, 5, into its place, giving 1 5 3 4; removing 3 then moves 4,
    // giving 1 5 4. Table order is therefore not load order once a master has gone.
    EXPECT_EQ(Ids(), "1 5 4");
    EXPECT_EQ(Sequa::findSequenceMaster(b), nullptr);
    EXPECT_TRUE(Messages().empty());
    // c's copy of 2 was never registered.
    Unload(c);
    // Unloading c asks for 4, 5 and 2 to be removed. The first two go; its own 2 is not in the
    // table, which is the one report expected here.
    EXPECT_EQ(Ids(), "1");
    EXPECT_EQ(Has(Messages(), "ERROR : Sequa::freeResource : Sequence binary not found for resource freeing."), test::kReportsChecks);
    Unload(a);
    EXPECT_EQ(Sequa::getLoadedSequenceBinCount(), 0);
    EXPECT_EQ(Sequa::getSequenceBin(0), nullptr);
}

// Each case differs in how far loading gets: no valid master, a valid master with one refused bin,
// or a stream too short to read. The columns say whether resource data comes back, how many bins
// are registered and what is reported.
TEST_F(SequaTest, BadMastersRegisterNothingOfWhatFails) {
    BinWriter badVersion;
    badVersion.id = 9;
    badVersion.version = 2;
    BinWriter good;
    good.id = 8;
    MasterWriter badMagic;
    badMagic.badMagic = true;
    badMagic.Add(good);
    struct Case {
        const char* what;
        Bytes bytes;
        int64_t size;
        bool data;
        int32_t registered;
        const char* check;    // the failed check, where the build reports checks
        uint32_t kind;        // its kind: a warning, or the read's verification
        std::string refusal;  // reported in every build, naming the file
    };
    // The refused bin comes first on purpose: "bin 0" appears in the report, and the count of 1
    // shows that the good bin after it is still registered.
    const Bytes mixed = MasterWriter().Add(badVersion).Add(good).Build();
    const Case cases[] = {
        {"bad magic", badMagic.Build(), -1, true, 0,
         "ERROR: Sequa::parseResource : sequence master resource isn't valid", WARNING,
         "Sequence master bad magic: not a sequence master (magic or bin table), nothing registered\n"},
        {"one bin refused", mixed, -1, true, 1, "ERROR: Sequa::parseResource : sequence binary resource isn't valid",
         WARNING, "Sequence master one bin refused: bin 0 refused, not registered\n"},
        // Refused before the read, which fails its verification all the same.
        {"larger than its stream", mixed, static_cast<int64_t>(mixed.size()) + 1, false, 0,
         "GetDataFromStream(loadInfo) == RET_SUCCESS", VERIFY,
         "Sequence master larger than its stream: " + std::to_string(mixed.size() + 1) +
             " bytes declared, the stream holds fewer\n"},
    };
    for (const Case& c : cases) {
        // The recorder lives for one round, so it is taken out of target 0 right after the load.
        // Left in place, the reporting code would keep a pointer to a destroyed object.
        test::RecordingReportTarget reports;
        ReportAddTarget(0, &reports);
        void* data = Load(c.bytes, c.what, c.size);
        ReportRemoveTarget(0);
        EXPECT_EQ(data != nullptr, c.data) << c.what;
        EXPECT_EQ(Sequa::getLoadedSequenceBinCount(), c.registered) << c.what;
        const auto site = std::find_if(asserts.reports.begin(), asserts.reports.end(),
                                       [&](const test::RecordedAssert& a) { return a.message == c.check; });
        // A build that does not report checks finds no entry here, and the kind is then not
        // examined. The Has() comparison further down still covers both builds.
        if (site != asserts.reports.end()) {
            EXPECT_EQ(site->kind, c.kind) << c.what;
            // A verification's text is the verified call itself.
            if (c.kind == VERIFY) {
                EXPECT_EQ(site->expression, c.check) << c.what;
            }
        }
        EXPECT_EQ(Has(Messages(), c.check), test::kReportsChecks) << c.what;
        EXPECT_NE(reports.Text().find(c.refusal), std::string::npos) << c.what << ": " << reports.Text();
        // A master with a bad magic still returns data although it registered nothing, so it has
        // to be unloaded too. The short stream returns null and leaves nothing to unload.
        if (data != nullptr) Unload(data);
        EXPECT_EQ(Sequa::getLoadedSequenceBinCount(), 0) << c.what;
    }
    front->Unload("SEQUA_SEQ_MASTER", nullptr);
    EXPECT_EQ(Has(Messages(), "pResource"), test::kReportsChecks);
}

// The identifiers are loaded in order, so the table is full after 256 and it is 257 that finds no
// room: the check 256 < 256 fails. Unloading still tries to remove 257 and reports it as not
// found, while the other 256 are removed.
TEST_F(SequaTest, A257thBinIsReportedAndNotRegistered) {
    std::vector<uint32_t> ids;
    for (uint32_t id = 1; id <= 257; ++id) ids.push_back(id);
    void* data = Load(Master(ids), "full.seq");
    EXPECT_EQ(Sequa::getLoadedSequenceBinCount(), 256);
    EXPECT_EQ(Sequa::findSequenceBinById(257), nullptr);
    EXPECT_EQ(Has(Expressions(), "smLoadedSequenceBinCount < scMaxNumSequenceBinsLoaded"), test::kReportsChecks);
    Unload(data);
    EXPECT_EQ(Sequa::getLoadedSequenceBinCount(), 0);
    EXPECT_EQ(Has(Messages(), "not found for resource freeing"), test::kReportsChecks);
}

TEST_F(SequaTest, SixteenSlotsThenTheSlotAssertionDropsEvenADeferredRequest) {
    Load(Master({1}), "a.seq");
    // One bin may run in several slots at the same time, so a single loaded bin is enough to fill
    // all sixteen.
    for (int i = 0; i < 16; ++i) Sequa::start(ById(1));
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(Sequa::getSequence(i)->isActive()) << i;
    // The two rounds send the same request, plain and deferred. A pending count of 0 after both
    // shows that a full slot table turns a deferred request away instead of queueing it for later.
    for (uint32_t flags : {0u, static_cast<uint32_t>(SEQSTART_DEFER)}) {
        SequenceStartInfo info = ById(1);
        info.mFlags |= flags;
        Sequa::start(info);
        EXPECT_EQ(Has(Messages(), "ERROR: Sequa::start : unable to find open sequence slot"), test::kReportsChecks) << flags;
        EXPECT_EQ(Sequa::getPendingStartCount(), 0);
    }
    Sequa::stopAll();
    for (int i = 0; i < 16; ++i) EXPECT_FALSE(Sequa::getSequence(i)->isActive()) << i;
}

TEST_F(SequaTest, PendingRequestsWaitForTheirBinOrTheNextUpdate) {
    // By identifier before the master loads: queued, the ninth dropped silently.
    for (int i = 0; i < 9; ++i) Sequa::start(ById(7));
    EXPECT_EQ(Sequa::getPendingStartCount(), 8);
    Sequa::update(0.0f);
    EXPECT_EQ(Sequa::getPendingStartCount(), 8);
    Load(Master({7}), "late.seq");
    Sequa::update(0.0f);
    EXPECT_EQ(Sequa::getPendingStartCount(), 0);
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(Sequa::getSequence(i)->isActive()) << i;
    EXPECT_FALSE(Sequa::getSequence(8)->isActive());
    Sequa::stopAll();

    // Deferred with a loaded bin, by identifier and by pointer: the next update.
    for (bool byPointer : {false, true}) {
        SequenceStartInfo info = ById(7);
        // The comma joins both assignments under the if. With the identifier set to 0, the pointer
        // alone names the bin.
        if (byPointer) info.mpSequenceBin = Sequa::findSequenceBinById(7), info.mSequenceBinId = 0;
        info.mFlags |= SEQSTART_DEFER;
        Sequa::start(info);
        EXPECT_FALSE(Sequa::getSequence(0)->isActive()) << byPointer;
        EXPECT_EQ(Sequa::getPendingStartCount(), 1) << byPointer;
        // The queued copy has already lost its defer flag, so the update that takes it up handles
        // an ordinary start request.
        EXPECT_EQ(Sequa::smaPendingStarts[0].mFlags & SEQSTART_DEFER, 0u);
        Sequa::update(0.0f);
        EXPECT_TRUE(Sequa::getSequence(0)->isActive()) << byPointer;
        EXPECT_EQ(Sequa::getPendingStartCount(), 0) << byPointer;
        Sequa::stopAll();
    }
    // The same request from within an update starts at once.
    SequenceStartInfo info = ById(7);
    info.mFlags |= SEQSTART_DEFER;
    // Set by hand to imitate a start made while an update is running, and cleared straight
    // afterwards so that later starts are not taken for such calls.
    Sequa::smbInUpdate = true;
    Sequa::start(info);
    Sequa::smbInUpdate = false;
    EXPECT_TRUE(Sequa::getSequence(0)->isActive());
    // An empty record over the whole test also proves the silence of the dropped ninth request.
    EXPECT_TRUE(Messages().empty());
}

// Slots 0 and 2 run bins of master a, slot 1 runs a bin of b, and the queue holds one request for
// a. The deferred start takes no slot, which is why the following start of bin 2 lands in slot 2.
TEST_F(SequaTest, UnloadStopsTheSequencesOfItsBinsAndDropsTheirRequests) {
    void* a = Load(Master({1, 2}), "a.seq");
    Load(Master({3}), "b.seq");
    Sequa::start(ById(1));
    Sequa::start(ById(3));
    SequenceStartInfo deferred;
    deferred.mpSequenceBin = Sequa::findSequenceBinById(2);
    deferred.mFlags |= SEQSTART_DEFER;
    Sequa::start(deferred);
    Sequa::start(ById(2));
    ASSERT_EQ(Sequa::getPendingStartCount(), 1);
    ASSERT_TRUE(Sequa::getSequence(2)->isActive());
    game.Take();
    Unload(a);
    EXPECT_FALSE(Sequa::getSequence(0)->isActive());
    EXPECT_TRUE(Sequa::getSequence(1)->isActive());
    EXPECT_FALSE(Sequa::getSequence(2)->isActive());
    EXPECT_EQ(Sequa::getPendingStartCount(), 0);
    const std::string stop = "screenBlurEnd 0; screenBloomEnd 0; screenFocusEnd 0; onSequenceStop";
    // Two copies of the stop calls, for slots 0 and 2. A third would mean that b's sequence had
    // been stopped as well.
    EXPECT_EQ(game.Take(), stop + "; " + stop);
    // A request naming a bin of a master gone is refused, not played.
    Sequa::start(deferred);
    EXPECT_FALSE(Sequa::getSequence(0)->isActive());
    EXPECT_EQ(Has(Messages(), "ERROR: Sequa::start : sequence binary is not loaded"), test::kReportsChecks);
}

TEST_F(SequaTest, TicksAdvanceRunningSequencesAndScaleTimeOnlyWithACamera) {
    BinWriter plain;
    plain.id = 1;
    plain.Wait(10.0f);
    BinWriter camera;
    camera.id = 2;
    camera.CameraCreate(1);
    camera.Wait(10.0f);
    Load(MasterWriter().Add(plain).Add(camera).Build(), "t.seq");
    // The two scales differ, so a write to the game's time scale shows up: 1.0 means untouched,
    // 0.5 means the camera sequence applied its own. Both values are exact in binary, which allows
    // plain equality.
    Sequa::smTimeScale = 0.5f;
    g_gameTime.timeScale = 1.0f;
    g_gameTime.gameDeltaSeconds = 0.25f;
    Sequa::start(ById(1));
    CEventHandler::SendMsg(CMsg(iMsgRunningTick, uintptr_t{0}));
    EXPECT_FLOAT_EQ(Sequa::getSequence(0)->getTime(), 0.25f);
    EXPECT_EQ(g_gameTime.timeScale, 1.0f);
    CEventHandler::SendMsg(CMsg(iMsgPausedTick, uintptr_t{0}));
    EXPECT_FLOAT_EQ(Sequa::getSequence(0)->getTime(), 0.25f);
    Sequa::start(ById(2));
    EXPECT_TRUE(Sequa::isCameraSequenceActive());
    // Paused ticks never scale.
    CEventHandler::SendMsg(CMsg(iMsgPausedTick, uintptr_t{0}));
    EXPECT_EQ(g_gameTime.timeScale, 1.0f);
    CEventHandler::SendMsg(CMsg(iMsgRunningTick, uintptr_t{0}));
    EXPECT_EQ(g_gameTime.timeScale, 0.5f);
    // Sequence 1 saw one paused and one running tick of 0.25 seconds; a time of 0.25 shows that
    // the paused one did not advance it.
    EXPECT_FLOAT_EQ(Sequa::getSequence(1)->getTime(), 0.25f);
    // Not reset when the camera sequence ends.
    Sequa::getSequence(1)->stop();
    EXPECT_FALSE(Sequa::isCameraSequenceActive());
    // A third value, neither 1.0 nor 0.5, shows that a running tick without a camera sequence
    // writes nothing at all.
    g_gameTime.timeScale = 0.75f;
    CEventHandler::SendMsg(CMsg(iMsgRunningTick, uintptr_t{0}));
    EXPECT_EQ(g_gameTime.timeScale, 0.75f);
    // These are globals that outlive the test, so they are put back for the tests that follow.
    Sequa::smTimeScale = 1.0f;
    g_gameTime = GameTimeState{};
}

TEST_F(SequaTest, TheFrontEndAllocatesNothingOnceItsMastersAreLoaded) {
    BinWriter w;
    w.id = 1;
    w.Wait(0.5f);
    w.ScriptEvent(1, "beat");
    w.Wait(0.5f);
    Load(MasterWriter().Add(w).Build(), "quiet.seq");
    // Recording builds text, which could allocate inside the counted span. The count is taken
    // after the load because loading is allowed to allocate.
    game.recording = false;
    const unsigned long before = test::CountedAllocations();
    for (int round = 0; round < 2; ++round) {
        Sequa::start(ById(1));
        SequenceStartInfo deferred = ById(1);
        deferred.mFlags |= SEQSTART_DEFER;
        Sequa::start(deferred);
        // The two waits last 1 second and 40 updates cover about 1.33, so both the direct and the
        // deferred sequence end within a round. The second round then repeats everything on used
        // slots and queue entries.
        for (int i = 0; i < 40; ++i) Sequa::update(1.0f / 30.0f);
    }
    EXPECT_EQ(test::CountedAllocations(), before);
    EXPECT_FALSE(Sequa::getSequence(0)->isActive());
}

// The table is a development tool: Final draws nothing, whatever runs.
TEST_F(SequaTest, TheDebugTableListsEachRunningSequenceAndItsCamera) {
    test::DebugDrawRecorder drawn;
    Sequa::smbDisplayInfo = true;
    WithRenderCamera([&] {
        Sequa::display();
        EXPECT_TRUE(drawn.texts.empty()) << "no header without a running sequence";
        BinWriter plain;
        plain.id = 1;
        plain.name = "first";
        plain.duration = 65.5f;
        plain.Wait(10.0f);
        BinWriter camera;
        camera.id = 2;
        camera.name = "second";
        camera.CameraCreate(1);
        camera.Wait(10.0f);
        Load(MasterWriter().Add(plain).Add(camera).Build(), "d.seq");
        // Started in the reverse of their load order: "second" gets slot 0 and is listed first,
        // yet shows (1), its index in the bin table.
        Sequa::start(ById(2));
        Sequa::start(ById(1));
        Sequa::update(0.5f);
        // Set after the update and just before drawing, so the table shows these values. The angle
        // is in radians and is printed in degrees: 1.5707964 becomes 90.00.
        SequaCamera::smCameraPosition = {1.0f, 2.0f, 3.0f};
        SequaCamera::smCameraAngles = {0.0f, 1.5707964f, 0.0f};
        SequaCamera::smCameraFov = 1.0f;
        Sequa::display();
        std::string table;
        for (const DebugDrawnText& t : drawn.texts)
            table += std::to_string(t.x) + "," + std::to_string(t.y) + " " + t.text + "\n";
        // Times are also shown as frames at 30 per second: 0.5 s is frame 15 and 65.5 s is 1965
        // frames, printed as 1:5.50 once it passes a minute. Rows are 14 apart, and only the
        // sequence with a camera has the three camera rows.
        EXPECT_EQ(table, test::kDevelopmentTools
                             ? "30,25 Frame\n110,25 Time\n310,25 (idx) Sequence Name\n"
                               "30,39 15 (30)\n110,39 0.50 (1.00)\n310,39 (1) second\n"
                               "30,53  -CamPos:\n110,53 1.00  2.00  3.00\n"
                               "30,67  -CamRot:\n110,67 0.00  90.00  0.00\n"
                               "30,81  -CamFOV:\n110,81 1.00\n"
                               "30,95 15 (1965)\n110,95 0.50 (1:5.50)\n310,95 (0) first\n"
                             : "");
    });
    Sequa::smbDisplayInfo = false;
    drawn.texts.clear();
    // Both sequences are still running here, so the cleared flag alone accounts for the empty
    // drawing.
    Sequa::display();
    EXPECT_TRUE(drawn.texts.empty());
    // Without the interface: the report and nothing drawn.
    Sequa::smbDisplayInfo = true;
    SequaInterface* saved = SequaInterface::smpInterface;
    // The pointer is taken away only around this one call and restored before the checks, so that
    // later code finds the interface again.
    SequaInterface::smpInterface = nullptr;
    Sequa::display();
    SequaInterface::smpInterface = saved;
    Sequa::smbDisplayInfo = false;
    EXPECT_EQ(Has(Messages(), "Sequa::display : SequaInterface not set"), test::kReportsChecks);
    EXPECT_TRUE(drawn.texts.empty());
}

}  // namespace
