// The command, shortcut and retained-display registries and the line interpreter.
#include "framework/modules/console/consoleregistry.h"

#include <cstring>
#include <map>

#include "common/assert.h"
#include "common/hash.h"

namespace {

// The x of a retained display is kept divided by the normal text scale.
constexpr float kRetainedTextScale = 0.6f;

struct Registries {
    std::map<uint32_t, ConsoleCommand> commands;
    std::map<uint32_t, const char*> shortcuts;
    std::map<RetainedStringFunc, RetainedStringDisplay> retained;
};

// Built on first use, so owners may register from static constructors.
Registries& GetRegistries() {
    static Registries s_registries;
    return s_registries;
}

// The binding as its key, folded: a modifier given in one nibble matches the
// key the debug keyboard reports with it in both.
uint32_t NormaliseShortcutKey(const KeyBinding& key) {
    KeyBinding folded;
    KeyBinding::FoldModifiers(key, &folded);
    return uint32_t{folded.m_key} | uint32_t{folded.m_locks} << 16 | uint32_t{folded.m_modifiers} << 24;
}

bool IsWordChar(char c) {
    const signed char s = static_cast<signed char>(c);
    return s >= 0x21 && s <= 0x7A;
}

}  // namespace

bool ConsoleRegisterCommand(const char* name, ConsoleCommandHandler handler, ConsoleDisplayFunc display,
                            ConsoleHelpFunc help, void* userData) {
    ZU_CHECK(name != nullptr && handler != nullptr, false);
    auto& commands = GetRegistries().commands;
    const uint32_t key = HashString(name);
    ZU_CHECK_MSG(commands.find(key) == commands.end(), false, "This command is already registered '%s'\n", name);
    commands[key] = ConsoleCommand{name, handler, display, help, userData};
    return true;
}

bool ConsoleUnregisterCommand(const char* name) {
    ZU_CHECK(name, false);
    auto& commands = GetRegistries().commands;
    auto found = commands.find(HashString(name));
    ZU_CHECK_MSG(found != commands.end(), false, "This command '%s' is not registered, cannot be removed'\n", name);
    commands.erase(found);
    return true;
}

ConsoleCommand* ConsoleFindCommand(const char* name) {
    if (name == nullptr) return nullptr;
    auto& commands = GetRegistries().commands;
    auto found = commands.find(HashString(name));
    return found != commands.end() ? &found->second : nullptr;
}

bool ConsoleRegisterShortcut(const KeyBinding& key, const char* text) {
    ZU_CHECK(text, false);
    auto& shortcuts = GetRegistries().shortcuts;
    const uint32_t normal = NormaliseShortcutKey(key);
    ZU_CHECK_MSG(shortcuts.find(normal) == shortcuts.end(), false, "This shortcut is already registered '%s'\n", text);
    shortcuts[normal] = text;
    return true;
}

bool ConsoleUnregisterShortcut(const KeyBinding& key) {
    auto& shortcuts = GetRegistries().shortcuts;
    auto found = shortcuts.find(NormaliseShortcutKey(key));
    ZU_CHECK_MSG(found != shortcuts.end(), false, "This shortcut is not registered, cannot be removed'\n");
    shortcuts.erase(found);
    return true;
}

const char* ConsoleFindShortcut(const KeyBinding& key) {
    auto& shortcuts = GetRegistries().shortcuts;
    auto found = shortcuts.find(NormaliseShortcutKey(key));
    return found != shortcuts.end() ? found->second : nullptr;
}

bool ConsoleRegisterRetainedStringDisplay(RetainedStringFunc fn, float x, uint32_t colour, int numLines,
                                          uint32_t flags, void* userData) {
    ZU_CHECK(fn, false);
    auto& retained = GetRegistries().retained;
    ZU_CHECK_MSG(retained.find(fn) == retained.end(), false,
                 "This retained display string command is already registered\n");
    retained[fn] = RetainedStringDisplay{x / kRetainedTextScale, colour, numLines, flags, userData};
    return true;
}

bool ConsoleUnregisterRetainedStringDisplay(RetainedStringFunc fn) {
    auto& retained = GetRegistries().retained;
    auto found = retained.find(fn);
    ZU_CHECK_MSG(found != retained.end(), false, "This RetainedStringDisplay is not registered, cannot be removed'\n");
    retained.erase(found);
    return true;
}

const RetainedStringDisplay* ConsoleFindRetainedStringDisplay(RetainedStringFunc fn) {
    auto& retained = GetRegistries().retained;
    auto found = retained.find(fn);
    return found != retained.end() ? &found->second : nullptr;
}

std::vector<std::string> ConsoleRetainedLines(QvCamera* camera) {
    std::vector<std::string> lines;
    for (const auto& [fn, display] : GetRegistries().retained) {
        for (int line = 0; line < display.m_NumLines; ++line) {
            char buffer[RETAINED_LINE_SIZE] = {};
            fn(camera, line, display.m_pUserData, buffer);
            buffer[RETAINED_LINE_SIZE - 1] = '\0';
            lines.emplace_back(buffer);
        }
    }
    return lines;
}

void ConsolePrint(ConsoleOutput& out, const char* text, uint32_t colour) {
    if (text == nullptr) return;
    out.Print(text);
    if (out.pSink != nullptr) out.pSink(out.pSinkUser, text, colour);
}

void ConsolePrintUnknownCommand(const char* name, ConsoleOutput& out) {
    ConsolePrint(out, "unknown command '", CONSOLE_COLOUR_ERROR);
    ConsolePrint(out, name, CONSOLE_COLOUR_HEADLINE);
    ConsolePrint(out, "' \n", CONSOLE_COLOUR_ERROR);
}

bool ConsoleDebugScript::Run(ConsoleOutput& out, const char* text, uint32_t length) {
    if (text == nullptr) return false;
    if (length >= CONSOLE_MAX_LINE) {
        ConsolePrint(out, "ignoring command, too long, stop typing so much :-)\n", CONSOLE_COLOUR_ERROR);
        return false;
    }
    char line[CONSOLE_MAX_LINE];
    std::memcpy(line, text, length);
    line[length] = '\0';
    char* words[CONSOLE_MAX_WORDS];
    uint32_t count = 0;
    for (uint32_t at = 0; at < length && count < CONSOLE_MAX_WORDS;) {
        if (!IsWordChar(line[at])) {
            ++at;
            continue;
        }
        words[count++] = &line[at];
        while (at < length && IsWordChar(line[at])) ++at;
        if (at < length) line[at++] = '\0';
    }
    if (count == 0) return false;
    ConsoleCommand* pCommand = ConsoleFindCommand(words[0]);
    if (pCommand == nullptr) {
        ConsolePrintUnknownCommand(words[0], out);
        return false;
    }
    pCommand->m_pHandler(static_cast<int>(count - 1), words + 1, pCommand->m_pUserData, out);
    return true;
}
