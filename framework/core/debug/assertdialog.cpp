// The on-screen assert dialog and the Print tool it installs while shown.
#include "framework/core/debug/assertdialog.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#include "common/assert.h"

#if !defined(HALDEN_FINAL)
#include "framework/core/input/inputdevicemanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/mainloop/warningbox.h"
#include "framework/modules/console/consolewindow.h"
#include "framework/toolkits/debugtools/debugkeybuffer.h"
#include "framework/toolkits/debugtools/debugtooldispatcher.h"
#include "framework/toolkits/debugtools/debugtools.h"
#include "framework/toolkits/debugtools/screencapture.h"
#include "platform/debugmon/debugmon.h"
#include "platform/input/pads.h"
#include "platform/kernel/launch.h"
#include "platform/kernel/thread.h"
#include "rt_cct/symbollookup.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvfile.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvimage.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/renderstatescope.h"
#include "vandre/tool/bmp/qzbmp.h"
#endif

namespace {

// Shows a failed assert on a page of its own and holds the program in a loop until the page may
// close. ShowAssertDialog ends the current camera's update, captures the call stack, then repeats
// passes that draw, drive input and debug tools, read the pads and resolve some symbols. Mode 1
// waits for one of three answers; mode 2 offers none and closes a set number of passes after the
// symbol lookup ends. The settings and hooks held here steer that loop, and final builds use them
// without drawing a page.
uint32_t g_lineCount = 0;
bool g_launchAnswerSet = false;
uint32_t g_launchAnswer = 0;
AssertDialogSeam g_seam;
uint32_t g_lastPasses = 0;
void (*g_hostPump)() = nullptr;

// The seam's stand-in for the dialog, when a test installed one.
bool Replaced(uint32_t* answer, int32_t mode, const AssertRecord* record, const char* prefix, const char* text) {
    if (g_seam.replace == nullptr) return false;
    uint32_t chosen = 0;
    // An installed replacement suppresses the real dialog even when it returns false. Its result
    // only decides whether the chosen answer is stored, and that for mode 1 alone.
    if (g_seam.replace(g_seam.context, mode, record, prefix, text, &chosen) && mode == 1) *answer = chosen;
    return true;
}

// Without a launch answer this gives 0, the same value as the prompt to continue.
uint32_t UnattendedAnswer() { return g_launchAnswerSet ? g_launchAnswer : 0; }

}  // namespace

// The total is added to the fixed skip in ShowAssertDialog, so adding 2 hides two more frames from
// the top of the trace. It grows until ResetAssertLineCount clears it.
void AddAssertLineCount(uint32_t n) { g_lineCount += n; }
uint32_t GetAssertLineCount() { return g_lineCount; }
void ResetAssertLineCount() { g_lineCount = 0; }

// A set answer also ends the waiting: AnswerWithoutThePads is then true, so a mode 1 page is drawn
// once and returns this answer.
void SetAssertDialogAnswer(bool set, uint32_t answer) {
    g_launchAnswerSet = set;
    g_launchAnswer = answer;
}

// The pump runs once in each drawn pass, before the pads are read; null means none.
void SetAssertDialogHostPump(void (*pump)()) { g_hostPump = pump; }

// The struct is copied, so the caller's own may go away, but its context and functions must stay
// valid. Null restores the empty seam, with which the real calls are used.
void SetAssertDialogSeam(const AssertDialogSeam* seam) { g_seam = seam != nullptr ? *seam : AssertDialogSeam{}; }
uint32_t GetAssertDialogPasses() { return g_lastPasses; }

// The result begins at the separator, not after it: src/core/a.cpp gives /a.cpp, and a path
// without a separator comes back whole. Both kinds are searched because a path may mix them, and
// the later one counts.
const char* AssertPathLastSeparator(const char* path) {
    const char* back = std::strrchr(path, '\\');
    const char* slash = std::strrchr(path, '/');
    const char* last = back > slash ? back : slash;
    return last != nullptr ? last : path;
}

#if defined(HALDEN_FINAL)

// No page to draw: an answerable report takes the unattended answer.
void ShowAssertDialog(uint32_t* answer, int32_t mode, const AssertRecord* record, const char* prefix,
                      const char* text) {
    if (Replaced(answer, mode, record, prefix, text)) return;
    if (answer != nullptr && mode == 1) *answer = UnattendedAnswer();
}

#else

namespace {

constexpr size_t kTextSize = 512;
constexpr int32_t kMaxColumns = 128;
constexpr int32_t kRowsWithoutRaster = 31;
constexpr int32_t kFirstColumn = 4;
constexpr int32_t kFirstRow = 3;
constexpr int32_t kPromptRows = 3;
constexpr size_t kSourceChars = 119;
constexpr uint16_t kAllButtons = 0xFFFF;
constexpr uint32_t kScreenshotNames = 1000;

// Top to bottom as the prompts stand; the first held one answers.
struct Prompt {
    const char* format;
    // This is a bit number, not a mask: ReadAnswer shifts 1 by it, so 5 tests 0x0020, while
    // GetButtonName takes the number itself.
    int32_t button;
    uint32_t answer;
};
constexpr Prompt kPrompts[kPromptRows] = {
    {"Press %s to continue", 5, 0},
    {"Press %s to break in the debugger", 7, 1},
    {"Press %s to skip", 4, 2},
};

uint32_t sAssertScreenshotIndex = 0;

// The back trace as seen from the dialog: the frames of the capture itself
// (this function and the lookup's walk) are dropped by finding the return
// address into the dialog. Not inlined, or that address would not be a frame.
__attribute__((noinline)) uint32_t CaptureFromCaller(uintptr_t* addresses, uint32_t count) {
    uintptr_t frames[SYMBOL_LOOKUP_MAX_ADDRESSES] = {};
    // The walk fills a full-sized buffer and is trimmed afterwards; asking it for just count
    // entries would spend some of them on the capture's own frames. The first entry kept is the
    // one inside ShowAssertDialog.
    const uint32_t taken = CaptureCallStack(frames, SYMBOL_LOOKUP_MAX_ADDRESSES);
    const uintptr_t intoDialog = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    uint32_t first = 0;
    while (first < taken && frames[first] != intoDialog) ++first;
    if (first == taken) first = 0;  // not found: show what the walk gave
    uint32_t n = 0;
    for (uint32_t i = first; i < taken && n < count; ++i) addresses[n++] = frames[i];
    return n;
}

// Open, read, resolve and close each pick their hook separately, so replacements that share a
// handle have to be installed together.
int OpenSymbols() { return g_seam.open != nullptr ? g_seam.open() : SymbolLookupOpen(); }
bool ReadSymbols(int handle) {
    return g_seam.readNext != nullptr ? g_seam.readNext(handle) : SymbolLookupReadNext(handle);
}
int ResolveSymbols(uintptr_t* addresses, const char** names, uint32_t count, char** pool, uint32_t* remaining) {
    return g_seam.resolve != nullptr ? g_seam.resolve(addresses, names, count, pool, remaining)
                                     : SymbolLookupResolve(addresses, names, count, pool, remaining);
}
void CloseSymbols(int handle) {
    if (g_seam.close != nullptr)
        g_seam.close(handle);
    else
        SymbolLookupClose(handle);
}

struct DialogCamera {
    QvCamera* camera = nullptr;

    // Each part is attached to the camera as soon as it exists, so after a failure halfway the
    // destructor can still find it. A false result may leave a camera behind, so test the result
    // and not the pointer.
    bool Build() {
        QvVideoMode mode{};
        if (QvEngineGetVideoModeInfo(&mode, QvEngineGetCurrentVideoMode()) == nullptr) return false;
        camera = QvCameraCreate();
        if (camera == nullptr) return false;
        QvRaster* raster = QvRasterCreate(mode.width, mode.height, 0, qvRASTERTYPECAMERA);
        if (raster == nullptr) return false;
        QvCameraSetRaster(camera, raster);
        QvFrame* frame = QvFrameCreate();
        if (frame == nullptr) return false;
        QvCameraSetFrame(camera, frame);
        return true;
    }
    // Parts are detached before they are destroyed, so the camera doesn't point at freed memory,
    // and the camera itself goes last.
    ~DialogCamera() {
        if (camera == nullptr) return;
        if (QvFrame* frame = QvCameraGetFrame(camera)) {
            QvCameraSetFrame(camera, nullptr);
            QvFrameDestroy(frame);
        }
        if (QvRaster* raster = QvCameraGetRaster(camera)) {
            QvCameraSetRaster(camera, nullptr);
            QvRasterDestroy(raster);
        }
        if (QvRaster* depth = QvCameraGetZRaster(camera)) {
            QvCameraSetZRaster(camera, nullptr);
            QvRasterDestroy(depth);
        }
        QvCameraDestroy(camera);
    }
};

struct Dialog {
    int32_t mode = 0;
    const AssertRecord* record = nullptr;
    char text[kTextSize] = {};
    uint32_t textLength = 0;
    int32_t columns = kMaxColumns;
    int32_t rows = kRowsWithoutRaster;

    uintptr_t captured[cAssertDialogMaxFrames] = {};
    // This points into captured, past the skipped frames. The names array runs parallel to shown,
    // not to captured.
    uintptr_t* shown = captured;
    uint32_t shownCount = 0;
    const char* names[cAssertDialogMaxFrames] = {};
    char pool[cAssertDialogNamePoolSize] = {};
    char* poolFree = pool;
    uint32_t poolRemaining = cAssertDialogNamePoolSize;
    bool lookupEnded = false;
    // The value -1 means not opened yet. A failed open sets lookupEnded, so it is not tried again.
    int handle = -1;

    // The loop in ShowAssertDialog ends when this reaches 0. In mode 1 it keeps its value until an
    // answer clears it; in mode 2 it counts down.
    uint32_t passCounter = cAssertDialogPassesAfterSymbols;
    bool releasedOnce = false;

    // Back to a fresh dialog in place: the pointers are into its own arrays.
    void Reset(int32_t dialogMode, const AssertRecord* dialogRecord) {
        this->~Dialog();
        new (this) Dialog();
        mode = dialogMode;
        record = dialogRecord;
        shown = captured;
        poolFree = pool;
    }
    void DrawPage(QvCamera* camera) const;
    void ReadAnswer(uint32_t* answer);
    void LookUpSymbols();
    void EchoStack() const;
};

void Dialog::DrawPage(QvCamera* camera) const {
    RenderStateScope states({{qvRENDERSTATEVERTEXALPHAENABLE, 0}, {qvRENDERSTATEFOGENABLE, 0}});
    int32_t row = kFirstRow;
    row += static_cast<int32_t>(PrintWrappedText(kFirstColumn, row, text, textLength, static_cast<uint32_t>(columns),
                                                 true, cAssertDialogMaxMessageLines));

    char source[kSourceChars + 1] = {};
    // The zeroed buffer is one character longer than the copy, so the text stays terminated even
    // when strncpy fills all 119.
    if (record->m_file != nullptr) std::strncpy(source, record->m_file, kSourceChars);
    DebugCellPrintf(kFirstColumn, row, "%s(%d)", AssertPathLastSeparator(source), static_cast<int>(record->m_line));
    row += 2;

    // The prompt rows are already taken off rows, so the trace stops above them: with rows at 39
    // and the first frame on row 8, frames 0 to 30 are drawn.
    for (uint32_t i = 0; i < shownCount && row + static_cast<int32_t>(i) < rows; ++i) {
        char line[kMaxColumns + 1];
        if (names[i] != nullptr)
            std::snprintf(line, sizeof line, "0x%08" PRIxPTR " %s", shown[i], names[i]);
        else
            std::snprintf(line, sizeof line, "0x%08" PRIxPTR, shown[i]);
        // ShowAssertDialog keeps columns between 2 and 128, so the cut falls inside the 129
        // characters of line.
        line[columns - 1] = '\0';
        // The line goes in as an argument because a percent sign in a symbol name would otherwise
        // be read as a format.
        DebugCellPrintf(kFirstColumn, row + static_cast<int32_t>(i), "%s", line);
    }

    if (mode == 1) {
        for (int32_t p = 0; p < kPromptRows; ++p) {
            const char* name = InputDeviceManager::GetButtonName(kPrompts[p].button);
            char prompt[64];
            std::snprintf(prompt, sizeof prompt, kPrompts[p].format, name != nullptr ? name : "");
            DebugCellPrintf(kFirstColumn, rows + p, "%s", prompt);
        }
    }
    states.Restore();
    QvCameraEndUpdate(camera);
    QvCameraShowRaster(camera, nullptr, 1);
}

void Dialog::ReadAnswer(uint32_t* answer) {
    if (mode == 2) {
        // Counting waits for the lookup, so the resolved names stay up for the full number of
        // passes. ReadAnswer runs before LookUpSymbols, so the pass that ends the lookup isn't
        // counted.
        if (lookupEnded) --passCounter;
        return;
    }
    const InputDeviceManager* input = InputDeviceManager::GetSingletonPtr();
    if (input == nullptr) return;
    // A button already held when the assert struck must not answer it. One pass has to find
    // everything released, and that pass returns too, so a press counts from the next pass on.
    if (!releasedOnce) {
        releasedOnce = !input->TestButton(0, kAllButtons, InputDeviceManager::kHeld);
        return;
    }
    for (const Prompt& prompt : kPrompts) {
        // Table order decides between buttons held together: with 5 and 4 both down the answer is
        // 0, not 2.
        if (!input->TestButton(0, static_cast<uint16_t>(1u << prompt.button), InputDeviceManager::kHeld)) continue;
        *answer = prompt.answer;
        passCounter = 0;
        return;
    }
}

void Dialog::LookUpSymbols() {
    if (lookupEnded) return;
    if (handle == -1) {
        handle = OpenSymbols();
        if (handle < 0) lookupEnded = true;
    } else {
        // The step limit spreads the lookup over many passes; doing it all in one would freeze the
        // page and its buttons.
        for (uint32_t step = 0; step < cAssertDialogLookupStepsPerPass && !lookupEnded; ++step) {
            if (!ReadSymbols(handle)) {
                lookupEnded = true;
                break;
            }
            const int resolved = ResolveSymbols(shown, names, shownCount, &poolFree, &poolRemaining);
            // The argument lists make the rows too long to read.
            for (uint32_t i = 0; i < shownCount; ++i) {
                // Only text in the dialog's own pool may be cut, so null entries and names stored
                // elsewhere are passed over. Foo::Bar(int) becomes Foo::Bar, and a later step
                // finds no bracket left in it.
                if (names[i] < pool || names[i] >= pool + sizeof pool) continue;
                if (char* open = std::strchr(const_cast<char*>(names[i]), '(')) *open = '\0';
            }
            if (resolved == 1) lookupEnded = true;
        }
    }
    // The test at the top turns later passes away, so this closes the handle once.
    // ShowAssertDialog closes it only if the page ends with the lookup unfinished.
    if (lookupEnded && handle >= 0) CloseSymbols(handle);
}

void Dialog::EchoStack() const {
    MessageLogConsole* console = MessageLogConsole::GetSingletonPtr();
    if (console == nullptr) return;
    // No row limit applies here, so the console also lists frames that the page had no room for.
    // Unresolved frames print their address alone.
    for (uint32_t i = 0; i < shownCount; ++i) {
        char address[32];
        std::snprintf(address, sizeof address, "0x%08" PRIxPTR " ", shown[i]);
        console->Print(address, ASSERT_ECHO_GREEN);
        if (names[i] != nullptr) console->Print(names[i], ASSERT_ECHO_WHITE);
        console->Print("\n", ASSERT_ECHO_WHITE);
    }
}

bool EngineCanDraw() {
    const int32_t status = QVSRCGLOBAL(engineStatus);
    return status == qvENGINESTATUSOPENED || status == qvENGINESTATUSSTARTED;
}

// Whether someone can answer a waiting dialog: the pads are read by the
// input manager and fed by a live backend or a pad script.
bool Attended() { return InputDeviceManager::GetSingletonPtr() != nullptr && platform::input::IsInputAttached(); }

// Whether the dialog must stop waiting for the pads: a stop was asked for
// (nobody then wants the program held), an answer was given at launch, or
// nobody is there to press a button.
bool AnswerWithoutThePads() {
    return platform::kernel::QuitRequested() || g_launchAnswerSet || !Attended();
}

}  // namespace

// Not inlined: the skip of the report path counts this frame.
__attribute__((noinline)) void ShowAssertDialog(uint32_t* answer, int32_t mode, const AssertRecord* record,
                                                const char* prefix, const char* text) {
    if (Replaced(answer, mode, record, prefix, text)) return;
    // These early returns leave the answer as the caller set it. They come before the current
    // camera's update is ended, so a refused dialog doesn't disturb the frame being drawn.
    if (answer == nullptr || record == nullptr || !EngineCanDraw()) return;
    if (mode != 1 && mode != 2) return;
    const int32_t promptRows = mode == 1 ? kPromptRows : 0;
    int32_t cellWidth = 0;
    int32_t cellHeight = 0;
    if (!DebugCellGetSize(&cellWidth, &cellHeight) || cellWidth <= 0 || cellHeight <= 0) return;

    g_lastPasses = 0;
    QvCamera* previous = QvCameraGetCurrentCamera();
    // The page draws through its own camera, so the open update has to end first. It is begun
    // again at the bottom, after the inner block has destroyed the page's camera.
    if (previous != nullptr) QvCameraEndUpdate(previous);
    {
        static Dialog dialog;  // 3 KB of buffers: kept off the failing thread's stack
        dialog.Reset(mode, record);

        DialogCamera page;
        const bool built = page.Build();
        // Called from here directly: the skip counts from this frame.
        const uint32_t captured = g_seam.capture != nullptr ? g_seam.capture(dialog.captured, cAssertDialogMaxFrames)
                                                            : CaptureFromCaller(dialog.captured, cAssertDialogMaxFrames);
        const uint32_t skip = GetAssertLineCount() + cAssertDialogSkippedFrames;
        // With 20 frames captured and a skip of 6, shown starts at entry 6 and 14 frames remain.
        // With 6 or fewer captured, no frames are shown.
        dialog.shown = dialog.captured + (captured > skip ? skip : 0);
        dialog.shownCount = captured > skip ? captured - skip : 0;

        std::snprintf(dialog.text, sizeof dialog.text, "%s%s", prefix != nullptr ? prefix : "",
                      text != nullptr ? text : "");
        dialog.textLength = static_cast<uint32_t>(std::strlen(dialog.text));

        if (const QvRaster* raster = built ? QvCameraGetRaster(page.camera) : nullptr) {
            // With 8 by 16 cells on a 1280 by 720 raster this gives 152 columns, cut to 128 below,
            // and 42 rows. Mode 1 gives up three of them, leaving 39, and the prompts stand on
            // rows 39 to 41.
            dialog.columns = QvRasterGetWidth(raster) / cellWidth - 8;
            dialog.rows = QvRasterGetHeight(raster) / cellHeight - 3;
        }
        dialog.rows -= promptRows;
        if (dialog.columns > kMaxColumns) dialog.columns = kMaxColumns;
        // Rows narrower than a character and its terminator print nothing useful.
        if (dialog.columns < 2) dialog.columns = 2;
        if (dialog.rows < 0) dialog.rows = 0;

        AssertScreenshotHandler* screenshots =
            built ? CreateAssertScreenshotHandler(page.camera, KeyBinding(KEY_PRINT, 0, 0)) : nullptr;
        static const QvRGBA kClear = {0, 0, 170, 0};
        // A camera that never begins an update would hold the dialog for good.
        uint32_t failedBegins = 0;
        // If the page could not be built the loop is skipped, and the trace reaches the console
        // without names, since symbols are read only in here. The failure count covers failures in
        // a row; a good begin clears it.
        while (built && dialog.passCounter != 0 && failedBegins < cAssertDialogPassesAfterSymbols) {
            if (g_seam.maxPasses != 0 && g_lastPasses == g_seam.maxPasses) break;
            // Paced between passes, never before the first: the pass that
            // reads an answer ends the wait at once.
            if (g_lastPasses != 0) {
                if (g_seam.pause != nullptr)
                    g_seam.pause(cAssertDialogPassPauseMs);
                else
                    platform::kernel::SleepMilliseconds(cAssertDialogPassPauseMs);
            }
            ++g_lastPasses;
            QvRGBA clear = kClear;
            QvCameraClear(page.camera, &clear, qvCAMERACLEARIMAGE);
            if (QvCameraBeginUpdate(page.camera) == nullptr) {
                ++failedBegins;
                continue;
            }
            failedBegins = 0;
            dialog.DrawPage(page.camera);

            if (g_hostPump != nullptr) g_hostPump();
            // The loop holds up the normal ticks, so input and debug tools are driven by hand.
            // Input goes first, so ReadAnswer sees this pass's buttons.
            if (InputDeviceManager* input = InputDeviceManager::GetSingletonPtr()) input->Update(0.0f);
            const CMsg tick(iMsgRunningTick);
            if (DebugKeyBuffer* keys = DebugKeyBuffer::GetSingletonPtr()) keys->HandleEvents(tick);
            if (DebugToolDispatcher* tools = DebugToolDispatcher::GetSingletonPtr()) tools->HandleEvents(tick);

            dialog.ReadAnswer(answer);
            dialog.LookUpSymbols();
            // A counter that is still above 0 shows that no button answered in this pass, so a
            // press is not overwritten. Testing after the drawing means that even an unattended
            // report shows its page once.
            if (dialog.passCounter != 0 && mode == 1 && AnswerWithoutThePads()) {
                *answer = UnattendedAnswer();
                dialog.passCounter = 0;
            }
            // A stop leaves a fatal report's page too: the site's break then
            // lets the program go on to its end.
            if (mode == 2 && platform::kernel::QuitRequested()) dialog.passCounter = 0;
        }
        if (!dialog.lookupEnded && dialog.handle >= 0) CloseSymbols(dialog.handle);
        // The handler keeps the page's camera and is registered with the dispatcher, so it must go
        // before the block destroys that camera.
        DestroyAssertScreenshotHandler(screenshots);
        dialog.EchoStack();
    }
    if (previous != nullptr) QvCameraBeginUpdate(previous);
}

// ---------------------------------------------------------------- Print tool

AssertScreenshotHandler::AssertScreenshotHandler(QvCamera* pCamera, const KeyBinding& key)
    : m_pCamera(pCamera), m_keyBinding(key), m_pPreviousTool(nullptr) {
    if (DebugToolDispatcher* tools = DebugToolDispatcher::GetSingletonPtr()) {
        // The earlier tool is looked up before this one registers; afterwards the search could
        // find this handler, and there would be nothing to put back.
        m_pPreviousTool = tools->FindTool(key);
        tools->RegisterTool(this, key);
    }
}

AssertScreenshotHandler::~AssertScreenshotHandler() {
    DebugToolDispatcher* tools = DebugToolDispatcher::GetSingletonPtr();
    if (tools == nullptr) return;
    if (m_pPreviousTool != nullptr)
        tools->RegisterTool(m_pPreviousTool, m_keyBinding);
    else
        tools->UnregisterTool(this);
}

bool AssertScreenshotHandler::SaveScreenshot(const KeyBinding&) {
    QvImage* image = CaptureCameraRaster(m_pCamera);
    if (image == nullptr) return false;
    // The longest name, such as assert_999.bmp, takes 14 characters and a terminator, which fits
    // in 16.
    char name[16];
    // With every name taken the search comes back to where it began, and
    // that file is written over.
    for (uint32_t tried = 0; tried < kScreenshotNames; ++tried) {
        std::snprintf(name, sizeof name, "%s%03u.bmp", "assert_", sAssertScreenshotIndex);
        // Opening for reading serves as the test for existence: with 000 to 002 present the search
        // stops at 003. The index isn't moved on after the write, because the next call finds that
        // file and steps past it.
        void* existing = QvCoreFiles::QvFopen(name, "r");
        if (existing == nullptr) break;
        QvCoreFiles::QvFclose(existing);
        sAssertScreenshotIndex = (sAssertScreenshotIndex + 1) % kScreenshotNames;
    }
    std::snprintf(name, sizeof name, "%s%03u.bmp", "assert_", sAssertScreenshotIndex);
    QzBMPImageWrite(image, name);
    QvImageDestroy(image);
    // The result is false after a write as well as after a failed capture, so it doesn't tell
    // whether a file was made.
    return false;
}

uint32_t AssertScreenshotHandler::GetIndex() { return sAssertScreenshotIndex; }
// The remainder keeps the number to three digits, as the name buffer needs: 1000 becomes 0 and
// 1003 becomes 3.
void AssertScreenshotHandler::SetIndex(uint32_t index) { sAssertScreenshotIndex = index % kScreenshotNames; }

AssertScreenshotHandler* CreateAssertScreenshotHandler(QvCamera* pCamera, const KeyBinding& key) {
    return new (std::nothrow) AssertScreenshotHandler(pCamera, key);
}

// Deleting null does nothing, so ShowAssertDialog can pass on its pointer even when no handler was
// made.
void DestroyAssertScreenshotHandler(AssertScreenshotHandler* pHandler) { delete pHandler; }

#endif
