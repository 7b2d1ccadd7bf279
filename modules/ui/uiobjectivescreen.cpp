// The objective and score tabs of the pause menu.
#include "modules/ui/uiobjectivescreen.h"

#include <cstdint>
#include <cstdio>

#include "common/assert.h"
#include "lumo/lumostring.h"
#include "lumo/lumovaluepools.h"
#include "modules/ui/uigamehost.h"
#include "modules/ui/uiscreenmanager.h"
#include "modules/ui/uiscriptcall.h"

namespace {

// Answers the movies' script calls with values read from UIGameHost at the moment of each call.
// RegisterScriptMethods binds the static natives by name; the one that needs a screen's own state
// finds it through its script object, and the rest work from game totals or fixed tables. Metrics
// pass through UIMetricCount before they are formatted or compared. The four score methods share
// Result, so their answers have one shape. Input on the objective screen only changes the scroll
// offset and prompts the movie, which gets the new lines by asking again.
enum Metric : int32_t {
    METRIC_ELAPSED_SECONDS = 0,
    METRIC_ROUNDS_FIRED = 1,
    METRIC_ROUNDS_HIT = 2,
    METRIC_ENEMY_KILLS = 5,
    METRIC_PLAYER_DEATHS = 7,
};

// "m:ss".
struct TimeText {
    // Minutes are not split into hours, so 3725 seconds reads "62:05".
    explicit TimeText(uint32_t seconds) {
        std::snprintf(text, sizeof text, "%d:%02d", static_cast<int32_t>(seconds / 60),
                      static_cast<int32_t>(seconds % 60));
    }
    // Ample for any input: the largest uint32_t gives "71582788:15", 11 characters and the
    // terminator.
    char text[32];
};

// Argument 0 as a line number 1 to 4, turned into 0 to 3; false (reported)
// when it is not an integer or out of range.
bool LineIndex(int32_t nArgs, const char* missingText, uint32_t* index) {
    static_cast<void>(missingText);  // a report text only, which some builds leave out
    LumoValue* value = nArgs > 0 ? LumoExtObject::GetParameter(0) : nullptr;
    if (value == nullptr || !value->isInteger()) {
        ZU_ASSERT_MSG(false, "%s", missingText);
        return false;
    }
    *index = static_cast<uint32_t>(value->ToNumber()) - 1u;
    // The subtraction is unsigned, so an argument of 0 wraps to 4294967295 and this single upper
    // bound refuses it too. An argument of 4 gives 3 and passes.
    ZU_CHECK_MSG(*index < UIObjectiveScreen::NUM_LINES, false, "index < 4");
    return true;
}

// {points, tar, score, award}.
LumoValue* Result(const char* points, const char* target, bool met) {
    LumoObject* result = LumoNewObject(4);
    const ZuString kPoints("points"), kTarget("tar"), kScore("score"), kAward("award");
    result->SetMember(&kPoints, LumoNewString(points));
    result->SetMember(&kTarget, LumoNewString(target));
    // The score is all or nothing: a met target earns the full AWARD_SCORE, a missed one 0, with
    // nothing for coming close.
    result->SetMember(&kScore, LumoNewInteger(met ? UIScoreScreen::AWARD_SCORE : 0));
    result->SetMember(&kAward, LumoNewBoolean(met));
    return result;
}

// The caller decides whether the target is met, because the direction differs: disables must reach
// theirs, deaths must not exceed theirs.
LumoValue* CountResult(uint32_t count, uint32_t target, bool met) {
    char points[16], tar[16];
    std::snprintf(points, sizeof points, "%d", static_cast<int32_t>(count));
    std::snprintf(tar, sizeof tar, "%d", static_cast<int32_t>(target));
    return Result(points, tar, met);
}

uint32_t TotalCount(int32_t metric) { return UIMetricCount(UIGameHost::Get().GetMetricTotalAllClients(metric)); }

}  // namespace

uint32_t UIMetricCount(float value) {
    // Written as a negation so that NaN is caught as well, since every ordered comparison with NaN
    // is false.
    if (!(value > 0.0f)) return 0;
    // This is 2 to the power 32, the first float too large for the result. Converting such a value
    // would be undefined behaviour, so it is capped instead.
    if (value >= 4294967296.0f) return UINT32_MAX;
    return static_cast<uint32_t>(value);
}

// ---- UIObjectiveScreen ----

const char* const UIObjectiveScreen::kCategories[NUM_CATEGORIES] = {"Mission", "Map", "Inventory", "Options"};
// Values are given to the movie as strings, including those that look like numbers.
const UIObjectiveScreen::DataMember UIObjectiveScreen::kDataMembers[7] = {
    {"bm1", "1"}, {"dc1", "2"}, {"wm1", "3"}, {"ds1", "4"}, {"awd", "5"}, {"tpo", "10000"}, {"pcs", "Active"},
};

UIObjectiveScreen::UIObjectiveScreen() : LumoScreen("objective", NUM_MEMBERS, 0) {
    SetMovieName("pause");
    EnableButton(UIScreenManager::BUTTON_UP, true);
    EnableButton(UIScreenManager::BUTTON_DOWN, true);
    EnableController(0, true);
}

void UIObjectiveScreen::RegisterScriptMethods() {
    for (const DataMember& member : kDataMembers) SetMember(member.name, LumoNewString(member.value));
    SetMember("GetTime", NewNativeFunction(ScriptGetTime));
    SetMember("GetObjectiveText", NewNativeFunction(ScriptGetObjectiveText));
    SetMember("GetCategoryText", NewNativeFunction(ScriptGetCategoryText));
    LumoScreen::RegisterScriptMethods();
}

// Each opening starts with the first objective on the first line.
void UIObjectiveScreen::OnOpen() { m_ScrollOffset = 0; }

void UIObjectiveScreen::HandleInput(uint32_t, uint32_t button) {
    // The offset has no limits here and may go negative; ScriptGetObjectiveText wraps it when a
    // line is read.
    if (button == UIScreenManager::BUTTON_UP) --m_ScrollOffset;
    if (button == UIScreenManager::BUTTON_DOWN) ++m_ScrollOffset;
    UIScriptCall::Call("UpdateText", GetPath());
}

LumoValue* UIObjectiveScreen::ScriptGetTime(LumoValue*, int32_t) {
    return LumoNewString(TimeText(TotalCount(METRIC_ELAPSED_SECONDS)).text);
}

LumoValue* UIObjectiveScreen::ScriptGetObjectiveText(LumoValue* pThis, int32_t nArgs) {
    // The script object may belong to another kind of screen. The cast then gives null, and the
    // call answers undefined before m_ScrollOffset is touched.
    auto* screen = dynamic_cast<UIObjectiveScreen*>(ScreenOf(pThis));
    ZU_CHECK(screen != nullptr, GetUndefined());
    uint32_t line = 0;
    if (!LineIndex(nArgs, "GetObjectiveText called without an integer argument", &line)) return GetUndefined();
    // The scroll wraps the four lines round the objectives.
    const uint32_t index = (line - static_cast<uint32_t>(screen->m_ScrollOffset)) % NUM_LINES;
    UIGameHost& game = UIGameHost::Get();
    if (index >= game.GetNumObjectives()) return GetUndefined();
    const char* text = game.GetObjectiveText(index);
    return LumoNewString(text != nullptr ? text : "");
}

LumoValue* UIObjectiveScreen::ScriptGetCategoryText(LumoValue*, int32_t nArgs) {
    uint32_t line = 0;
    if (!LineIndex(nArgs, "GetCategoryText called without an integer argument", &line)) return GetUndefined();
    // No further check is needed as long as NUM_CATEGORIES is not smaller than NUM_LINES, the
    // bound LineIndex tests against.
    return LumoNewString(kCategories[line]);
}

// ---- UIScoreScreen ----

UIScoreScreen::UIScoreScreen() : LumoScreen("score", NUM_METHODS, 0) { SetMovieName("score"); }

void UIScoreScreen::RegisterScriptMethods() {
    SetMember("GetTime", NewNativeFunction(ScriptGetTime));
    SetMember("GetAccuracy", NewNativeFunction(ScriptGetAccuracy));
    SetMember("GetDisables", NewNativeFunction(ScriptGetDisables));
    SetMember("GetPlayerDeaths", NewNativeFunction(ScriptGetPlayerDeaths));
    LumoScreen::RegisterScriptMethods();
}

LumoValue* UIScoreScreen::ScriptGetTime(LumoValue*, int32_t) {
    const uint32_t seconds = TotalCount(METRIC_ELAPSED_SECONDS);
    // Both TimeText temporaries live until the whole expression ends, so their buffers stay valid
    // inside Result. The target reads "2:00"; exactly 120 seconds earns the award, 121 does not.
    return Result(TimeText(seconds).text, TimeText(TARGET_SECONDS).text, seconds <= TARGET_SECONDS);
}

LumoValue* UIScoreScreen::ScriptGetAccuracy(LumoValue*, int32_t) {
    const float ratio = UIGameHost::Get().GetMetricRatioTotalAllClients(METRIC_ROUNDS_HIT, METRIC_ROUNDS_FIRED);
    // The percentage is cut, not rounded, before it is compared: a ratio of 0.499 counts as 49 and
    // misses the target of 50. A ratio of NaN counts as 0.
    const uint32_t accuracy = UIMetricCount(100.0f * ratio);
    char points[16], target[16];
    std::snprintf(points, sizeof points, "%d%%", static_cast<int32_t>(accuracy));
    std::snprintf(target, sizeof target, "%d%%", static_cast<int32_t>(TARGET_ACCURACY));
    return Result(points, target, accuracy >= TARGET_ACCURACY);
}

LumoValue* UIScoreScreen::ScriptGetDisables(LumoValue*, int32_t) {
    const uint32_t kills = TotalCount(METRIC_ENEMY_KILLS);
    return CountResult(kills, TARGET_DISABLES, kills >= TARGET_DISABLES);
}

LumoValue* UIScoreScreen::ScriptGetPlayerDeaths(LumoValue*, int32_t) {
    const uint32_t deaths = TotalCount(METRIC_PLAYER_DEATHS);
    // The limit itself still passes: 3 deaths earn the award, 4 do not.
    return CountResult(deaths, TARGET_DEATHS, deaths <= TARGET_DEATHS);
}
