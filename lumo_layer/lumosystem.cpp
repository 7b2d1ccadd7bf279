// The "system" and "text" script objects.

#include "lumo_layer/lumosystem.h"

#include <cstdio>

#include "common/assert.h"
#include "lumo/lumostring.h"
#include "lumo_layer/lumomanager.h"
#include "lumo_layer/lumoscreen.h"

const char* const LumoTextObject::kSampleTexts[NUM_TEXTS] = {
    "Sample text one",
    "Sample text two",
    "Sample text three",
    "Sample text four",
};

void LumoSystem::RegisterMethods() {
    // The constructor sizes the member table for three, so another method here needs a larger
    // count there.
    SetMember("Failure", NewNativeFunction(Failure));
    SetMember("Tick", NewNativeFunction(Tick));
    SetMember("LoadComplete", NewNativeFunction(LumoScreen::ScriptLoadComplete));
}

LumoValue* LumoSystem::Failure(LumoValue*, int32_t nArgs) {
    ZuString text;
    // Without a parameter the text stays empty and the failure is still reported.
    if (LumoValue* value = nArgs > 0 ? GetParameter(0) : nullptr) value->ToText(&text);
    ZU_ASSERT_MSG(0, "%s", text.c_str());
    return GetUndefined();
}

LumoValue* LumoSystem::Tick(LumoValue*, int32_t) {
    // Nothing is sent while the message is unregistered.
    if (iMsgLumoTick.IsRegistered()) CEventHandler::SendMsgIfLinked(CMsg(iMsgLumoTick));
    return GetUndefined();
}

void LumoTextObject::RegisterMethods() {
    for (int32_t i = 0; i < NUM_TEXTS; ++i) {
        char name[16];
        // The names run from "id0" to "id3", and the constructor sizes the member table by the
        // same NUM_TEXTS.
        std::snprintf(name, sizeof name, "id%d", i);
        SetMember(name, LumoNewString(kSampleTexts[i]));
    }
}
