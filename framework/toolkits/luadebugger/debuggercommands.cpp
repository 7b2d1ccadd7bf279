/*
 * Implements the commands a debugger program can call on the DebugServer table, and the text
 * descriptions that replies and events are built from. A command reads its arguments from the Lua
 * stack, finds variables through FindVariable, and mostly answers with a text and an error code,
 * where 0 means success. Work on nested names, expressions and table listings goes through
 * CallServer to functions of the server script. Commands that resume, step or pause only change
 * flags on the one Debugger, and its hook acts on them later. StoreCommands must run on the server
 * table before commands can be called by name.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/toolkits/luadebugger/debugger.h"
#include "framework/toolkits/luadebugger/debuggerdescribe.h"

namespace Zu::LuaDebug {
namespace {

// The format must hold exactly one %d. The buffer fits the short labels used here, and snprintf
// would cut a longer one.
void AddNumber(std::string& out, const char* format, int value) {
    char text[48];
    snprintf(text, sizeof text, format, value);
    out += text;
}

Debugger& D() { return *Debugger::GetInstance(); }

// Calls a DebugServer script function with the nargs values on top as its
// arguments after the table itself; one result, the error popped. Answers the
// status; the result (on success) is on top.
int CallServer(lua_State* L, int ref, int nargs) {
    // Slides the function and the table in below the arguments. With 5 values on the stack and 2
    // arguments, base is 4: the function goes to 4, the table to 5, the arguments to 6 and 7, and
    // the call takes 3 arguments.
    int base = lua_gettop(L) - nargs + 1;
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_insert(L, base);
    lua_rawgeti(L, LUA_REGISTRYINDEX, D().mDebugServerRef);
    lua_insert(L, base + 1);
    // A helper the script did not define has LUA_NOREF as its reference, which yields nil here.
    // The arguments are dropped, so the stack ends as after a failed call.
    if (!lua_isfunction(L, base)) {
        lua_settop(L, base - 1);
        return LUA_ERRRUN;
    }
    // A thread without a Context takes the plain lua_pcall below, and its error message is popped
    // by hand.
    if (LuaX::Context* context = LuaX::FromLuaState(L)) return context->CallProtected(nargs + 1, 1, true);
    int status = lua_pcall(L, nargs + 1, 1, 0);
    if (status != 0) lua_settop(L, -2);
    return status;
}

// The order matters: HandleMessage reads the code from the top and the text from just beneath it.
int Reply(lua_State* L, const char* text, uint32_t code) {
    lua_pushstring(L, text);
    lua_pushnumber(L, code);
    return 2;
}
int Reply(lua_State* L, const std::string& text, uint32_t code) {
    lua_pushlstring(L, text.data(), text.size());
    lua_pushnumber(L, code);
    return 2;
}

// For a number lua_tostring changes the stack slot itself into a string. The text belongs to Lua
// and is good only while the value stays on the stack.
const char* DisplayText(lua_State* L, int index) {
    switch (lua_type(L, index)) {
    case LUA_TNIL: return "<nil>";
    case LUA_TBOOLEAN: return lua_toboolean(L, index) ? "true" : "false";
    case LUA_TNUMBER:
    case LUA_TSTRING: return lua_tostring(L, index);
    case LUA_TLIGHTUSERDATA: return "<lightuserdata>";
    case LUA_TTABLE: return "<table>";
    case LUA_TFUNCTION: return "<function>";
    case LUA_TUSERDATA: return "<userdata>";
    case LUA_TTHREAD: return "<thread>";
    default: return "<none>";
    }
}

void DescribeValue(std::string& out, lua_State* L, int index, int scope) {
    out += "{type='";
    // The type name must be read before DisplayText, which would turn a number into a string and
    // make it report the wrong type. A number 5 in scope 1 gives {type='number', value="5",
    // scope=1}.
    out += lua_typename(L, lua_type(L, index));
    out += "', value=";
    AddQuoted(out, DisplayText(L, index));
    // A negative scope leaves the field out.
    if (scope >= 0) AddNumber(out, ", scope=%d", scope);
    out += "}";
}

// What FindVariable learned about a name. The two indexes stay -1 unless the variable is a local
// or an upvalue, and rest points into the caller's name, so that string must outlive this.
struct Lookup {
    char base[128];
    const char* rest = "";
    int localIndex = -1;
    int upvalueIndex = -1;
};

// Cuts a name at its first dot or bracket: "player.items[2]" gives base "player" and rest
// ".items[2]". A base of 128 characters or more is emptied while rest moves past the start, which
// is how FindVariable recognises it.
void SplitName(const char* name, Lookup& lookup) {
    size_t n = strcspn(name, ".[]");
    lookup.rest = name + n;
    if (n >= sizeof lookup.base) {
        lookup.base[0] = '\0';  // too long to be any variable's name
        return;
    }
    memcpy(lookup.base, name, n);
    lookup.base[n] = '\0';
}

// Pushes the variable's value and answers 0, or answers its error code with
// the stack unchanged.
uint32_t FindVariable(lua_State* L, const char* name, int scope, Lookup& lookup) {
    // Scope 0 or below means a global, and 1 or more a function on the call stack. Locals are
    // tried before upvalues, and any remaining path is then followed by the server script.
    int top = lua_gettop(L);
    SplitName(name, lookup);
    lookup.localIndex = lookup.upvalueIndex = -1;
    bool tooLong = lookup.base[0] == '\0' && lookup.rest != name;
    if (scope <= 0) {
        if (tooLong) return kErrorGlobalNotFound;
        lua_getglobal(L, lookup.base);
        // Lua does not tell a global holding nil from one that was never set, so both are reported
        // as not found.
        if (lua_isnil(L, -1)) {
            lua_settop(L, top);
            return kErrorGlobalNotFound;
        }
    } else {
        lua_Debug record;
        // Levels 0 and 1 are the command and the one-line chunk that called it, so scope 1, the
        // stopped function, is level 2.
        if (lua_getstack(L, scope + 1, &record) == 0) return kErrorInvalidScope;
        if (tooLong) return kErrorLocalNotFound;
        // lua_getlocal pushes a value for each name it returns. The matching one is left on the
        // stack as the result and the others are popped.
        for (int i = 1;; ++i) {
            const char* local = lua_getlocal(L, &record, i);
            if (local == nullptr) break;
            if (strcmp(local, lookup.base) == 0) {
                lookup.localIndex = i;
                break;
            }
            lua_settop(L, -2);
        }
        if (lookup.localIndex < 0) {
            // Pushes the function itself, whose upvalues are then searched. On a match it is
            // removed from under the value, so a single result remains as in the other cases.
            lua_getinfo(L, "f", &record);
            for (int i = 1;; ++i) {
                const char* up = lua_getupvalue(L, -1, i);
                if (up == nullptr) break;
                if (strcmp(up, lookup.base) == 0) {
                    lookup.upvalueIndex = i;
                    lua_remove(L, -2);
                    break;
                }
                lua_settop(L, -2);
            }
            if (lookup.upvalueIndex < 0) {
                lua_settop(L, top);
                return kErrorLocalNotFound;
            }
        }
    }
    // The base must be a table to be indexed further. CallServer uses up the table and the path,
    // leaving just the final value.
    if (lookup.rest[0] != '\0') {
        if (!lua_istable(L, -1)) {
            lua_settop(L, top);
            return kErrorNotATable;
        }
        lua_pushstring(L, lookup.rest);
        if (CallServer(L, D().mReturnTableIndexRef, 2) != 0) {
            lua_settop(L, top);
            return kErrorCouldntCallEval;
        }
    }
    return 0;
}

// Lua also counts a numeric string as a number, so "2" works as 2. Anything else gives the
// fallback.
int ScopeArgument(lua_State* L, int index, int fallback) {
    return lua_isnumber(L, index) ? static_cast<int>(lua_tointeger(L, index)) : fallback;
}

// HandleMessage answers the exact text "attach()" itself, so this runs only for calls that reach
// Lua another way.
int CmdAttach(lua_State* L) {
    D().AttachDebugger(L);
    return 0;
}

int CmdDetach(lua_State*) {
    D().DetachDebugger();
    return 0;
}

int CmdGetValue(lua_State* L) {
    // Commands are called as methods, so argument 1 is the DebugServer table and the first real
    // argument is 2.
    if (!lua_isstring(L, 2)) return Reply(L, "", kErrorInvalidArguments);
    Lookup lookup;
    uint32_t error = FindVariable(L, lua_tostring(L, 2), ScopeArgument(L, 3, 0), lookup);
    if (error != 0) return Reply(L, "", error);
    std::string out;
    DescribeValue(out, L, -1, -1);
    return Reply(L, out, 0);
}

// Tries the given scope, by default the stopped function, and then the globals. The scope in the
// reply tells the debugger program where the value was found.
int CmdEvaluateWatch(lua_State* L) {
    if (!lua_isstring(L, 2)) return Reply(L, "", kErrorInvalidArguments);
    const char* name = lua_tostring(L, 2);
    int scope = ScopeArgument(L, 3, 1);
    Lookup lookup;
    if (FindVariable(L, name, scope, lookup) != 0) {
        scope = 0;
        if (uint32_t error = FindVariable(L, name, 0, lookup); error != 0) return Reply(L, "", error);
    }
    std::string out;
    DescribeValue(out, L, -1, scope);
    return Reply(L, out, 0);
}

// Evaluates the new value, checks that the variable exists and holds a simple value, and then
// writes to a table field, a local, an upvalue or a global. The reply describes the value that was
// written.
int CmdSetValue(lua_State* L) {
    if (!lua_isstring(L, 2) || lua_isnoneornil(L, 3)) return Reply(L, "", kErrorInvalidArguments);
    const char* name = lua_tostring(L, 2);
    int scope = ScopeArgument(L, 4, 0);
    lua_pushvalue(L, 3);
    if (CallServer(L, D().mEvaluateExpressionRef, 1) != 0 || lua_isnil(L, -1))
        return Reply(L, "", kErrorCouldntEvaluateValue);
    // The new value stays at this fixed index while the lookups below push and pop above it.
    int value = lua_gettop(L);
    Lookup lookup;
    // The lookup both proves that the variable exists and records its local or upvalue index for
    // the write. If it fails, scope becomes 0, so the write goes to the global that was found.
    if (FindVariable(L, name, scope, lookup) != 0) {
        scope = 0;
        if (uint32_t error = FindVariable(L, name, 0, lookup); error != 0) return Reply(L, "", error);
    }
    int type = lua_type(L, -1);
    // The variable's present value decides this, not the new one: tables, functions and the like
    // cannot be replaced.
    if (type != LUA_TBOOLEAN && type != LUA_TNUMBER && type != LUA_TSTRING)
        return Reply(L, "", kErrorNotAssignable);
    // Drops the present value, which was needed only for its type.
    lua_settop(L, value);
    if (lookup.rest[0] != '\0') {
        Lookup base;
        char baseName[128];
        snprintf(baseName, sizeof baseName, "%s", lookup.base);
        // Looks up the base alone, because the first lookup left the final value and not the
        // table. For "player.hp" this pushes player, and the script helper then gets the table,
        // ".hp" and the new value.
        if (uint32_t error = FindVariable(L, baseName, scope, base); error != 0) return Reply(L, "", error);
        if (!lua_istable(L, -1)) return Reply(L, "", kErrorNotATable);
        lua_pushstring(L, lookup.rest);
        lua_pushvalue(L, value);
        if (CallServer(L, D().mAssignTableIndexRef, 3) != 0) return Reply(L, "", kErrorCouldntCallAssign);
        if (!lua_toboolean(L, -1)) return Reply(L, "", kErrorCouldntAssign);
    } else if (scope >= 1) {
        lua_Debug record;
        // The record filled in FindVariable was local to it, so the level is looked up again.
        if (lua_getstack(L, scope + 1, &record) == 0) return Reply(L, "", kErrorInvalidScope);
        lua_pushvalue(L, value);
        if (lookup.localIndex >= 0) {
            lua_setlocal(L, &record, lookup.localIndex);
        } else {
            lua_getinfo(L, "f", &record);
            // lua_setupvalue takes the value from the top and needs the function beneath it. It
            // pops only the value, so the function is popped afterwards.
            lua_insert(L, -2);
            lua_setupvalue(L, -2, lookup.upvalueIndex);
            lua_settop(L, -2);
        }
    } else {
        lua_pushvalue(L, value);
        // The name has no path in this branch, so the full name is the global's name.
        lua_setglobal(L, name);
    }
    std::string out = "{[\"";
    out += name;
    out += "\"] = ";
    DescribeValue(out, L, value, scope);
    out += "}";
    return Reply(L, out, 0);
}

// The formatted list of the table on top, or a failure code.
int ReplyList(lua_State* L, bool filter) {
    // Takes the table from the top of the stack. The optional true is passed to the script
    // function as a second argument.
    int nargs = 1;
    if (filter) {
        lua_pushboolean(L, 1);
        nargs = 2;
    }
    if (CallServer(L, D().mFormatVariableListRef, nargs) != 0 || !lua_isstring(L, -1))
        return Reply(L, "", kErrorFailedToFormat);
    // The formatted text is already on top, so only the code has to be added to make the usual
    // pair.
    lua_pushnumber(L, 0);
    return 2;
}

int CmdListMembers(lua_State* L) {
    if (!lua_isstring(L, 2)) return Reply(L, "", kErrorInvalidArguments);
    Lookup lookup;
    if (uint32_t error = FindVariable(L, lua_tostring(L, 2), ScopeArgument(L, 3, 0), lookup); error != 0)
        return Reply(L, "", error);
    if (!lua_istable(L, -1)) return Reply(L, "", kErrorNotATable);
    return ReplyList(L, false);
}

// Collects the function's locals and then its upvalues in a new table, which goes through the same
// formatter as listMembers. An upvalue replaces a local of the same name.
int CmdListLocals(lua_State* L) {
    lua_Debug record;
    if (lua_getstack(L, ScopeArgument(L, 2, 1) + 1, &record) == 0) return Reply(L, "", kErrorNoStackLevel);
    lua_newtable(L);
    int table = lua_gettop(L);
    for (int i = 1;; ++i) {
        const char* local = lua_getlocal(L, &record, i);
        if (local == nullptr) break;
        // Setting a field to nil stores nothing, so a nil local would vanish from the list; a text
        // stands in for it.
        if (lua_isnil(L, -1)) {
            lua_settop(L, -2);
            lua_pushstring(L, "<nil>");
        }
        lua_setfield(L, table, local);
    }
    // The function lands just above the table, which is why its upvalues are read at table + 1.
    lua_getinfo(L, "f", &record);
    for (int i = 1;; ++i) {
        const char* up = lua_getupvalue(L, table + 1, i);
        if (up == nullptr) break;
        if (lua_isnil(L, -1)) {
            lua_settop(L, -2);
            lua_pushstring(L, "nil");
        }
        lua_setfield(L, table, up);
    }
    // Drops the function so that the table is on top, as ReplyList expects.
    lua_settop(L, table);
    return ReplyList(L, false);
}

int CmdListCallStack(lua_State* L) {
    std::string out = "{";
    lua_Debug record;
    // Starts past the command and its chunk, so the stopped function at level 2 is listed as entry
    // 1.
    for (int level = 2; lua_getstack(L, level, &record) != 0; ++level) {
        AddNumber(out, "[%d] = {", level - 1);
        DescribeFrame(out, L, &record);
        out += "},";
    }
    out += "}";
    return Reply(L, out, 0);
}

int CmdGetFunctionInfo(lua_State* L) {
    lua_Debug record;
    if (lua_getstack(L, ScopeArgument(L, 2, 1) + 1, &record) == 0) return Reply(L, "", kErrorNoStackLevel);
    std::string out = "{";
    DescribeFrame(out, L, &record);
    out += "}";
    return Reply(L, out, 0);
}

// Clearing mStopped ends the loop in Wait once the poll that delivered this command returns. The
// pause flag is cleared too, so a later stop is not reported as a pause.
int CmdResume(lua_State* L) {
    D().SetCallback(kEventPause, false);
    D().mStopped = false;
    return Reply(L, "", 0);
}

// HookEvent needs both the flag and mStopped to send a pause event. Nothing stops here; the next
// hook event does it.
int CmdPause(lua_State* L) {
    D().SetCallback(kEventPause, true);
    D().mStopped = true;
    return Reply(L, "", 0);
}

// Arms one stepping event and lets the script go. Stepping over or out counts calls from here, so
// the depth starts at 0; stepping to the next line ignores depth. The command's own return is not
// counted, because Hook ignores events during a command.
int Step(lua_State* L, int event) {
    D().SetCallback(event, true);
    D().mStopped = false;
    if (event != kEventStepNextLine)
        if (LuaX::Context* context = LuaX::FromLuaState(L)) context->CallDepth() = 0;
    return Reply(L, "", 0);
}
int CmdStepNextLine(lua_State* L) { return Step(L, kEventStepNextLine); }
int CmdStepOverFunction(lua_State* L) { return Step(L, kEventStepOverFunction); }
int CmdStepOutOfFunction(lua_State* L) { return Step(L, kEventStepOutOfFunction); }

int Callback(lua_State* L, bool on) {
    int code = ScopeArgument(L, 2, 0);
    // Code 11, the pause event, is out of range here; only the pause and resume commands change
    // it.
    if (code < 1 || code > 9) return Reply(L, "", kErrorInvalidEventCode);
    D().SetCallback(code, on);
    return Reply(L, "", 0);
}
int CmdAddCallback(lua_State* L) { return Callback(L, true); }
int CmdRemoveCallback(lua_State* L) { return Callback(L, false); }

int CmdListThreads(lua_State* L) {
    std::string out;
    DescribeThreads(out, L);
    return Reply(L, out, 0);
}

int CmdGetThreadInfo(lua_State* L) {
    // Without a usable argument, -1 is looked up.
    LuaX::Context* context = LuaX::FromThreadId(ScopeArgument(L, 2, -1));
    if (context == nullptr || !context->IsValid()) return Reply(L, "", kErrorInvalidThreadId);
    std::string out = "{threadName = '";
    out += context->GetName() != nullptr ? context->GetName() : "";
    out += "', ";
    lua_State* T = context->GetLuaState();
    lua_Debug record;
    // On the calling thread level 2 skips the command and its chunk. On another thread level 1 is
    // used, since level 0 of a suspended coroutine is normally the yield call. If the level does
    // not exist, only the name is given.
    if (lua_getstack(T, T == L ? 2 : 1, &record) != 0) DescribeFrame(out, T, &record);
    out += "}";
    return Reply(L, out, 0);
}

int CmdGetThreadContext(lua_State* L) {
    LuaX::Context* current = D().mCurrentContext;
    std::string out;
    // The reply is -1 when there is no current context.
    AddNumber(out, "%d", current != nullptr ? current->GetThreadId() : -1);
    return Reply(L, out, 0);
}

int CmdSetThreadContext(lua_State* L) {
    LuaX::Context* context = LuaX::FromThreadId(ScopeArgument(L, 2, -1));
    if (context == nullptr || !context->IsValid()) return Reply(L, "", kErrorInvalidThreadId);
    // Later commands run on this thread's state, while the running one still finishes on the state
    // it began on.
    D().mCurrentContext = context;
    return Reply(L, "", 0);
}

int CmdSetBreakpoint(lua_State* L) {
    // Without a string as the file name the command returns nothing, which HandleMessage sends as
    // an empty reply with code 0.
    if (lua_type(L, 2) != LUA_TSTRING) return 0;
    Breakpoint* breakpoint = D().AddBreakpoint(lua_tostring(L, 2), ScopeArgument(L, 3, 0));
    std::string out;
    // Ids start at 1, so 0 tells the debugger program that no breakpoint was made.
    AddNumber(out, "%d", breakpoint != nullptr ? breakpoint->id : 0);
    return Reply(L, out, 0);
}

int CmdRemoveBreakpoint(lua_State* L) {
    // The result is not checked, so an unknown id is also answered as a success.
    D().RemoveBreakpoint(ScopeArgument(L, 2, 0));
    return Reply(L, "", 0);
}

int CmdClearBreakpoints(lua_State* L) {
    D().ClearBreakpoints();
    return Reply(L, "", 0);
}

// Scripts call this as a plain function, not as a method, so the name is argument 1.
int SetThreadNameFunction(lua_State* L) {
    if (lua_type(L, 1) == LUA_TSTRING) SetThreadName(L, lua_tostring(L, 1));
    return 0;
}

// The names a debugger program uses after "DebugServer:". StoreCommands loops over the array by
// its size, so the list must not end with a null entry.
const luaL_Reg kCommands[] = {
    {"attach", CmdAttach},
    {"detach", CmdDetach},
    {"getValue", CmdGetValue},
    {"evaluateWatch", CmdEvaluateWatch},
    {"setValue", CmdSetValue},
    {"listMembers", CmdListMembers},
    {"listLocals", CmdListLocals},
    {"listCallStack", CmdListCallStack},
    {"getFunctionInfo", CmdGetFunctionInfo},
    {"resume", CmdResume},
    {"pause", CmdPause},
    {"stepNextLine", CmdStepNextLine},
    {"stepOverFunction", CmdStepOverFunction},
    {"stepOutOfFunction", CmdStepOutOfFunction},
    {"addCallback", CmdAddCallback},
    {"removeCallback", CmdRemoveCallback},
    {"listThreads", CmdListThreads},
    {"getThreadInfo", CmdGetThreadInfo},
    {"getThreadContext", CmdGetThreadContext},
    {"setThreadContext", CmdSetThreadContext},
    {"setBreakpoint", CmdSetBreakpoint},
    {"removeBreakpoint", CmdRemoveBreakpoint},
    {"clearBreakpoints", CmdClearBreakpoints},
};

}  // namespace

// Writes text as a Lua string literal. A quote, a backslash or a line feed gets a backslash in
// front, which Lua reads back as the same character; null becomes an empty string.
void AddQuoted(std::string& out, const char* text) {
    out += '"';
    for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
        if (*p == '"' || *p == '\\' || *p == '\n') out += '\\';
        out += *p;
    }
    out += '"';
}

// The record must already hold its name and source fields. A function Lua has no name for is
// labelled by its kind: the main part of a chunk, a C function or other script.
void DescribeFunctionName(std::string& out, const lua_Debug* record) {
    out += "name = ";
    if (record->name != nullptr) {
        out += '"';
        out += record->name;
        out += '"';
    } else if (record->what != nullptr && record->what[0] == 'm') {
        out += "\"main\"";
    } else if (record->what == nullptr || record->what[0] != 'C') {
        out += "\"<script>\"";
    } else {
        out += "\"<engine>\"";
    }
}

void DescribeCurrentLine(std::string& out, const lua_Debug* record) {
    // Lua gives -1 when it knows no line, as for C functions; that is sent as 0.
    AddNumber(out, ", currentLine = %d", record->currentline == -1 ? 0 : record->currentline);
}

// Adds fields without braces around them, so a caller can put them in a table with others, as
// SendEvent does. The record must belong to an active level of L.
void DescribeFrame(std::string& out, lua_State* L, lua_Debug* record) {
    lua_getinfo(L, "nSl", record);
    DescribeFunctionName(out, record);
    bool native = record->what != nullptr && record->what[0] == 'C';
    out += native ? ", type = \"<engine>\"" : ", type = \"<script>\"";
    if (record->namewhat != nullptr && record->namewhat[0] != '\0') {
        out += ", call = \"<";
        out += record->namewhat;
        out += ">\"";
    } else {
        out += ", call = \"\"";
    }
    // A source starting with '=' names something other than a file, so it is sent without a file
    // or line.
    if (record->source != nullptr && record->source[0] != '=') {
        out += ", sourceFilename = ";
        AddQuoted(out, record->source);
        AddNumber(out, ", sourceLine = %d", record->linedefined);
    } else {
        out += ", sourceFilename = \"\", sourceLine = 0";
    }
    DescribeCurrentLine(out, record);
}

void DescribeStack(std::string& out, lua_State* L) {
    out += "{";
    lua_Debug record;
    // Counts from level 0, as SendEvent calls this with no command on the stack. Entry 1 is thus
    // the function that stopped, matching entry 1 of listCallStack.
    for (int level = 0; lua_getstack(L, level, &record) != 0; ++level) {
        lua_getinfo(L, "nSl", &record);
        AddNumber(out, "[%d] = {", level + 1);
        DescribeFrame(out, L, &record);
        out += "},";
    }
    out += "}";
}

// Keys each entry by thread id. A thread whose stack lacks the wanted level is listed with its
// name only.
void DescribeThreads(std::string& out, lua_State* L) {
    out += "{";
    for (LuaX::Context* c = LuaX::FirstContext(); c != nullptr; c = LuaX::NextContext(c)) {
        AddNumber(out, "[%d] = {", c->GetThreadId());
        out += "threadName = '";
        out += c->GetName() != nullptr ? c->GetName() : "";
        out += "', ";
        lua_State* T = c->GetLuaState();
        lua_Debug record;
        if (T != nullptr && lua_getstack(T, T == L ? 2 : 1, &record) != 0) {
            lua_getinfo(T, "nSl", &record);
            DescribeFunctionName(out, &record);
            DescribeCurrentLine(out, &record);
        }
        out += "},";
    }
    out += "}";
}

// Hands the globals table and true to the script's formatter. On failure nothing is added, and the
// stack is restored either way.
void DescribeGlobals(std::string& out, lua_State* L) {
    int top = lua_gettop(L);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_pushboolean(L, 1);
    if (CallServer(L, D().mFormatVariableListRef, 2) == 0 && lua_type(L, -1) == LUA_TSTRING) {
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        // The text is copied before the stack is reset, since after that Lua may collect the
        // string.
        out.append(text, length);
    }
    lua_settop(L, top);
}

void RegisterCommandFunctions(lua_State* L) {
    lua_pushcfunction(L, SetThreadNameFunction);
    lua_setglobal(L, "set_thread_name");
}

// The server index must be absolute, as RegisterServer passes it: pushing a function would shift
// an index counted from the top.
void StoreCommands(lua_State* L, int server) {
    for (const luaL_Reg& command : kCommands) {
        lua_pushcfunction(L, command.func);
        lua_setfield(L, server, command.name);
    }
}

}  // namespace Zu::LuaDebug
