// ExecuteLuaScript and LuaSwitch.
#include "framework/toolkits/lua/luabehaviours.h"

#include <cmath>

#include "common/report.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/entity/baseptrmsgdata.h"
#include "framework/toolkits/lua/luacaller.h"
#include "framework/toolkits/luascriptmanager/luascriptmanager.h"

namespace {
constexpr uint32_t kLuaReportError = REPORT_ERROR | 5;  // subsystem 5 "Lua"
}  // namespace

const ClassID ExecuteLuaScript::s_classId = "ExecuteLuaScript";
const ClassID LuaSwitch::s_classId = "LuaSwitch";

ExecuteLuaScript::ExecuteLuaScript(const AttributePacket* pPacket) : Base(pPacket) {}

ExecuteLuaScript::~ExecuteLuaScript() { ReleaseBasePtrActivation(*this, m_trigger); }

void ExecuteLuaScript::HandleAttributes(const AttributePacket* pPacket) {
    Base::HandleAttributes(pPacket);
    // Each class walks the packet with its own class id, which is why command 0 can be the trigger
    // here and the output in LuaSwitch.
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case 0: RegisterBasePtrActivation(*this, m_trigger, it->GetAs_QvChar_ptr()); break;
            case 1: m_scriptGuid = it->GetAs_QVSGUID(); break;
            default: break;
        }
    }
}

void ExecuteLuaScript::HandleEvents(const CMsg& msg) {
    // The registration test comes first, so an object without a trigger compares no message id.
    if (m_trigger.IsRegistered() && msg.GetMsgId() == GetMsgId(m_trigger)) Execute();
}

// Looks the script up on first need and again whenever m_pScript is empty. A failed lookup is not
// remembered, so every later attempt searches and reports again. Callers must handle null.
LuaScript* ExecuteLuaScript::ResolveScript(const char* pKind) {
    if (m_pScript.Get() == nullptr) {
        const LuaScriptManager* pManager = LuaScriptManager::GetSingletonPtr();
        m_pScript = pManager != nullptr ? pManager->FindScript(m_scriptGuid) : nullptr;
    }
    LuaScript* pScript = m_pScript.Get();
    if (pScript == nullptr) {
        guidstr_t text;
        const char* pTrigger = m_trigger.GetName();
        ReportPrintf(kLuaReportError, "%s %s could not find lua asset %s\n", pKind,
                     pTrigger != nullptr ? pTrigger : "", m_scriptGuid.ToString(text).c_str());
    }
    return pScript;
}

void ExecuteLuaScript::Execute() {
    // No caller object is passed, because nothing here uses a result.
    if (LuaScript* pScript = ResolveScript("ExecuteLuaScript")) pScript->Run(nullptr);
}

LuaSwitch::LuaSwitch(const AttributePacket* pPacket) : ExecuteLuaScript(pPacket) {}

// Releases only the output; the base destructor that follows releases the trigger.
LuaSwitch::~LuaSwitch() { ReleaseBasePtrOutput(m_output); }

void LuaSwitch::HandleAttributes(const AttributePacket* pPacket) {
    // The base reads the same packet first, taking the trigger and script GUID that ResolveScript
    // needs.
    ExecuteLuaScript::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case 0: RegisterBasePtrOutput(m_output, it->GetAs_QvChar_ptr()); break;
            case 1: m_delay = it->GetAs_QvFloat(); break;
            case 2:
                // A null string leaves the earlier function name in place.
                if (const char* pName = it->GetAs_QvChar_ptr()) m_functionName = pName;
                break;
            default: break;
        }
    }
}

void LuaSwitch::Execute() {
    LuaScript* pScript = ResolveScript("LuaSwitch");
    if (pScript == nullptr) return;
    // The caller carries the function name into Run and brings back whether it was found and what
    // it returned.
    LuaStandardResultCaller caller(m_functionName.c_str(), false);
    pScript->Run(&caller);
    // NaN counts as not 0.
    if (caller.WasFound() && caller.GetResult() != 0.0f) SendBasePtrMsg(m_output, m_delay, this);
}
