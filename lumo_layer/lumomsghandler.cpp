// The message handler's "SendMsg".

#include "lumo_layer/lumomsghandler.h"

#include "common/assert.h"
#include "lumo/lumovaluepools.h"
#include "lumo_layer/lumoexterndata.h"

void LumoMsgHandler::RegisterMethods() { SetMember("SendMsg", NewNativeFunction(SendMsg)); }

LumoValue* LumoMsgHandler::SendMsg(LumoValue*, int32_t nArgs) {
    // Without an argument the stack holds the caller's values, not ours.
    LumoValue* pParam = nArgs > 0 ? GetParameter(0) : nullptr;
    ZU_CHECK(pParam != 0, LumoNewBoolean(false));
    LumoMsgHandler* handler = GetSingletonPtr();
    LumoCallbackObject* target = handler != nullptr ? handler->m_pTarget : nullptr;
    if (!pParam->isInteger() || target == nullptr) return LumoNewBoolean(false);
    target->HandleMessage(pParam->ToNumber());
    return LumoNewBoolean(true);
}
