#include "framework/toolkits/luadebugger/debugger.h"

namespace Zu::LuaDebug {

// The Lua half of the debug server: the code tables and the helpers that
// turn values into the texts the PC reads. The native commands join this
// table after it has run.
const char kEmbeddedDebugServer[] = R"lua(
-- Debug server: answers the remote debugger's commands.
-- The game adds its native commands to this table once the script has run.

if System then System:DeclareGlobal("DebugServer") end

DebugServer = {
  callback_events = {
    HIT_BREAKPOINT = 1, STEP_NEXT_LINE = 2, STEP_OVER_FUNCTION = 3,
    STEP_OUT_OF_FUNCTION = 4, HIT_LINE = 5, CREATE_THREAD = 6,
    ENTER_THREAD = 7, ENTER_FUNCTION = 8, EXIT_FUNCTION = 9,
  },
  errors = {
    LOCAL_VARIABLE_NOT_FOUND = 100, INVALID_SCOPE = 101,
    GLOBAL_VARIABLE_NOT_FOUND = 102, VARIABLE_IS_NOT_A_TABLE = 103,
    COULDNT_CALL_EVAL_FUNCTION = 104, INVALID_ARGUMENTS = 105,
    COULDNT_EVALUATE_VALUE_EXP = 106, DESTINATION_VARIABLE_NOT_ASSIGNABLE = 107,
    COULDNT_CALL_ASSIGN_FUNCTION = 108, COULDNT_ASSIGN_VALUE = 109,
    FAILED_TO_FORMAT_RESULT_TABLE = 110, INVALID_EVENT_CODE = 111,
    INVALID_THREAD_ID = 112, BREAKPOINT_EXISTS = 113,
    INVALID_BREAKPOINT_ID = 114, INVALID_DEBUGGER_COMMAND = 115,
    INVALID_CLIENT_PUSH_COMMAND = 116, INVALID_BREAKPOINT_CONDITION = 117,
  },
}

-- A value as the PC shows it: strings quoted, tables and functions blank.
function DebugServer:GetValueAsString(value)
  local kind = type(value)
  if kind == "string" then return string.format("%q", value) end
  if kind == "table" or kind == "function" then return '""' end
  return '"' .. tostring(value) .. '"'
end

function DebugServer:IsFunctionTable(value)
  if type(value) ~= "table" then return false end
  for _, member in pairs(value) do
    if type(member) ~= "function" then return false end
  end
  return true
end

-- Globals hidden from lists: the globals table itself and code.
function DebugServer:IsGlobalValueFiltered(key, value)
  return tostring(key) == "_G" or type(value) == "function" or self:IsFunctionTable(value)
end

function DebugServer:FormatVariableList(list, filter)
  local parts = { "{" }
  for key, value in pairs(list) do
    if not (filter and self:IsGlobalValueFiltered(key, value)) then
      local keyText = ""
      if type(key) == "number" then
        keyText = "[" .. tostring(key) .. "]"
      elseif type(key) == "string" then
        keyText = "[" .. string.format("%q", key) .. "]"
      end
      parts[#parts + 1] = keyText .. " = {type = '" .. type(value) .. "',value = "
        .. self:GetValueAsString(value) .. " },"
    end
  end
  parts[#parts + 1] = "}"
  return table.concat(parts)
end

function DebugServer:FormatTable(list)
  local parts = { "{" }
  for key, value in pairs(list) do
    local keyText = type(key) == "string" and string.format("%q", key) or tostring(key)
    local valueText = value == nil and "<nil>" or tostring(value)
    parts[#parts + 1] = keyText .. "=" .. valueText .. ", "
  end
  parts[#parts + 1] = "}"
  return table.concat(parts)
end

function DebugServer:ReturnTableIndex(list, index)
  if type(list) ~= "table" then return nil end
  self._ndxTable = list
  local chunk = loadstring("return DebugServer._ndxTable" .. index)
  local result = nil
  if chunk then result = chunk() end
  self._ndxTable = nil
  return result
end

function DebugServer:AssignTableIndex(list, index, newValue)
  if type(list) ~= "table" then return false end
  self._ndxTable = list
  self._ndxNewValue = newValue
  local chunk = loadstring("DebugServer._ndxTable" .. index .. " = DebugServer._ndxNewValue")
  local done = false
  if chunk then
    chunk()
    done = true
  else
    print("Couldn't execute string.")
  end
  self._ndxTable = nil
  self._ndxNewValue = nil
  return done
end

function DebugServer:EvaluateExpression(value)
  local text
  if type(value) == "string" then text = string.format("%q", value) else text = tostring(value) end
  local chunk = loadstring("return " .. text)
  if chunk then return chunk() end
  return nil
end

function DebugServer:listGlobals()
  return self:FormatVariableList(_G, true), 0
end
)lua";

const size_t kEmbeddedDebugServerSize = sizeof kEmbeddedDebugServer - 1;

}  // namespace Zu::LuaDebug
