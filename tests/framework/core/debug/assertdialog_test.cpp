/*
 * Runs the assertion dialog pass by pass and checks what it draws, which answer it returns and
 * after how many passes. The tests supply the pad states, stack, symbol names, host pump and
 * pauses, so nobody has to sit at the pad. A dialog test scripts the pad, calls Show or reports
 * through an AssertHandler, then reads the drawn cells and the pass count. Seam, launch answer,
 * host pump and quit flag are shared by the whole process, so the fixture puts them back after a
 * test. The last test covers the debug menu page that holds the assertion switches.
 */
#include "framework/core/debug/assertdialog.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/hash.h"
#include "framework/core/debug/asserthandler.h"
#include "framework/core/input/inputdevicemanager.h"
#include "framework/modules/debugmenu/debugmenu.h"
#include "framework/modules/debugmenu/debugmenumanager.h"
#include "framework/modules/console/consolewindow.h"
#include "framework/toolkits/debugtools/debugkeybuffer.h"
#include "framework/toolkits/debugtools/debugtooldispatcher.h"
#include "platform/input/pads.h"
#include "platform/kernel/launch.h"
#include "tests/support/debugdrawrecorder.h"
#include "tests/support/debugkeyboardfeed.h"
#include "tests/support/frameworkfixture.h"
#include "tests/support/gfx/golden.h"
#include "tests/support/gfx/recordingdevice.h"
#include "tests/support/kernelfixture.h"
#include "tests/vandre/qzfsfixture.h"
#include "vandre/src/qvfile.h"
#include "vandre/src/qvimage.h"
#include "vandre/tool/bmp/qzbmp.h"

namespace {

namespace input = platform::input;
using namespace QvCoreFiles;

// Fixed frames and names in place of the program's back trace and symbol
// file: entry i is 0x1000 + i, named "f<i>(int)" once the lookup reads.
struct FakeStack {
    static inline uint32_t frames = 10;
    static inline bool hasSymbols = true;
    static inline uint32_t reads = 0;
    static inline bool closed = false;

    // Writes at most count entries, so a small frames value plays a shallow stack: with frames at
    // 3, only 0x1000 to 0x1002 are filled in and 3 is returned.
    static uint32_t Capture(uintptr_t* addresses, uint32_t count) {
        uint32_t n = frames < count ? frames : count;
        for (uint32_t i = 0; i < n; ++i) addresses[i] = 0x1000 + i;
        return n;
    }
    static int Open() { return hasSymbols ? 3 : -1; }
    // Counts its calls: true for the first two, false from the third on. Resolve looks at the same
    // counter, so a test that opens several dialogs sets reads back to 0 to see the whole lookup
    // again.
    static bool ReadNext(int) { return ++reads <= 2; }
    static int Resolve(uintptr_t* addresses, const char** names, uint32_t count, char** pool, uint32_t* remaining) {
        // Two reads have to come first; a caller that asks for names earlier gets 0 and no names.
        if (reads < 2) return 0;
        for (uint32_t i = 0; i < count; ++i) {
            // n leaves out the terminator, so pool and remaining move by n + 1 and the next name
            // starts right behind: "f5(int)" takes 7 characters and a zero, 8 bytes.
            const int n = std::snprintf(*pool, *remaining, "f%u(int)", static_cast<unsigned>(addresses[i] - 0x1000));
            names[i] = *pool;
            *pool += n + 1;
            *remaining -= static_cast<uint32_t>(n + 1);
        }
        return 1;
    }
    static void Close(int) { closed = true; }
};

class AssertDialogTest : public test::FrameworkTest {
protected:
    void SetUp() override {
        test::FrameworkTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked here before the rest is built on it.
        if (HasFatalFailure()) return;
        // These are static and keep what the test before left in them.
        FakeStack::frames = 10;
        FakeStack::hasSymbols = true;
        FakeStack::reads = 0;
        FakeStack::closed = false;
        seam.capture = &FakeStack::Capture;
        seam.open = &FakeStack::Open;
        seam.readNext = &FakeStack::ReadNext;
        seam.resolve = &FakeStack::Resolve;
        seam.close = &FakeStack::Close;
        seam.maxPasses = 200;  // a dialog that never answers fails the test, not the run
        SetAssertDialogSeam(&seam);
        input::ResetPads();
        input::InsertPad(0);
        pads = std::make_unique<InputDeviceManager>(false);
        ClearDebugTexts();
    }
    void TearDown() override {
        pads.reset();
        input::ResetPads();
        // The seam is a member of this fixture, so it is uninstalled while it still exists.
        SetAssertDialogSeam(nullptr);
        SetAssertDialogAnswer(false, 0);
        SetAssertDialogHostPump(nullptr);
        platform::kernel::SetQuitRequested(false);
        test::FrameworkTest::TearDown();
    }

    // One state per poll; the last one holds.
    void Script(std::vector<input::PadState> states) {
        // The states move into a member because the script is attached by pointer: they have to
        // outlive this call and last through Show. The assertion below leaves only this helper
        // when it fails, not the test.
        scripted = std::move(states);
        ASSERT_TRUE(input::AttachPadScript(0, scripted.data(), static_cast<uint32_t>(scripted.size())));
    }
    static input::PadState Holding(std::initializer_list<uint32_t> analogButtons) {
        input::PadState state;
        for (uint32_t b : analogButtons) state.analog[b] = 255;
        return state;
    }

    uint32_t Show(int32_t mode, const char* text = "[x > 0]", const char* file = "src\\game\\b.cpp") {
        AssertRecord record("x > 0", file, 12, mode == 1 ? ASSERT : FATAL_ASSERT);
        // Starts at 1, so a dialog that returns without writing an answer reads as 1. Answers 0
        // and 2 can only come from the dialog.
        uint32_t answer = 1;
        ShowAssertDialog(&answer, mode, &record, mode == 1 ? "ASSERT: " : "FATAL_ASSERT: ", text);
        return answer;
    }

    // The texts of the last pass, top to bottom.
    static std::vector<std::string> LastPage() {
        std::vector<std::string> page;
        const auto& cells = GetDebugDrawnCells();
        // Every pass starts again at row 3 of the report text.
        size_t start = 0;
        // Cells of earlier passes are still in the list, so the last cell at row 3, column 4 marks
        // the page wanted. Without such a cell start stays 0 and the whole list is returned.
        for (size_t i = 0; i < cells.size(); ++i)
            if (cells[i].row == 3 && cells[i].column == 4) start = i;
        for (size_t i = start; i < cells.size(); ++i) page.push_back(cells[i].text);
        return page;
    }

    AssertDialogSeam seam;
    std::unique_ptr<InputDeviceManager> pads;
    std::vector<input::PadState> scripted;
};

// Buttons are tried in the order A, B, Y for answers 0, 1, 2. In the first case B is ignored for
// two polls, the empty state arms the dialog, and then A wins over B. In the second B wins over Y,
// which gives 1.
TEST_F(AssertDialogTest, AnswersWithTheFirstHeldButtonOnceEveryButtonWasSeenUp) {
    using input::kAnalogA;
    using input::kAnalogB;
    using input::kAnalogY;
    struct Case {
        std::vector<input::PadState> states;
        uint32_t answer;
    } cases[] = {
        // B held when the assertion fired is no answer; A and B together continue.
        {{Holding({kAnalogB}), Holding({kAnalogB}), {}, Holding({kAnalogA, kAnalogB})}, 0},
        {{{}, Holding({kAnalogB, kAnalogY})}, 1},
        {{{}, Holding({kAnalogY})}, 2},
    };
    for (const Case& c : cases) {
        Script(c.states);
        EXPECT_EQ(Show(1), c.answer);
        EXPECT_LT(GetAssertDialogPasses(), 10u);
    }
}

TEST_F(AssertDialogTest, DrawsTheReportSourceLineNamedStackAndPrompts) {
    // The three empty polls keep the dialog open long enough for the symbol reads to end, so the
    // last page shows names and not bare addresses.
    Script({{}, {}, {}, Holding({input::kAnalogA})});
    // Report path 4 and one forwarding layer: entries 5.. are shown.
    AddAssertLineCount(1);
    EXPECT_EQ(Show(1, "[x > 0] first line\nsecond"), 0u);
    ResetAssertLineCount();
    const std::vector<std::string> page = LastPage();
    ASSERT_GE(page.size(), 11u);
    EXPECT_EQ(page[0], "ASSERT: [x > 0] first line");
    EXPECT_EQ(page[1], "second");
    // The path is cut at its last backslash, which is itself kept; a file name without one is
    // shown whole, as the wrapping test expects.
    EXPECT_EQ(page[2], "\\b.cpp(12)");
    // Of the 10 entries, 4 + 1 are skipped, which leaves 5 to 9 in rows 3 to 7. The parameter list
    // is cut from the name: "f5(int)" becomes "f5".
    EXPECT_EQ(page[3], "0x00001005 f5");
    EXPECT_EQ(page[7], "0x00001009 f9");
    EXPECT_EQ(page[8], "Press A to continue");
    EXPECT_EQ(page[9], "Press B to break in the debugger");
    EXPECT_EQ(page[10], "Press Y to skip");
    EXPECT_TRUE(FakeStack::closed);
}

TEST_F(AssertDialogTest, WrapsAtSpacesCutsLongWordsAndStopsAfterEightRows) {
    Script({{}, Holding({input::kAnalogA})});
    FakeStack::frames = 3;  // fewer than the path's 4: no stack rows
    int32_t cellWidth = 0;
    int32_t cellHeight = 0;
    ASSERT_TRUE(DebugCellGetSize(&cellWidth, &cellHeight));
    // Eight cells of the 640 wide row stay free. Were a cell 8 wide, there would be 80 - 8 = 72
    // columns: 71 w's fill one row and the other 29 share the next with line0. The check below
    // makes sure that the word is too long for a row, or nothing would be cut.
    const size_t columns = static_cast<size_t>(640 / cellWidth - 8);
    ASSERT_LT(columns, 100u);
    std::string text(100, 'w');
    for (int i = 0; i < 12; ++i) text += " line" + std::to_string(i) + "\n";
    Show(1, text.c_str(), "nopath.cpp");
    const std::vector<std::string> page = LastPage();
    // Eight text rows, the source line and three prompts. From row 2 on, row r ends with line r -
    // 2, so row 7 holds line5 and line6 to line11 are dropped.
    ASSERT_EQ(page.size(), 8u + 1u + 3u);
    EXPECT_EQ(page[0], "ASSERT:");
    EXPECT_EQ(page[1], std::string(columns - 1, 'w'));
    EXPECT_EQ(page[2], std::string(100 - (columns - 1), 'w') + " line0");
    EXPECT_EQ(page[7], "line5");
    EXPECT_EQ(page[8], "nopath.cpp(12)");
    EXPECT_EQ(page[9], "Press A to continue");
}

TEST_F(AssertDialogTest, FatalDialogClosesFifteenPassesAfterTheLookupWithoutAnswering) {
    for (bool symbols : {true, false}) {
        // Without symbols Open returns -1 and the lookup is over in the first pass, so the dialog
        // closes after 16 passes and not 17.
        FakeStack::hasSymbols = symbols;
        FakeStack::reads = 0;
        EXPECT_EQ(Show(2), 1u);
        // With symbols: open, then the reads end in the second pass.
        EXPECT_EQ(GetAssertDialogPasses(), symbols ? 2u + 15u : 1u + 15u) << symbols;
        for (const std::string& line : LastPage()) EXPECT_EQ(line.find("Press"), std::string::npos);
    }
}

TEST_F(AssertDialogTest, UnattendedAnswerableDialogTakesTheLaunchAnswerAfterOnePass) {
    input::DetachPadScript(0);
    EXPECT_EQ(Show(1), 0u);
    EXPECT_EQ(GetAssertDialogPasses(), 1u);
    // The answer 2 cannot be mistaken for Show's starting value 1, nor for the 0 given when no
    // launch answer is set.
    SetAssertDialogAnswer(true, ASSERT_ANSWER_DISABLE);
    EXPECT_EQ(Show(1), 2u);
    // Without an input manager nobody reads the pads either.
    Script({{}, Holding({input::kAnalogB})});
    // The script now holds B, which would answer 1 if it were read; 2 after one pass shows that
    // the launch answer was taken.
    pads.reset();
    EXPECT_EQ(Show(1), 2u);
    EXPECT_EQ(GetAssertDialogPasses(), 1u);
}

// The host pump of the program as a test drives it: counts the passes and
// asks to stop (as a closed window does) at the pass given.
struct StopAtPump {
    static inline uint32_t calls = 0;
    static inline uint32_t stopAt = 0;  // 0: never
    static void Pump() {
        // calls is raised before the comparison, so the first pump is number 1 and a stopAt of 0
        // is not met.
        if (++calls == stopAt) platform::kernel::SetQuitRequested(true);
    }
};

// The dialog's pauses between passes.
struct RecordingPause {
    static inline std::vector<uint32_t> pauses;
    static void Pause(uint32_t milliseconds) { pauses.push_back(milliseconds); }
};

// The pad is attended but idle in these cases, so what ends the dialog is the pass limit, the
// launch answer or the quit flag. A stop without a launch answer continues with 0, a launch answer
// wins over that, and a fatal dialog still returns 1 but skips its fifteen passes.
TEST_F(AssertDialogTest, AnAttendedDialogGivesWayToTheLaunchAnswerAndToAStop) {
    struct Case {
        const char* what;
        int32_t mode;
        bool launchSet;
        uint32_t stopAt;
        uint32_t answer;
        uint32_t passes;
    } cases[] = {
        {"waits for the pad", 1, false, 0, 1, 20},
        {"answer given at launch", 1, true, 0, ASSERT_ANSWER_DISABLE, 1},
        {"window closed at the third pass", 1, false, 3, 0, 3},
        {"stop asked before, answer given", 1, true, 1, ASSERT_ANSWER_DISABLE, 1},
        {"fatal, stop asked before", 2, false, 1, 1, 1},
    };
    // Only the first case runs into this limit; its 20 passes show that the dialog would have gone
    // on waiting.
    seam.maxPasses = 20;
    seam.pause = &RecordingPause::Pause;
    SetAssertDialogSeam(&seam);
    SetAssertDialogHostPump(&StopAtPump::Pump);
    for (const Case& c : cases) {
        // Someone at the pad who presses nothing.
        Script(std::vector<input::PadState>(100));
        SetAssertDialogAnswer(c.launchSet, ASSERT_ANSWER_DISABLE);
        StopAtPump::calls = 0;
        StopAtPump::stopAt = c.stopAt;
        FakeStack::reads = 0;
        RecordingPause::pauses.clear();
        EXPECT_EQ(Show(c.mode), c.answer) << c.what;
        EXPECT_EQ(GetAssertDialogPasses(), c.passes) << c.what;
        EXPECT_EQ(StopAtPump::calls, c.passes) << c.what << ": the host is pumped once a pass";
        // Paced between passes, never after the pass that answers.
        EXPECT_EQ(RecordingPause::pauses, std::vector<uint32_t>(c.passes - 1, cAssertDialogPassPauseMs)) << c.what;
        // The flag stays up once the pump has raised it and would end the next case in its first
        // pass.
        platform::kernel::SetQuitRequested(false);
    }
    SetAssertDialogHostPump(nullptr);
}

TEST_F(AssertDialogTest, ModesOtherThanOneAndTwoReturnAtOnce) {
    // Nothing is written or drawn for these modes, so Show hands back its starting value 1.
    EXPECT_EQ(Show(3), 1u);
    EXPECT_EQ(Show(0), 1u);
    EXPECT_TRUE(GetDebugDrawnCells().empty());
}

TEST_F(AssertDialogTest, EchoesTheStackIntoTheMessageLogAfterTheReportLine) {
    test::RecordingAllocator heap;
    ConsoleMessageLogScript script;
    auto log = std::make_unique<MessageLogConsole>(&heap, KeyBinding(KEY_F12, 0, 0), &script, 60000,
                                                   CommonHash("debug"), 256, 8, 32768, 512);
    Script({{}, Holding({input::kAnalogA})});
    // The handler is called directly, with no forwarding layer, so 4 entries are skipped and f4
    // and f5 are left of the 6.
    FakeStack::frames = 6;
    AssertHandler handler;
    AssertRecord record("x > 0", "src\\game\\b.cpp", 12, ASSERT);
    EXPECT_EQ(handler.ReportExpression(&record, "x > 0"), 0u);
    char text[512] = {};
    log->CopyLogText(text, sizeof text);
    // The log keeps CR LF line ends.
    EXPECT_EQ(std::string(text), "0x00001004 f4\r\n0x00001005 f5\r\nb.cpp(12) ASSERT: [x > 0]\r\n");
    log.reset();
}

test::Image AsGoldenImage(const QvImage& image) {
    test::Image out;
    out.width = static_cast<uint32_t>(image.width);
    out.height = static_cast<uint32_t>(image.height);
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x) {
            // Rows start at multiples of stride, which need not equal width * 4. The bytes 11 22
            // 33 FF (hex) become the pixel 0xFF112233.
            const uint8_t* p = image.cpPixels + y * image.stride + x * 4;
            out.pixels.push_back(uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
        }
    return out;
}

// A tool that was on Print before the dialog gets it back after.
class PrintTool final : public DebugTool {
public:
    bool IsActive() override { return false; }
    void Activate() override {}
    void Deactivate() override {}
    bool HandleKey(const KeyBinding&) override { return true; }
};

TEST_F(AssertDialogTest, PrintSavesTheFirstFreeNumberedPictureAndGivesTheKeyBack) {
    test::RecordingAllocator heap;
    test::DebugKeyboardFeed keyboard;
    auto buffer = std::make_unique<DebugKeyBuffer>(8);
    auto tools = std::make_unique<DebugToolDispatcher>(&heap, 32);
    PrintTool before;
    const KeyBinding print(KEY_PRINT, 0, 0);
    ASSERT_TRUE(tools->RegisterTool(&before, print));
    test::TempDrives drives;
    test::ConsoleFileSystem fs;
    ASSERT_TRUE(drives.Write('D', "assert_000.bmp", "taken"));
    ASSERT_TRUE(drives.Write('D', "assert_001.bmp", "taken"));
    // The index is static and outlives a test. From 0 the search passes the two taken names and
    // stops at 2, without touching the files there.
    AssertScreenshotHandler::SetIndex(0);

    // The buffer sees the keyboard come in and opens its port; then one
    // keystroke a pass. Print comes third: the device shows a page by
    // trading buffers, so the camera's raster then holds the page before.
    buffer->HandleEvents(CMsg(iMsgRunningTick, 0));
    keyboard.Type('A');
    keyboard.Type('B');
    keyboard.Type(0x2A);
    Script({{}, {}, {}, {}, Holding({input::kAnalogA})});
    Show(1);
    EXPECT_EQ(AssertScreenshotHandler::GetIndex(), 2u);
    EXPECT_EQ(drives.Read('D', "assert_000.bmp"), "taken");
    // The picture is the page as it stood: the golden of the dialog.
    QvImage* picture = QzBMPImageRead("assert_002.bmp");
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(test::MatchesGolden("assert_dialog_page", AsGoldenImage(*picture)));
    QvImageDestroy(picture);
    EXPECT_EQ(tools->FindTool(print), &before);
    {
        // The constructor takes the key from the tool that had it and the end of this block gives
        // it back, which the checks on both sides of the block follow.
        AssertScreenshotHandler direct(screenCamera, print);
        EXPECT_EQ(tools->FindTool(print), &direct);
        direct.SaveScreenshot(print);
        EXPECT_EQ(AssertScreenshotHandler::GetIndex(), 3u);
        EXPECT_TRUE(drives.Exists('D', "assert_003.bmp"));
    }
    EXPECT_EQ(tools->FindTool(print), &before);
    // The tool was declared after the dispatcher and is destroyed first, so it is taken out before
    // its pointer goes stale.
    tools->UnregisterTool(&before);
}

// The program's own back trace: the first entry shown is the failing site.
__attribute__((noinline)) uintptr_t ReturnAddress() { return reinterpret_cast<uintptr_t>(__builtin_return_address(0)); }

// Must not be inlined, nor may ReturnAddress: here has to be an address inside this function, just
// after the first call. That value is not 0, so the assertion fails on each call.
__attribute__((noinline)) uintptr_t FailingSite() {
    const uintptr_t here = ReturnAddress();
    ZU_ASSERT(here == 0);
    asm volatile("" ::: "memory");
    return here;
}

TEST_F(AssertDialogTest, TheReportPathSkipLeavesTheFailingSiteFirst) {
    // With the fakes gone, the dialog works on the real call stack. The pass limit from SetUp
    // still applies.
    seam.capture = nullptr;
    seam.open = nullptr;
    seam.readNext = nullptr;
    seam.resolve = nullptr;
    seam.close = nullptr;
    SetAssertDialogSeam(&seam);
    Script({{}, Holding({input::kAnalogA})});
    AssertHandler handler;
    IAssertHandler* previous = SetAssertHandler(&handler);
    const uintptr_t here = FailingSite();
    // Put back before the checks, since a failed ASSERT_NE would leave the test with a pointer to
    // the local handler still installed.
    SetAssertHandler(previous);
    uintptr_t first = 0;
    for (const std::string& line : LastPage())
        if (line.rfind("0x", 0) == 0) {
            // Takes the digits between "0x" and the space: "0x00001005 f5" gives 00001005, read as
            // hex. A line without a space is taken to its end.
            first = static_cast<uintptr_t>(std::stoull(line.substr(2, line.find(' ') - 2), nullptr, 16));
            break;
        }
    ASSERT_NE(first, 0u);
    // The assertion's call comes later in FailingSite than the call that gave here, so the first
    // entry lies a little above it. An entry from another function, after a wrong skip count,
    // would fall outside the 512 bytes.
    EXPECT_GT(first, here);
    EXPECT_LT(first - here, 512u);
}

TEST_F(AssertDialogTest, SystemPageHoldsBothSwitchesAndASecondOneIsReported) {
    test::RecordingAllocator heap;
    auto menus = std::make_unique<DebugMenuManager>(&heap);
    menus->SetTopMenu(new DebugMenu("Main"));
    CreateSystemDebugMenu();
    DebugMenu* page = menus->FindSubMenu("System");
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->GetNumItems(), 2u);
    EXPECT_STREQ(page->GetItem(0)->GetName().c_str(), "Display warnings");
    EXPECT_STREQ(page->GetItem(1)->GetName().c_str(), "Display asserts");
    EXPECT_EQ(page->GetItem(1)->GetPriority(), 0);
    EXPECT_EQ(menus->GetTopMenu()->FindItem("System")->GetPriority(), 2);

    CreateSystemDebugMenu();
    // The condition is compared letter by letter, so rewording it in CreateSystemDebugMenu fails
    // this test.
    ASSERT_EQ(unexpectedAsserts.reports.size(), 1u);
    EXPECT_EQ(unexpectedAsserts.reports[0].expression, "0 == menus->FindSubMenu(\"System\")");
    unexpectedAsserts.reports.clear();
    EXPECT_EQ(menus->GetTopMenu()->GetNumItems(), 2u);

    // The second create added its page in spite of the report, so two removals are needed; a third
    // finds nothing and has to do no harm.
    RemoveSystemDebugMenu();
    EXPECT_EQ(menus->GetTopMenu()->GetNumItems(), 1u);
    RemoveSystemDebugMenu();
    EXPECT_EQ(menus->GetTopMenu()->GetNumItems(), 0u);
    RemoveSystemDebugMenu();
    menus.reset();
}

}  // namespace
