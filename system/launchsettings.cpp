// The program's launch settings.
#include "system/launchsettings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/assert.h"
#include "platform/kernel/launch.h"

namespace {

void AddError(LaunchSettings* settings, const char* option, const char* what, const char* word) {
    if (settings->numErrors >= LAUNCH_SETTINGS_MAX_ERRORS) return;
    std::snprintf(settings->errors[settings->numErrors++], sizeof settings->errors[0], "%s: %s '%.40s'",
                  option, what, word != nullptr ? word : "");
}

// A bad value: the run must not start on a guess of what was meant (a
// frame count taken as "no limit" never ends a headless run).
void AddRefusal(LaunchSettings* settings, const char* option, const char* what, const char* word) {
    settings->refused = true;
    AddError(settings, option, what, word);
}

#if defined(HALDEN_FINAL)
// An option this build leaves out: the option alone, with no value to show.
void AddLeftOut(LaunchSettings* settings, const char* option) {
    if (settings->numErrors >= LAUNCH_SETTINGS_MAX_ERRORS) return;
    std::snprintf(settings->errors[settings->numErrors++], sizeof settings->errors[0], "%s: not in this build",
                  option);
}
#endif

// A count of 1 to 2^31-1 frames, digits only.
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

}  // namespace

void ParseLaunchSettings(int count, const char* const* arguments, LaunchSettings* settings) {
    *settings = LaunchSettings{};
    for (int i = 0; i < count && arguments != nullptr; ++i) {
        const char* word = arguments[i] != nullptr ? arguments[i] : "";
        const char* next = i + 1 < count ? arguments[i + 1] : nullptr;
        if (i > 0 && std::strcmp(word, "-frames") == 0) {
            if (!ParseCount(next, &settings->frames)) AddRefusal(settings, word, "bad count", next);
            if (next != nullptr) ++i;
            continue;
        }
        if (i > 0 && std::strcmp(word, "-assertanswer") == 0) {
            bool known = false;
            for (const AnswerWord& answer : kAnswers) {
                if (next == nullptr || std::strcmp(next, answer.word) != 0) continue;
                settings->assertAnswer = answer.answer;
                known = true;
            }
            if (!known) AddRefusal(settings, word, "unknown answer", next);
            if (next != nullptr) ++i;
            continue;
        }
        if (i > 0 && (std::strcmp(word, "-window") == 0 || std::strcmp(word, "-headless") == 0)) {
            settings->display = word[1] == 'w' ? LaunchDisplay::kWindow : LaunchDisplay::kHeadless;
            continue;
        }
        if (i > 0 && std::strcmp(word, "-scale") == 0) {
            uint32_t scale = 0;
            if (ParseCount(next, &scale) && scale <= kMostScale)
                settings->scale = scale;
            else
                AddRefusal(settings, word, "bad scale", next);
            if (next != nullptr) ++i;
            continue;
        }
        if (i > 0 && std::strcmp(word, "-nosound") == 0) {
            settings->hostSound = false;
            continue;
        }
        if (i > 0 && std::strcmp(word, "-luadebug") == 0) {
#if defined(HALDEN_FINAL)
            AddLeftOut(settings, word);
#else
            settings->luaDebug = true;
#endif
            continue;
        }
        if (i > 0 && std::strcmp(word, "-padscript") == 0) {
#if defined(HALDEN_FINAL)
            AddLeftOut(settings, word);
#else
            if (next == nullptr || *next == '\0')
                AddRefusal(settings, word, "needs a file", "");
            else
                settings->padScript = next;
#endif
            if (next != nullptr) ++i;
            continue;
        }
        if (i > 0 && std::strcmp(word, "-hostlink") == 0) {
#if defined(HALDEN_FINAL)
            AddLeftOut(settings, word);
#else
            settings->hostLink = true;
#endif
            continue;
        }
        // The loops' own words stay for the loops, but a word without its
        // value would start a run that does not do what was asked.
        if (i > 0 && std::strcmp(word, "-mainloop") == 0 && (next == nullptr || *next == '\0'))
            AddRefusal(settings, word, "needs a loop", "");
        if (i > 0 && std::strcmp(word, "-stream") == 0 && i + 2 >= count)
            AddRefusal(settings, word, "needs a map and a stream list", next);
        if (settings->numWords >= static_cast<int>(LAUNCH_SETTINGS_MAX_WORDS)) {
            AddError(settings, "launch", "too many words, dropped", word);
            continue;
        }
        settings->words[settings->numWords++] = word;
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
