// The program's launch settings: one table of every launch word.
#include "system/launchsettings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "common/assert.h"
#include "common/tokeniser.h"
#include "framework/mainloop/mainloopmanager.h"
#include "platform/debugmon/debugmon.h"
#include "platform/kernel/launch.h"
#include "system/mainloops.h"

namespace {

// How much of a word a report shows.
constexpr size_t kShownWord = 40;

void AddError(LaunchSettings* settings, const char* option, const char* what, const char* word) {
    if (settings->numErrors >= LAUNCH_SETTINGS_MAX_ERRORS) return;
    std::snprintf(settings->errors[settings->numErrors++], sizeof settings->errors[0], "%s: %s '%s'", option, what,
                  platform::debugmon::PrintableBytes(word, kShownWord).c_str());
}

// A bad value or an unknown word: the run must not start on a guess of what
// was meant (a frame count taken as "no limit" never ends a headless run).
void AddRefusal(LaunchSettings* settings, const char* option, const char* what, const char* word) {
    settings->refused = true;
    AddError(settings, option, what, word);
}

// A word outside the table, shown as it was typed.
void AddUnknown(LaunchSettings* settings, const char* word) {
    settings->refused = true;
    if (settings->numErrors >= LAUNCH_SETTINGS_MAX_ERRORS) return;
    std::snprintf(settings->errors[settings->numErrors++], sizeof settings->errors[0], "%s: not a launch word",
                  platform::debugmon::PrintableBytes(word, kShownWord).c_str());
}

#if defined(HALDEN_FINAL)
// A word this build leaves out: the word alone, with no value to show.
void AddLeftOut(LaunchSettings* settings, const char* option) {
    if (settings->numErrors >= LAUNCH_SETTINGS_MAX_ERRORS) return;
    std::snprintf(settings->errors[settings->numErrors++], sizeof settings->errors[0], "%s: not in this build",
                  option);
}
#endif

// A count of 1 to 2^31-1, digits only.
bool ParseCount(const char* word, uint32_t* count) {
    if (word == nullptr || *word == '\0' || std::strlen(word) > 10) return false;
    for (const char* c = word; *c != '\0'; ++c)
        if (*c < '0' || *c > '9') return false;
    const unsigned long long value = std::strtoull(word, nullptr, 10);
    if (value == 0 || value > 0x7FFFFFFFull) return false;
    *count = static_cast<uint32_t>(value);
    return true;
}

// A 640 x 480 frame 16 times over is already larger than any desktop.
constexpr uint32_t kMostScale = 16;

struct AnswerWord {
    const char* word;
    uint32_t answer;
};

constexpr AnswerWord kAnswers[] = {
    {"continue", 0},
    {"break", ASSERT_ANSWER_BREAK},
    {"skip", ASSERT_ANSWER_DISABLE},
};

constexpr const char* kReportSubsystems[] = {"sim", "stream", "audio"};

bool Same(const char* a, const char* b) { return a != nullptr && b != nullptr && CompareNoCase(a, b) == 0; }

// ---- what each word does with its values (null where a value is missing) ----

void TakeFrames(const char* word, const char* const* values, uint32_t, LaunchSettings* settings) {
    if (!ParseCount(values[0], &settings->frames)) AddRefusal(settings, word, "bad count", values[0]);
}

void TakeAssertAnswer(const char* word, const char* const* values, uint32_t, LaunchSettings* settings) {
    for (const AnswerWord& answer : kAnswers) {
        if (!Same(values[0], answer.word)) continue;
        settings->assertAnswer = answer.answer;
        settings->assertAnswerGiven = true;
        return;
    }
    AddRefusal(settings, word, "unknown answer", values[0]);
}

void TakeWindow(const char*, const char* const*, uint32_t, LaunchSettings* settings) {
    settings->display = LaunchDisplay::kWindow;
}

void TakeHeadless(const char*, const char* const*, uint32_t, LaunchSettings* settings) {
    settings->display = LaunchDisplay::kHeadless;
}

void TakeScale(const char* word, const char* const* values, uint32_t, LaunchSettings* settings) {
    uint32_t scale = 0;
    if (ParseCount(values[0], &scale) && scale <= kMostScale)
        settings->scale = scale;
    else
        AddRefusal(settings, word, "bad scale", values[0]);
}

void TakeNoSound(const char*, const char* const*, uint32_t, LaunchSettings* settings) { settings->hostSound = false; }

void TakeHostLink(const char*, const char* const*, uint32_t, LaunchSettings* settings) { settings->hostLink = true; }

void TakeLuaDebug(const char*, const char* const*, uint32_t, LaunchSettings* settings) { settings->luaDebug = true; }

void TakePadScript(const char* word, const char* const* values, uint32_t, LaunchSettings* settings) {
    if (values[0] == nullptr || *values[0] == '\0')
        AddRefusal(settings, word, "needs a file", "");
    else
        settings->padScript = values[0];
}

// The loops' words stay for the start-up loop; what they name is checked
// here, so that a run never starts on another loop or map than the one asked.
void TakeMainLoop(const char* word, const char* const* values, uint32_t, LaunchSettings* settings) {
    if (values[0] == nullptr || *values[0] == '\0') return AddRefusal(settings, word, "needs a loop", "");
    // Loop ids are name hashes that ignore case, as the start-up loop finds them.
    const uint32_t id = MainLoopManager::IdFromName(values[0]);
    for (const char* name : kMainLoopNames)
        if (MainLoopManager::IdFromName(name) == id) return;
    AddRefusal(settings, word, "unknown loop", values[0]);
}

void TakeReportSubsystems(const char* word, const char* const* values, uint32_t count, LaunchSettings* settings) {
    for (uint32_t i = 0; i < count; ++i) {
        bool known = false;
        for (const char* subsystem : kReportSubsystems) known = known || Same(values[i], subsystem);
        if (!known) AddRefusal(settings, word, "unknown subsystem", values[i]);
    }
}

void TakeNothing(const char*, const char* const*, uint32_t, LaunchSettings*) {}

void TakeStream(const char* word, const char* const* values, uint32_t, LaunchSettings* settings) {
    if (values[0] == nullptr || *values[0] == '\0' || values[1] == nullptr || *values[1] == '\0')
        AddRefusal(settings, word, "needs a map and a stream list", values[0]);
}

// ---- the table ----

enum class WordUse : uint8_t {
    kSetting,      // read here and taken out of the words
    kDevelopment,  // a setting of the development builds; Final notes it and takes it out
    kLoop,         // checked here and left in the words for the start-up loop
};

// Every word after it up to the next one that begins with '-'.
constexpr uint32_t kWordsUpToAnOption = ~0u;

struct LaunchWord {
    const char* word;
    WordUse use;
    uint32_t values;  // the words after it that are its own
    void (*take)(const char* word, const char* const* values, uint32_t count, LaunchSettings* settings);
};

constexpr LaunchWord kLaunchWords[] = {
    {"-frames", WordUse::kSetting, 1, TakeFrames},
    {"-assertanswer", WordUse::kSetting, 1, TakeAssertAnswer},
    {"-window", WordUse::kSetting, 0, TakeWindow},
    {"-headless", WordUse::kSetting, 0, TakeHeadless},
    {"-scale", WordUse::kSetting, 1, TakeScale},
    {"-nosound", WordUse::kSetting, 0, TakeNoSound},
    {"-hostlink", WordUse::kDevelopment, 0, TakeHostLink},
    {"-luadebug", WordUse::kDevelopment, 0, TakeLuaDebug},
    {"-padscript", WordUse::kDevelopment, 1, TakePadScript},
    {"-mainloop", WordUse::kLoop, 1, TakeMainLoop},
    {"-rsubsys", WordUse::kLoop, kWordsUpToAnOption, TakeReportSubsystems},
    {"-rscreen", WordUse::kLoop, 0, TakeNothing},
    {"-stream", WordUse::kLoop, 2, TakeStream},
};

constexpr uint32_t kMostValues = 2;  // of a word with a fixed count

const LaunchWord* FindLaunchWord(const char* word) {
    for (const LaunchWord& entry : kLaunchWords)
        if (Same(word, entry.word)) return &entry;
    return nullptr;
}

// Keeps a word for the start-up loop; false after the refusal of one too many.
bool KeepWord(LaunchSettings* settings, const char* word) {
    if (settings->numWords >= static_cast<int>(LAUNCH_SETTINGS_MAX_WORDS)) {
        AddRefusal(settings, "launch", "too many words at", word);
        return false;
    }
    settings->words[settings->numWords++] = word;
    return true;
}

}  // namespace

void ParseLaunchSettings(int count, const char* const* arguments, LaunchSettings* settings) {
    *settings = LaunchSettings{};
    if (arguments == nullptr || count <= 0) return;
    settings->words[settings->numWords++] = arguments[0] != nullptr ? arguments[0] : "";
    auto wordAt = [&](int i) { return arguments[i] != nullptr ? arguments[i] : ""; };
    for (int i = 1; i < count;) {
        const char* word = wordAt(i++);
        const LaunchWord* entry = FindLaunchWord(word);
        if (entry == nullptr) {
            AddUnknown(settings, word);
            continue;
        }
        // A value is never another launch word: "-stream maps\demoB -frames
        // 120" lacks its stream list, whatever -frames takes.
        const int first = i;
        if (entry->values == kWordsUpToAnOption) {
            while (i < count && wordAt(i)[0] != '-') ++i;
        } else {
            while (i < count && i - first < static_cast<int>(entry->values) && FindLaunchWord(wordAt(i)) == nullptr)
                ++i;
        }
        const uint32_t found = static_cast<uint32_t>(i - first);
        const char* fixed[kMostValues] = {};
        for (uint32_t v = 0; v < found && v < kMostValues; ++v) fixed[v] = wordAt(first + static_cast<int>(v));
        const char* const* values = entry->values == kWordsUpToAnOption ? arguments + first : fixed;
#if defined(HALDEN_FINAL)
        if (entry->use == WordUse::kDevelopment) {
            AddLeftOut(settings, entry->word);
            continue;
        }
#endif
        entry->take(word, values, found, settings);
        if (entry->use != WordUse::kLoop) continue;
        for (int w = first - 1; w < i; ++w)
            if (!KeepWord(settings, wordAt(w))) break;
    }
    // The debugger speaks only over the host link.
    if (settings->luaDebug && !settings->hostLink) {
        AddError(settings, "-luadebug", "needs", "-hostlink");
        settings->luaDebug = false;
    }
}

bool IsFreshStart() {
    static platform::kernel::LaunchData launch;
    return !platform::kernel::GetLaunchInfo(&launch) ||
           launch.type != platform::kernel::LAUNCH_DATA_TYPE_COMMAND_LINE || launch.text[0] == '\0';
}
