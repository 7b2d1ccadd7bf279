#pragma once

// The on-screen assert dialog: a modal, dark blue full-screen page with the
// report, its source line and the call stack, drawn by a loop of its own
// inside the failed assertion until a pad of port 0 answers. While it waits
// it looks the call-stack names up a few steps a pass and keeps the debug
// keyboard served, so Print saves the page as "assert_NNN.bmp". On closing
// it echoes the call stack into the message-log console.
//
// Nobody at the pads (no live backend and no pad script: an unattended run)
// means nobody can answer: an answerable dialog then draws one pass and
// answers the launch setting's answer (continue unless one was set); a
// fatal one runs its bounded passes. An answer given at launch is taken
// after one pass even with a pad attached, and a stop request (a quit
// signal, the window closed) ends any dialog after the pass that sees it,
// an answerable one with the launch answer. Each pass runs the program's
// host pump, so the window's keyboard can answer and its close be seen.
// Main thread only; it blocks that thread while shown. Debug and Release
// draw it; Final only answers.

#include <cstdint>

#include "framework/toolkits/debugtools/debugtoolinterface.h"

struct AssertRecord;
struct QvCamera;

enum : uint32_t {
    cAssertDialogMaxFrames = 30,
    cAssertDialogSkippedFrames = 4,  // the report path itself
    cAssertDialogMaxMessageLines = 8,
    cAssertDialogPassesAfterSymbols = 15,
    cAssertDialogNamePoolSize = 2048,
    cAssertDialogLookupStepsPerPass = 64,
    // The pause between passes: the wait yields the processor, and an answer
    // is still read within a few milliseconds.
    cAssertDialogPassPauseMs = 5,
};

// Mode 1: three prompts, waits for a button and writes its answer (A 0,
// B 1, Y 2; A beats B beats Y) once every button of port 0 was seen up.
// Mode 2 (fatal): no prompts, never writes the answer, closes 15 passes
// after the lookup ended. Any other mode, an engine neither opened nor
// started, or no direct-print characters: returns at once, answer untouched.
void ShowAssertDialog(uint32_t* answer, int32_t mode, const AssertRecord* record,
                      const char* prefix, const char* text);

// The message-log console's colours the assert path echoes in.
enum : uint32_t { ASSERT_ECHO_LIGHT_RED = 1, ASSERT_ECHO_GREEN = 5, ASSERT_ECHO_WHITE = 12 };

// The last "\\" or "/" of a source path, or the path itself without one:
// the dialog shows the file name from its separator on.
const char* AssertPathLastSeparator(const char* path);

// The launch's answer: with `set`, every answerable dialog gives `answer`
// after its first pass, attended or not; without, an unattended or stopped
// one continues (0) and an attended one waits for the pad.
void SetAssertDialogAnswer(bool set, uint32_t answer);

// What the program does for its host between frames (its window's events
// and keyboard pad); the dialog runs it once a pass while it holds the
// thread. Null: nothing.
void SetAssertDialogHostPump(void (*pump)());

// Extra call levels that forwarding layers add between a site and the
// dialog; each layer raises it before forwarding and resets it after.
void AddAssertLineCount(uint32_t n);
uint32_t GetAssertLineCount();
void ResetAssertLineCount();

// What the dialog calls outside itself for its call stack, and a cap on its
// passes, so that tests can run it with fixed frames and names. Every null
// member takes the program's own: the back trace from the dialog's caller
// on, and the symbol file lookup.
struct AssertDialogSeam {
    // Fills up to `count` return addresses, the dialog's caller first;
    // answers how many.
    uint32_t (*capture)(uintptr_t* addresses, uint32_t count) = nullptr;
    int (*open)() = nullptr;  // a handle, or negative for none
    bool (*readNext)(int handle) = nullptr;
    // Names addresses into the pool as the lookup's resolve does; 1 ends.
    int (*resolve)(uintptr_t* addresses, const char** names, uint32_t count, char** pool,
                   uint32_t* remaining) = nullptr;
    void (*close)(int handle) = nullptr;
    // Passes at most per dialog (0: no cap); a capped dialog leaves the
    // answer as it found it.
    uint32_t maxPasses = 0;
    // The pause between passes (the kernel's polling sleep when null).
    void (*pause)(uint32_t milliseconds) = nullptr;
    // Replaces the whole dialog when set (the report handler's tests watch
    // what reaches it): true when it chose *answer.
    bool (*replace)(void* context, int32_t mode, const AssertRecord* record, const char* prefix,
                    const char* text, uint32_t* answer) = nullptr;
    void* context = nullptr;
};
// Copies the seam (null: back to the program's own). Answers the passes
// the last dialog ran.
void SetAssertDialogSeam(const AssertDialogSeam* seam);
uint32_t GetAssertDialogPasses();

// The tool that owns Print while the dialog is up: it saves the dialog's
// page as the first free "assert_NNN.bmp" (from the last index on; with all
// 1000 taken, the file at the index is overwritten) and gives Print back to
// the tool bound there before when it goes.
class AssertScreenshotHandler : public DebugTool {
public:
    AssertScreenshotHandler(QvCamera* pCamera, const KeyBinding& key);
    ~AssertScreenshotHandler() override;
    bool IsActive() override { return false; }
    void Activate() override {}
    void Deactivate() override {}
    bool HandleKey(const KeyBinding& key) override { return SaveScreenshot(key); }
    // Always false (the key stays the dispatcher's).
    bool SaveScreenshot(const KeyBinding& key);

    static uint32_t GetIndex();
    static void SetIndex(uint32_t index);

private:
    QvCamera* m_pCamera;
    KeyBinding m_keyBinding;
    DebugTool* m_pPreviousTool;
};

AssertScreenshotHandler* CreateAssertScreenshotHandler(QvCamera* pCamera, const KeyBinding& key);
void DestroyAssertScreenshotHandler(AssertScreenshotHandler* pHandler);
