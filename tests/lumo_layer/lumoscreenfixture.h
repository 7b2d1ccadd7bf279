#pragma once

// Screens over a started player: a screen that logs its hooks and the pairs
// it is handed as "<name>.<hook>", made and held by the fixture, and closed,
// run to the end of their sequences and released before the player stops.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumo/lumonativefunction.h"
#include "lumo_layer/lumoscreen.h"
#include "tests/lumo_layer/lumolayerfixture.h"

namespace test {

class LogScreen : public LumoScreen {
public:
    LogScreen(const char* name, std::string* log, int32_t sequenceCapacity = 0)
        : LumoScreen(name, 0, sequenceCapacity), m_log(log) {}
    void OnOpen() override { Log("open"); }
    void OnClose() override { Log("close"); }
    void OnOpenQueued() override { Log("queued"); }
    void OnShown() override { Log("shown"); }
    void OnHidden() override { Log("hidden"); }
    void OnChildClosed(LumoScreen* child) override { Log(std::string("childclosed:") + child->GetName()); }
    void HandleInput(uint32_t controller, uint32_t button) override {
        Log("input:" + std::to_string(controller) + "/" + std::to_string(button));
        if (callScript) LumoScreen::HandleInput(controller, button);
    }
    using LumoScreen::ClearButtons;
    using LumoScreen::EnableAllButtons;
    using LumoScreen::EnableButton;
    using LumoScreen::EnableController;

    bool callScript = false;

private:
    void Log(const std::string& what) { *m_log += std::string(GetName()) + "." + what + " "; }
    std::string* m_log;
};

class LumoScreenTest : public LumoLayerTest {
protected:
    void BeforeStop() override {
        for (LogScreen* screen : screens)
            if (screen->GetState() == LumoScreen::STATE_VISIBLE) screen->Close(LumoScreen::CLOSE_UNLOAD);
        Settle();
        for (LogScreen* screen : screens) screen->Release();
        screens.clear();
    }
    // Ticks until every screen's sequence is empty, unstalling stalled ones.
    void Settle() {
        for (int i = 0; i < 32; ++i) {
            bool clear = true;
            for (LogScreen* screen : screens) {
                if (screen->GetSequence().IsStalled()) screen->GetSequence().Unstall();
                clear = clear && screen->GetSequence().IsClear();
            }
            if (clear) return;
            Tick();
        }
    }
    // A held screen, its script methods registered; `movie` may be null.
    LogScreen* Make(const char* name, const char* movie = nullptr, int32_t capacity = 0) {
        auto* screen = new LogScreen(name, &log, capacity);
        screen->AddRef();
        screen->RegisterScriptMethods();
        if (movie != nullptr) screen->SetMovieName(movie);
        screens.push_back(screen);
        return screen;
    }
    // Runs the screen's script method as a script call would.
    LumoValue* Script(LumoScreen* screen, const char* method, const std::vector<LumoValue*>& args) {
        auto* function = static_cast<LumoNativeFunction*>(screen->GetMember(method));
        EXPECT_NE(function, nullptr) << method;
        return function != nullptr ? CallNative(function->GetCallback(), screen, args) : nullptr;
    }
    // The log since the last call.
    std::string Log() {
        std::string out;
        out.swap(log);
        return out;
    }
    std::vector<std::string> Messages() const {
        std::vector<std::string> out;
        for (const RecordedAssert& a : asserts.reports) out.push_back(a.message);
        return out;
    }
    // The last report's message and expression; empty without a report.
    std::string LastMessage() const { return asserts.reports.empty() ? "" : asserts.reports.back().message; }
    std::string LastExpression() const { return asserts.reports.empty() ? "" : asserts.reports.back().expression; }

    std::string log;
    std::vector<LogScreen*> screens;
};

}  // namespace test
