#pragma once

// The level behaviours that run Lua: ExecuteLuaScript runs a script
// resource on every arrival of its trigger message; LuaSwitch runs one and
// then calls a named function in it, and when that returns a number other
// than 0 sends its output message about itself, at once or after a delay of
// game time. A script missing when triggered is reported and looked up
// again on the next trigger.
//
// Main thread only; executes run inside message delivery and may recurse
// through the messages scripts send.

#include "common/guid.h"
#include "common/safeptr.h"
#include "common/string.h"
#include "framework/core/entity/base.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/toolkits/lua/luascript.h"

class ExecuteLuaScript : public Base {
public:
    static const ClassID s_classId;  // "ExecuteLuaScript"

    explicit ExecuteLuaScript(const AttributePacket* pPacket);
    ~ExecuteLuaScript() override;

    // Command 0: the trigger message's name; 1: the script's asset GUID.
    void HandleAttributes(const AttributePacket* pPacket) override;
    void HandleEvents(const CMsg& msg) override;
    virtual void Execute();

protected:
    // The loaded script, looked up when the weak pointer is empty; reports
    // "<kind> <trigger> could not find lua asset <guid>" when there is none.
    LuaScript* ResolveScript(const char* pKind);

    CEventId m_trigger;
    Guid m_scriptGuid{0, 0, 0, 0};
    SafePtr<LuaScript> m_pScript;
};

class LuaSwitch final : public ExecuteLuaScript {
public:
    static const ClassID s_classId;  // "LuaSwitch"

    explicit LuaSwitch(const AttributePacket* pPacket);
    ~LuaSwitch() override;

    // Command 0: the output message's name; 1: the delay in seconds; 2: the
    // function's name (default "EvaluateSwitch").
    void HandleAttributes(const AttributePacket* pPacket) override;
    void Execute() override;

private:
    String m_functionName{"EvaluateSwitch"};
    CEventId m_output;
    float m_delay = 0.0f;
};
