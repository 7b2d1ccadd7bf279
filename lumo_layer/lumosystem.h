#pragma once

// The script objects "system" and "text". "system" lets movies report a
// failure through the assert handler, tick the UI layer (`iMsgLumoTick`:
// the screen sequences run and the listener registry delivers) and report
// that a movie has finished loading, as the screens' "LoadComplete" does.
// "text" holds four fixed sample texts, id0 to id3. The player owns both
// once registered. Main thread only; "Tick" runs steps from inside the
// player's update.

#include <cstdint>

#include "common/singleton.h"
#include "lumo/lumoextobject.h"

class LumoSystem : public LumoExtObject, public Singleton<LumoSystem> {
public:
    LumoSystem() : LumoExtObject(3) {}
    ~LumoSystem() override = default;

    const char* GetName() override { return "system"; }
    void RegisterMethods() override;

    static LumoValue* Failure(LumoValue* pThis, int32_t nArgs);
    static LumoValue* Tick(LumoValue* pThis, int32_t nArgs);
};

class LumoTextObject : public LumoExtObject, public Singleton<LumoTextObject> {
public:
    static constexpr int32_t NUM_TEXTS = 4;
    static const char* const kSampleTexts[NUM_TEXTS];

    LumoTextObject() : LumoExtObject(NUM_TEXTS) {}
    ~LumoTextObject() override = default;

    const char* GetName() override { return "text"; }
    void RegisterMethods() override;
};
