// The built-in console commands and the overlay pass.
#include "framework/modules/console/consolecommands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/tokeniser.h"
#include "framework/modules/console/videocommands.h"
#include "framework/toolkits/debugtools/debugtools.h"
#include "framework/toolkits/debugtools/timingsystem.h"
#include "framework/toolkits/font/fontmanager.h"
#include "framework/toolkits/time/frametiming.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvrenderstate.h"

namespace {

struct ConsoleState {
    bool overlay = true;
    CpuGpuState cpuGpu{};
    // Where the timing table's title line stands in this overlay pass: the
    // Timing display's user data.
    float tableTop = TimingTableLayout::kTop;
};

ConsoleState g_console;

constexpr uint32_t kHelpColumns = 80;
// The overlay's height and its line height at the normal scale, in the font
// manager's screen space.
constexpr float kOverlayHeight = 0.88f;
constexpr float kOverlayLineHeight = 0.044f;
constexpr float kOverlayScale = 0.6f;
constexpr int32_t kOverlayNormalLines = 20;
constexpr float kOverlayTop = 0.92f;
// The timing table's unit label stands this far above its title line.
constexpr float kTableUnitLineRise = 0.03f;

const KeyBinding kHelpShortcut(KEY_F1, 0, 0);
const KeyBinding kCpuGpuShortcut(KEY_F1, 0, KEYMOD_ALT);

bool Same(const char* a, const char* b) { return CompareNoCase(a, b) == 0; }

TimingSystem* Timing() { return TimingSystem::GetSingletonPtr(); }

void PrintHelpName(const ConsoleCommand& command, void* user) {
    auto* pState = static_cast<std::pair<ConsoleOutput*, uint32_t>*>(user);
    ConsoleOutput& out = *pState->first;
    const uint32_t n = static_cast<uint32_t>(std::strlen(command.m_pName));
    if (pState->second + n > kHelpColumns) {
        ConsolePrint(out, "\n", CONSOLE_COLOUR_HEADLINE);
        pState->second = 0;
    }
    ConsolePrint(out, command.m_pName, CONSOLE_COLOUR_NAME);
    ConsolePrint(out, " ", CONSOLE_COLOUR_HEADLINE);
    pState->second += n + 1;
}

void CallDisplay(const ConsoleCommand& command, void* camera) {
    if (command.m_pDisplayFunc != nullptr) command.m_pDisplayFunc(static_cast<QvCamera*>(camera), command.m_pUserData);
}

void SetState(QvRenderState state, uintptr_t value) { QvRenderStateSet(state, reinterpret_cast<void*>(value)); }
uintptr_t GetState(QvRenderState state) {
    void* value = nullptr;
    QvRenderStateGet(state, &value);
    return reinterpret_cast<uintptr_t>(value);
}

}  // namespace

bool ConsoleHelpCommand(int argc, char** argv, void*, ConsoleOutput& out) {
    if (argc <= 0) {
        ConsolePrint(out, "These are the available commands:\n", CONSOLE_COLOUR_HEADLINE);
        std::pair<ConsoleOutput*, uint32_t> state{&out, 0};
        ConsoleForEachCommand(PrintHelpName, &state);
        if (state.second != 0) ConsolePrint(out, "\n", CONSOLE_COLOUR_HEADLINE);
        ConsolePrint(out, "You use '", CONSOLE_COLOUR_HEADLINE);
        ConsolePrint(out, "HELP cmd1 ... cmdN", CONSOLE_COLOUR_NAME);
        ConsolePrint(out, "' to get help on specific commands\n", CONSOLE_COLOUR_HEADLINE);
        return true;
    }
    for (int i = 0; i < argc; ++i) {
        const ConsoleCommand* pCommand = ConsoleFindCommand(argv[i]);
        if (pCommand == nullptr) {
            ConsolePrintUnknownCommand(argv[i], out);
        } else if (pCommand->m_pHelpFunc != nullptr) {
            pCommand->m_pHelpFunc(out);
        } else {
            ConsolePrint(out, "No help available for '", CONSOLE_COLOUR_HEADLINE);
            ConsolePrint(out, argv[i], CONSOLE_COLOUR_NAME);
            ConsolePrint(out, "'\n", CONSOLE_COLOUR_HEADLINE);
        }
    }
    return true;
}

bool ConsoleHelpHelp(ConsoleOutput& out) {
    ConsolePrint(out, "HELP", CONSOLE_COLOUR_HEADLINE);
    ConsolePrint(out, "    list the list of available commands\n", CONSOLE_COLOUR_NAME);
    ConsolePrint(out, "HELP cmd1 ... cmdN", CONSOLE_COLOUR_HEADLINE);
    ConsolePrint(out, "    display the help for each specified cmd\n", CONSOLE_COLOUR_NAME);
    ConsolePrint(out, "    use F1 to call the help\n", CONSOLE_COLOUR_NAME);
    return true;
}

bool ConsoleShowCommand(int argc, char** argv, void* userData, ConsoleOutput& out) {
    bool* pFlag = static_cast<bool*>(userData);
    if (argc == 1 && pFlag != nullptr && (Same(argv[0], "on") || Same(argv[0], "off"))) {
        *pFlag = Same(argv[0], "on");
        return true;
    }
    ConsolePrint(out, "bad syntax for Show command\n", CONSOLE_COLOUR_ERROR);
    return false;
}

bool ConsoleShowHelp(ConsoleOutput& out) {
    static const char* const kLines[] = {
        "Show on/off\n",
        "   Turn on or off the console display\n",
    };
    return ConsolePrintHelp(out, kLines);
}

bool ConsoleCapFramerateCommand(int argc, char** argv, void*, ConsoleOutput& out) {
    if (argc != 1) {
        ConsolePrint(out, "bad syntax for CapFramerate command\n", CONSOLE_COLOUR_ERROR);
        return false;
    }
    if (TimingSystem* pTiming = Timing()) pTiming->SetFrameRateCap(static_cast<uint32_t>(ConsoleReadDecimal(argv[0])));
    return true;
}

bool ConsoleCapFramerateDisplay(QvCamera*, void*) { return true; }

bool ConsoleCapFramerateHelp(ConsoleOutput& out) {
    static const char* const kLines[] = {
        "CapFramerate <number>\n",
        "   cap framerate to <number> Hertz; do nothing if zero\n",
    };
    return ConsolePrintHelp(out, kLines);
}

bool* GetConsoleOverlayFlag() { return &g_console.overlay; }

bool ConsoleCpuGpuCommand(int argc, char** argv, void* userData, ConsoleOutput& out) {
    CpuGpuState* pState = static_cast<CpuGpuState*>(userData);
    int mode = -1;
    if (argc == 1 && pState != nullptr) {
        if (Same(argv[0], "next")) mode = pState->mode >= 2 ? 0 : pState->mode + 1;
        else if (Same(argv[0], "on")) mode = 1;
        else if (Same(argv[0], "full")) mode = 2;
        else if (Same(argv[0], "off")) mode = 0;
    }
    if (mode < 0) {
        ConsolePrint(out, "bad syntax for CpuGpu command\n", CONSOLE_COLOUR_ERROR);
        ConsoleCpuGpuHelp(out);
        return false;
    }
    const uint8_t old = pState->mode;
    pState->mode = static_cast<uint8_t>(mode);
    if (old != 0) ConsoleUnregisterRetainedStringDisplay(ConsoleCpuGpuLine);
    if (mode != 0)
        ConsoleRegisterRetainedStringDisplay(ConsoleCpuGpuLine, 0.0f, CONSOLE_COLOUR_DISPLAY, mode == 1 ? 2 : 4,
                                             RETAINED_RIGHT_ALIGNED, pState);
    return true;
}

bool ConsoleCpuGpuHelp(ConsoleOutput& out) {
    ConsolePrint(out, "CpuGpu off/on/full/next\n", CONSOLE_COLOUR_HEADLINE);
    return true;
}

int ConsoleCpuGpuLine(QvCamera*, int line, void* userData, char* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) return 0;
    buffer[0] = '\0';
    const CpuGpuState* pState = static_cast<const CpuGpuState*>(userData);
    if (pState == nullptr) return 0;
    const bool full = pState->mode == 2;
    const bool peak = full && (line & 1) != 0;
    const int text = full ? line / 2 : line;
    const FrameTimingSlot* slots = FrameTimingGetSlots();
    auto at = [&](uint32_t slot) {
        return static_cast<uint32_t>(peak ? slots[slot].peak : slots[slot].value);
    };
    // Milliseconds with one decimal.
    auto ms = [](uint32_t us) { return static_cast<int>(us / 1000); };
    auto tenth = [](uint32_t us) { return static_cast<int>(us % 1000 / 100); };
    int n = 0;
    if (text == 0) {
        const uint32_t cpu = at(FRAMETIMING_FRAME), sim = at(FRAMETIMING_SIM), render = at(FRAMETIMING_RENDER),
                       wait = at(FRAMETIMING_PRESENT);
        n = std::snprintf(buffer, size, "Cpu %02d.%d (s:%02d.%d r:%02d.%d w:%02d.%d)", ms(cpu), tenth(cpu), ms(sim),
                          tenth(sim), ms(render), tenth(render), ms(wait), tenth(wait));
    } else if (text == 1) {
        const uint32_t gpu = at(FRAMETIMING_GPU), cpu = at(FRAMETIMING_FRAME);
        // Nothing measured yet: a rate of 0 rather than a division by zero.
        const uint32_t rate = cpu != 0 ? 10'000'000u / cpu : 0;
        n = std::snprintf(buffer, size, "Gpu %02d.%d  Fps %02d.%d", ms(gpu), tenth(gpu), static_cast<int>(rate / 10),
                          static_cast<int>(rate % 10));
    }
    return n;
}

void RegisterCpuGpuCommand() {
    g_console.cpuGpu = CpuGpuState{};
    ConsoleRegisterCommand("CpuGpu", ConsoleCpuGpuCommand, nullptr, ConsoleCpuGpuHelp, &g_console.cpuGpu);
    ConsoleRegisterShortcut(kCpuGpuShortcut, "CpuGpu next\r");
}

void UnregisterCpuGpuCommand() {
    ConsoleUnregisterShortcut(kCpuGpuShortcut);
    ConsoleUnregisterCommand("CpuGpu");
    // A display left on would call into a state no command drives.
    if (g_console.cpuGpu.mode != 0) ConsoleUnregisterRetainedStringDisplay(ConsoleCpuGpuLine);
    g_console.cpuGpu = CpuGpuState{};
}

const CpuGpuState& GetCpuGpuState() { return g_console.cpuGpu; }

void RegisterDebugConsoleCommands() {
    ConsoleRegisterCommand("HELP", ConsoleHelpCommand, nullptr, ConsoleHelpHelp, nullptr);
    ConsoleRegisterShortcut(kHelpShortcut, "HELP\r");
    ConsoleRegisterCommand("Show", ConsoleShowCommand, nullptr, ConsoleShowHelp, &g_console.overlay);
    ConsoleRegisterCommand("Video", ConsoleVideoCommand, nullptr, ConsoleVideoHelp, nullptr);
    ConsoleRegisterCommand("EndVideo", ConsoleEndVideoCommand, nullptr, nullptr, nullptr);
    ConsoleRegisterCommand("Timing", ConsoleTimingCommand, ConsoleTimingDisplay, ConsoleTimingHelp,
                           &g_console.tableTop);
    ConsoleRegisterCommand("Cap", ConsoleCapFramerateCommand, ConsoleCapFramerateDisplay, ConsoleCapFramerateHelp,
                           nullptr);
}

void UnregisterDebugConsoleCommands() {
    ConsoleUnregisterCommand("Cap");
    ConsoleUnregisterCommand("Timing");
    ConsoleUnregisterCommand("Video");
    ConsoleUnregisterCommand("EndVideo");
    ConsoleUnregisterCommand("Show");
    ConsoleUnregisterShortcut(kHelpShortcut);
    ConsoleUnregisterCommand("HELP");
}

void ConsoleOverlayMetrics(int32_t totalLines, float* pLineHeight, float* pScale) {
    float h = kOverlayLineHeight, s = kOverlayScale;
    if (totalLines > kOverlayNormalLines) {
        h = kOverlayHeight / static_cast<float>(totalLines);
        s = h / kOverlayLineHeight * kOverlayScale;
    }
    if (pLineHeight != nullptr) *pLineHeight = h;
    if (pScale != nullptr) *pScale = s;
}

void ConsoleRenderOverlay(QvCamera* camera) {
    if (!g_console.overlay || camera == nullptr) return;
    // The open debug menu's list and values cover the screen from the left
    // edge to the right: the overlay gives way to it, as the controller
    // events editor and the effects' statistics do.
    if (DebugScreenIsCovered()) return;
    // The texts' positions are the unit square, whatever the game's 2D
    // drawing left; the scope also gives back the depth test that a timing
    // table's shade turns off.
    ScreenOverlayScope square(camera);
    if (!square.IsUpdating()) return;
    const uintptr_t fog = GetState(qvRENDERSTATEFOGENABLE);
    SetState(qvRENDERSTATEVERTEXALPHAENABLE, 0);
    SetState(qvRENDERSTATEFOGENABLE, 0);
    SetState(qvRENDERSTATESRCBLEND, 5);   // source alpha
    SetState(qvRENDERSTATEDESTBLEND, 6);  // inverse source alpha

    const uint32_t blocks = ConsoleGetRetainedStringDisplayCount();
    int32_t total = 0;
    for (uint32_t b = 0; b < blocks; ++b) {
        const RetainedStringDisplay* pDisplay = ConsoleGetRetainedStringDisplay(b, nullptr);
        if (pDisplay->m_NumLines > 0) total += pDisplay->m_NumLines;
    }
    float h = 0.0f, s = 0.0f;
    ConsoleOverlayMetrics(total, &h, &s);
    // The retained lines hold the top right corner; a timing table, whose
    // columns reach across the screen, starts below them.
    g_console.tableTop = total > 0 ? std::min(TimingTableLayout::kTop, kOverlayTop - static_cast<float>(total) * h -
                                                                            kTableUnitLineRise)
                                   : TimingTableLayout::kTop;

    ConsoleForEachCommand(CallDisplay, camera);

    FontManager* pFonts = FontManager::GetSingletonPtr();
    if (pFonts != nullptr) pFonts->SetCamera(camera);
    SetState(qvRENDERSTATEZTESTENABLE, 0);
    int32_t row = 0;
    for (uint32_t b = 0; b < blocks && pFonts != nullptr; ++b) {
        RetainedStringFunc fn = nullptr;
        const RetainedStringDisplay* pDisplay = ConsoleGetRetainedStringDisplay(b, &fn);
        for (int32_t i = 0; i < pDisplay->m_NumLines; ++i, ++row) {
            char text[RETAINED_LINE_SIZE];
            ConsoleGetRetainedLine(fn, *pDisplay, camera, i, text);
            const float x = (pDisplay->m_Flags & RETAINED_RIGHT_ALIGNED) != 0
                                ? 0.95f - pFonts->GetStringWidth(text) * s
                                : 1.0f - s * pDisplay->m_X;
            const float y = kOverlayTop - static_cast<float>(row) * h;
            if ((pDisplay->m_Flags & RETAINED_DROP_SHADOW) != 0) {
                QvV2d shadow = {x + 0.004f * s, y - 0.004f * s};
                pFonts->SetColour(static_cast<uint32_t>(CONSOLE_COLOUR_BLACK));
                pFonts->DrawText(&shadow, s, text);
            }
            QvV2d at = {x, y};
            pFonts->SetColour(pDisplay->m_Colour);
            pFonts->DrawText(&at, s, text);
        }
    }

    SetState(qvRENDERSTATEFOGENABLE, fog);
}

