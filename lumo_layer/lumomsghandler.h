#pragma once

// The script object "LumoMsgHandler": its method "SendMsg" passes an
// integer to the callback object the UI module attached. The player owns it
// once registered. Main thread only.

#include <cstdint>

#include "common/singleton.h"
#include "lumo/lumoextobject.h"

class LumoCallbackObject;

class LumoMsgHandler : public LumoExtObject, public Singleton<LumoMsgHandler> {
public:
    LumoMsgHandler() : LumoExtObject(1) {}
    ~LumoMsgHandler() override = default;

    const char* GetName() override { return "LumoMsgHandler"; }
    void RegisterMethods() override;

    // Not owned; null while nothing is attached.
    void SetTarget(LumoCallbackObject* target) { m_pTarget = target; }
    LumoCallbackObject* GetTarget() const { return m_pTarget; }

    // True after handing an integer argument to a set target; false for a
    // missing argument (a failed check), any other value or no target.
    static LumoValue* SendMsg(LumoValue* pThis, int32_t nArgs);

private:
    LumoCallbackObject* m_pTarget = nullptr;
};
