// ShowDl over hand-made display lists, Video and EndVideo over the video
// manager's record of what it was asked.
#include "framework/modules/console/videocommands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/report.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/core/graphics/displaylist.h"
#include "framework/mainloop/mainloop.h"
#include "framework/modules/videomanager/videomanager.h"
#include "tests/support/videomessagewatch.h"
#include "tests/framework/modules/console/consolefixture.h"
#include "tests/support/consoleoutput.h"
#include "tests/support/recording.h"

namespace {

bool Enter(test::ColouredOutput& log, const std::string& line) {
    return ConsoleDebugScript().Run(log.out, line.c_str(), static_cast<uint32_t>(line.size()));
}

// A display list whose layers counted `base` + layer elements at their last run.
struct CountedList {
    explicit CountedList(uint32_t base) {
        for (uint32_t i = 0; i < SHOWDL_LAYERS; ++i) layers[i].lastCount = base + i;
    }
    TOVU::QpDisplayListLayer layers[SHOWDL_LAYERS];
    TOVU::QpDisplayList list{SHOWDL_LAYERS, layers};
};

const char* kShowDlHelp = "{13}ShowDl viewIndex\n{4}   Show the display list layers info for a viewport\n"
                          "{4}   ShowDl 0 to turn off\n";

class ShowDlTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (GetShowDlData().numberOfDisplayList > 0) UnregisterShowDlCommand(&main.list);
        if (ConsoleFindRetainedStringDisplay(CmdStr_ShowDl) != nullptr)
            ConsoleUnregisterRetainedStringDisplay(CmdStr_ShowDl);
    }
    test::RecordingAssertHandler asserts;
    CountedList main{0};
};

TEST_F(ShowDlTest, TheLineShowsTheChosenListsFifteenCounts) {
    RegisterShowDlCommand(&main.list);
    test::ColouredOutput log;
    EXPECT_TRUE(Enter(log, "ShowDl 1"));
    EXPECT_EQ(ConsoleRetainedLines(nullptr),
              std::vector<std::string>{"DL: 000 001 002 003 004 005 006 007 008 009 010 011 012 013 014"});
    const RetainedStringDisplay* pLine = ConsoleFindRetainedStringDisplay(CmdStr_ShowDl);
    ASSERT_NE(pLine, nullptr);
    EXPECT_EQ(pLine->m_Colour, 14u);
    EXPECT_EQ(pLine->m_Flags, 1u);

    struct Case {
        const char* line;
        bool answer;
        bool shown;
    };
    const Case cases[] = {
        {"ShowDl 2", false, true},   // one list registered
        {"ShowDl", false, true},     {"ShowDl 1 1", false, true}, {"ShowDl -1", false, true},
        {"ShowDl off", true, false},  // no digits: 0
        {"ShowDl 0", true, false},   {"ShowDl 1", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        test::ColouredOutput out;
        EXPECT_EQ(Enter(out, c.line), true);  // the command ran
        EXPECT_EQ(out.text, c.answer ? "" : kShowDlHelp);
        EXPECT_EQ(ConsoleFindRetainedStringDisplay(CmdStr_ShowDl) != nullptr, c.shown);
    }
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(ShowDlTest, LargeCountsAreCutToTheLineAndAThirdListIsRefused) {
    CountedList big(4000000000u), third(0);
    RegisterShowDlCommand(&big.list);
    char one[] = "1";
    char* argv[] = {one};
    test::ColouredOutput log;
    EXPECT_TRUE(ConsoleShowDlCommand(1, argv, const_cast<CmdDat_ShowDl*>(&GetShowDlData()), log.out));
    const std::vector<std::string> lines = ConsoleRetainedLines(nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), RETAINED_LINE_SIZE - 1);
    EXPECT_EQ(lines[0].substr(0, 25), "DL: 4000000000 4000000001");

    RegisterShowDlCommand(&third.list);  // also meets the registered command
    RegisterShowDlCommand(&main.list);
    EXPECT_EQ(GetShowDlData().numberOfDisplayList, 2);
    ASSERT_EQ(asserts.reports.size(), 2u);
    EXPECT_EQ(asserts.reports[0].message, "This command is already registered 'ShowDl'\n");
    EXPECT_EQ(asserts.reports[1].message, "increase MAX_NUMBER_OF_DISPLAY_LIST, too many viewport?");

    // The shown list goes: its line goes too, and the count drops.
    UnregisterShowDlCommand(&big.list);
    EXPECT_EQ(GetShowDlData().numberOfDisplayList, 1);
    EXPECT_EQ(GetShowDlData().displayListToShow, 0);
    EXPECT_EQ(ConsoleFindRetainedStringDisplay(CmdStr_ShowDl), nullptr);
    EXPECT_EQ(GetShowDlData().displayList[0], &third.list);
    ConsoleRegisterCommand("ShowDl", ConsoleShowDlCommand, nullptr, ConsoleShowDlHelp, nullptr);
    UnregisterShowDlCommand(&third.list);
    EXPECT_EQ(GetShowDlData().numberOfDisplayList, 0);
}

class VideoCommandTest : public test::ConsoleEventsTest {
protected:
    void SetUp() override {
        test::ConsoleEventsTest::SetUp();
        if (HasFatalFailure()) return;
        video = new VideoManager;
        VideoManager::Init(&allocator);
        watch = new test::VideoMessageWatch;
        ConsoleRegisterCommand("Video", ConsoleVideoCommand, nullptr, ConsoleVideoHelp, nullptr);
        ConsoleRegisterCommand("EndVideo", ConsoleEndVideoCommand, nullptr, nullptr, nullptr);
        MainLoop::Logic::SetRunningMode();
    }
    void TearDown() override {
        ConsoleUnregisterCommand("Video");
        ConsoleUnregisterCommand("EndVideo");
        delete watch;
        delete video;
        VideoManager::Shutdown();
        for (CEventId* id : {&iMsgVideoStart, &iMsgVideoClose})
            while (id->IsRegistered()) CEventHandler::UnRegisterMsg(*id);
        test::ConsoleEventsTest::TearDown();
        EXPECT_TRUE(asserts.reports.empty());
    }
    static bool Paused() { return MainLoop::Logic::GetTickMsg().Id == GetMsgId(iMsgPausedTick); }
    test::RecordingAssertHandler asserts;
    test::RecordingAllocator allocator;
    VideoManager* video = nullptr;
    test::VideoMessageWatch* watch = nullptr;
};

TEST_F(VideoCommandTest, ArgumentsFillThePlayParametersAndAMovieThatCannotPlayPausesNothing) {
    test::ColouredOutput log;
    EXPECT_TRUE(Enter(log, "Video kelp.vp6 music.asf -l x=5 -r x=10 y=-3 w=200 h=100"));
    ASSERT_EQ(watch->starts.size(), 1u);
    const VideoPlayParams& p = watch->starts.back();
    EXPECT_STREQ(p.videoFile, "kelp.vp6");
    EXPECT_STREQ(p.audioFile, "music.asf");
    EXPECT_EQ(p.loop, 1u);
    EXPECT_EQ(p.audio, 1u);
    EXPECT_EQ(p.displayMode, 2u);
    EXPECT_EQ(static_cast<int32_t>(p.rect[0]), 10);  // the x=5 before -r is ignored
    EXPECT_EQ(static_cast<int32_t>(p.rect[1]), -3);
    EXPECT_EQ(p.rect[2], 200);
    EXPECT_EQ(p.rect[3], 100);
    // The start failed (the watch lets the manager make no player): the
    // logic runs on, and the console says so, where the manager's word goes
    // to the program's output.
    EXPECT_FALSE(Paused());
    EXPECT_EQ(log.text, "{1}cannot play kelp.vp6: no memory for its player\n");

    EXPECT_TRUE(Enter(log, "Video film.asf.vp6 -s16 t.stf l.loc f.met -a"));
    const VideoPlayParams& q = watch->starts.back();
    EXPECT_STREQ(q.videoFile, "film.asf.vp6");
    EXPECT_STREQ(q.audioFile, "film.asf.vp6");  // the first argument is tested too
    EXPECT_STREQ(q.timingFile, "t.stf");
    EXPECT_STREQ(q.localeFile, "l.loc");
    EXPECT_STREQ(q.fontFile, "f.met");
    EXPECT_EQ(q.subtitles, 2u);
    EXPECT_EQ(q.audio, 0u);
    EXPECT_EQ(q.loop, 0u);
    EXPECT_EQ(q.displayMode, 1u);

    EXPECT_TRUE(Enter(log, "EndVideo"));
    // Neither movie is there: each ended at once as a movie that plays to
    // its end does (reason 0), then the close on request.
    EXPECT_EQ(watch->closes, (std::vector<int32_t>{0, 0, 1}));
    EXPECT_FALSE(Paused());
}

// EndVideo with no movie playing sets the logic running and says nothing:
// the manager's close took away a render link it did not have, and with the
// level's drawers linked to that message the message system said "Unable to
// find link for iMsgDoRender".
TEST_F(VideoCommandTest, EndVideoWithNoMovieSetsTheLogicRunningAndSaysNothing) {
    RegisterRenderMessages();
    struct Drawer : CEventHandler {
        void HandleEvents(const CMsg&) override {}
    } drawer;
    drawer.LinkMsg(iMsgDoRender, "QvCamera*", EVENT_PRIORITY_DEFAULT);
    const uint32_t verbosity = ReportGetVerbosity();
    ReportSetVerbosity(REPORT_VERBOSITY_3);
    test::RecordingReportTarget reports;
    ReportAddTarget(0, &reports);
    MainLoop::Logic::SetPausedMode();
    test::ColouredOutput log;
    EXPECT_TRUE(Enter(log, "EndVideo"));
    EXPECT_FALSE(Paused());
    EXPECT_EQ(watch->closes, std::vector<int32_t>{1});
    EXPECT_EQ(log.text, "");
    ReportRemoveTarget(0);
    ReportSetVerbosity(verbosity);
    drawer.UnLinkMsg(iMsgDoRender);
    UnRegisterRenderMessages();
    EXPECT_EQ(reports.Text(), "");
}

TEST_F(VideoCommandTest, NoArgumentOrMoreThanNinePrintTheSyntaxAndPlayNothing) {
    for (const char* line : {"Video", "Video a b c d e f g h i j"}) {
        SCOPED_TRACE(line);
        test::ColouredOutput log;
        Enter(log, line);
        EXPECT_EQ(log.text.rfind("{14}invalid video syntax\n Video <videofile>", 0), 0u);
        EXPECT_NE(log.text.find("{14}example: video kelp_xa.vp6 unicode-met1.met jexample.loc jexample.stf\n"),
                  std::string::npos);
    }
    EXPECT_TRUE(watch->starts.empty());
    EXPECT_FALSE(Paused());
    // Nine are taken.
    test::ColouredOutput log;
    Enter(log, "Video a b c d e f g h i");
    EXPECT_EQ(watch->starts.size(), 1u);
}

}  // namespace
