// The installed game host and the road of the screens' script calls.
#include "modules/ui/uigamehost.h"

#include <cstdio>

#include "lumo/lumoplayer.h"
#include "modules/ui/uiscriptcall.h"

namespace {
// Holds two process-wide hooks: the game host, which is never null because g_noGame stands in for
// it, and an optional sink that takes the script calls in place of the Lumo player.
UIGameHost g_noGame;
UIGameHost* g_pHost = &g_noGame;
UIScriptCall::Sink g_sink = nullptr;
}  // namespace

UIGameHost& UIGameHost::Get() { return *g_pHost; }
void UIGameHost::Install(UIGameHost* host) { g_pHost = host != nullptr ? host : &g_noGame; }

void UIScriptCall::Call(const char* function, const char* path, const char* text) {
    if (g_sink != nullptr) {
        // A null `text` is passed on as null, which is how a call without an argument is told from
        // one with an empty string.
        g_sink(function, path != nullptr ? path : "", text);
        return;
    }
    if (text != nullptr)
        LumoCallFunction(function, nullptr, path, 1, text);
    else
        LumoCallFunction(function, nullptr, path, 0);
}

void UIScriptCall::CallInt(const char* function, const char* path, int32_t value) {
    // The longest value, -2147483648, needs 12 bytes with its terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    Call(function, path, text);
}

void UIScriptCall::Install(Sink sink) { g_sink = sink; }
