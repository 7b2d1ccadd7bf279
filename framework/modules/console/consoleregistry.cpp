// The command, shortcut and retained-display registries and the line interpreter.
#include "framework/modules/console/consoleregistry.h"

#include <cstring>
#include <map>

#include "common/assert.h"
#include "common/hash.h"

namespace {

// The x of a retained display is kept divided by the normal text scale.
constexpr float kRetainedTextScale = 0.6f;

// The function is the block's identity: FindRetained compares fn alone, so one function can hold
// one block at a time, whatever its x, colour or user word.
struct RetainedEntry {
    RetainedStringFunc fn;
    RetainedStringDisplay display;
};

// The containers differ in how long a pointer into them lasts. A std::map element stays put until
// it is erased itself, while any push_back or erase on the vector can move or shift the retained
// entries.
struct Registries {
    std::map<uint32_t, ConsoleCommand> commands;
    std::map<uint32_t, const char*> shortcuts;
    std::vector<RetainedEntry> retained;  // registration order
};

// Made on first use, so owners may register from static constructors, and
// never destroyed, so owners may unregister from static destructors.
Registries& GetRegistries() {
    static Registries* s_pRegistries = new Registries;
    return *s_pRegistries;
}

// Linear search that answers the vector's own end() when the function is absent, which is what
// callers compare against. The iterator is spent once an entry is added or removed.
std::vector<RetainedEntry>::iterator FindRetained(RetainedStringFunc fn) {
    auto& retained = GetRegistries().retained;
    auto it = retained.begin();
    while (it != retained.end() && it->fn != fn) ++it;
    return it;
}

// The cast makes bytes from 0x80 up negative even where char is unsigned, so they separate words
// just as spaces do. So do '{', '|', '}' and '~', which lie above 0x7A. A double quote (0x22) is a
// word character: it stays in the word and does not hold spaced words together.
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
    // Tested before storing, because the assignment through operator[] would silently replace the
    // earlier command.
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

// Points at the registry's own element, not a copy, and stays good until that command is
// unregistered. Null for a null or unknown name.
ConsoleCommand* ConsoleFindCommand(const char* name) {
    if (name == nullptr) return nullptr;
    auto& commands = GetRegistries().commands;
    auto found = commands.find(HashString(name));
    return found != commands.end() ? &found->second : nullptr;
}

void ConsoleForEachCommand(void (*fn)(const ConsoleCommand& command, void* user), void* user) {
    if (fn == nullptr) return;
    // The loop stands on the current element while fn runs, so fn must not unregister the command
    // it is handed. Key order is hash order, not alphabetical.
    for (const auto& [key, command] : GetRegistries().commands) fn(command, user);
}

bool ConsoleRegisterShortcut(const KeyBinding& key, const char* text) {
    ZU_CHECK(text, false);
    auto& shortcuts = GetRegistries().shortcuts;
    // Key 0x41 with locks 1 and folded modifiers 2 becomes 0x02010041. Two bindings that fold to
    // the same value are one shortcut, so the second is refused as a duplicate.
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
    ZU_CHECK_MSG(FindRetained(fn) == GetRegistries().retained.end(), false,
                 "This retained display string command is already registered\n");
    // An x of 300 is stored as 500, so drawing code that multiplies by the 0.6 scale gets 300
    // back.
    GetRegistries().retained.push_back(
        {fn, RetainedStringDisplay{x / kRetainedTextScale, colour, numLines, flags, userData}});
    return true;
}

bool ConsoleUnregisterRetainedStringDisplay(RetainedStringFunc fn) {
    auto found = FindRetained(fn);
    ZU_CHECK_MSG(found != GetRegistries().retained.end(), false,
                 "This RetainedStringDisplay is not registered, cannot be removed'\n");
    // Later blocks move down one place, so their order holds but their indices change.
    GetRegistries().retained.erase(found);
    return true;
}

// The result points into the vector; use it before the next retained registration or removal.
const RetainedStringDisplay* ConsoleFindRetainedStringDisplay(RetainedStringFunc fn) {
    auto found = FindRetained(fn);
    return found != GetRegistries().retained.end() ? &found->display : nullptr;
}

uint32_t ConsoleGetRetainedStringDisplayCount() { return static_cast<uint32_t>(GetRegistries().retained.size()); }

const RetainedStringDisplay* ConsoleGetRetainedStringDisplay(uint32_t index, RetainedStringFunc* pFn) {
    const auto& retained = GetRegistries().retained;
    // Also covers an empty registry, where index 0 is already out of range. *pFn is then left
    // untouched.
    if (index >= retained.size()) return nullptr;
    if (pFn != nullptr) *pFn = retained[index].fn;
    return &retained[index].display;
}

void ConsoleGetRetainedLine(RetainedStringFunc fn, const RetainedStringDisplay& display, QvCamera* camera, int line,
                            char (&buffer)[RETAINED_LINE_SIZE]) {
    // Emptied first, so a null function, or one that writes nothing, yields an empty line.
    buffer[0] = '\0';
    if (fn != nullptr) fn(camera, line, display.m_pUserData, buffer, RETAINED_LINE_SIZE);
    // A function that fills all 128 bytes loses the last one, leaving at most 127 characters. Its
    // return value is not used.
    buffer[RETAINED_LINE_SIZE - 1] = '\0';
}

std::vector<std::string> ConsoleRetainedLines(QvCamera* camera) {
    std::vector<std::string> lines;
    // The functions are called while the vector is being walked, so they must not register or
    // unregister retained displays. A line count of zero or less contributes nothing.
    for (const RetainedEntry& entry : GetRegistries().retained) {
        for (int line = 0; line < entry.display.m_NumLines; ++line) {
            char buffer[RETAINED_LINE_SIZE];
            ConsoleGetRetainedLine(entry.fn, entry.display, camera, line, buffer);
            lines.emplace_back(buffer);
        }
    }
    return lines;
}

void ConsolePrintUnknownCommand(const char* name, ConsoleOutput& out) {
    ConsolePrint(out, "unknown command '", CONSOLE_COLOUR_ERROR);
    ConsolePrint(out, name, CONSOLE_COLOUR_HEADLINE);
    ConsolePrint(out, "' \n", CONSOLE_COLOUR_ERROR);
}

bool ConsoleDebugScript::Run(ConsoleOutput& out, const char* text, uint32_t length) {
    if (text == nullptr) return false;
    // Refusing 256 itself leaves room for the terminator: 255 characters fill line[0] to line[254]
    // and the NUL goes into line[255].
    if (length >= CONSOLE_MAX_LINE) {
        ConsolePrint(out, "ignoring command, too long, stop typing so much :-)\n", CONSOLE_COLOUR_ERROR);
        return false;
    }
    char line[CONSOLE_MAX_LINE];
    // Works on a copy because words are cut by writing NULs into it and handlers receive writable
    // pointers. Only length bytes are read, so the text needs no terminator.
    std::memcpy(line, text, length);
    line[length] = '\0';
    char* words[CONSOLE_MAX_WORDS];
    uint32_t count = 0;
    // For "foo 12", words[0] starts at 0, a NUL replaces the space at 3, words[1] starts at 4 and
    // ends at the terminator already at 6. After the 32nd word the rest of the line is dropped
    // without a message.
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
    // argc leaves out the command's name, so "foo 12" passes 1 and argv[0] is "12". With argc 0,
    // argv[0] is not set and must not be read. The words live in this call's buffer, so a handler
    // that keeps one must copy it.
    pCommand->m_pHandler(static_cast<int>(count - 1), words + 1, pCommand->m_pUserData, out);
    return true;
}
