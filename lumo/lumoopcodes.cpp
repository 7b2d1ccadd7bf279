// The opcode table and the rows that only move values: stack and push
// actions, the constant pool, registers, branches, trace, throw and return,
// and the unsupported rows.
#include <array>
#include <cstring>

#include "lumo/lumo_stage.h"
#include "lumo/lumoglobals.h"
#include "lumo/lumointerpreter.h"
#include "lumo/lumoscriptfunction.h"
#include "lumo/lumostring.h"
#include "lumo/string/stringpool.h"

using namespace LumoStream;

namespace {

using Interp = LumoActionInterpreter;
using Ctx = LumoActionContext;

void ActionEnd(Interp*, Ctx*) { LUMO_REPORT("false"); }

// Rows reported as unsupported: the stack keeps its operands.
void Unsupported(Interp*, Ctx*) { LUMO_REPORT("false"); }
void ToggleQuality(Interp*, Ctx*) {
    LUMO_REPORT(" [LUMO] \"Toggle Quality\" is NOT supported. Please do not use this in your actionscript\n");
}
void Nothing(Interp*, Ctx*) {}

void Pop(Interp* in, Ctx*) {
    const int32_t depth = in->stack.GetSize();
    if (depth <= in->mnStackFrameBase) {
        LumoDebugPrintf(0, "--Warning-- Actionscript Popping when no items are in stack!\n");
        return;
    }
    in->stack.Pop();
    if (depth == 1 && gpReleaseAtEndVector && gpReleaseAtEndVector->GetNumValues() > 0)
        gpReleaseAtEndVector->ReleaseAll();
}

void PushDuplicate(Interp* in, Ctx* ctx) {
    if (LumoHasOperands(in, ctx, 1)) in->PushSlot(in->stack.PeekSlot(0));
}

void StackSwap(Interp* in, Ctx* ctx) {
    if (LumoHasOperands(in, ctx, 2)) in->stack.SwapTop();
}

void PushNew(Interp* in, LumoValue* value) { in->Push(value ? value : gpUndefinedValue); }

void ConstantPool(Interp* in, Ctx* ctx) {
    const uint8_t* at = LumoAlignOperand(ctx);
    in->mConstantPool = ctx->pStream->Items(at);
    ctx->pInstruction = at + 8;
}

LumoValue* PoolItem(Interp* in, uint32_t index) {
    if (index >= in->mConstantPool.count) return gpUndefinedValue;
    LumoValue* item = in->mConstantPool.items[index];
    const uint32_t kind = item->getVtblIndex();
    return kind == LumoVFT_Lookup || kind == LumoVFT_Register ? gpUndefinedValue : item;
}

bool PushItem(Interp* in, LumoSlot item) {
    LUMO_CHECK(item != 0, false);
    return in->PushSlot(LumoItemSlot(in, item));
}

void Push(Interp* in, Ctx* ctx) {
    const uint8_t* at = LumoAlignOperand(ctx);
    uint32_t count = 0;
    const LumoSlot* items = ctx->pStream->ItemSlots(at, &count);
    ctx->pInstruction = at + 8;
    for (uint32_t i = 0; i < count; ++i) {
        if (!PushItem(in, items[i])) return;
        if (i % 16 == 0 && gpReleaseAtEndVector && gpReleaseAtEndVector->GetNumValues() > 0)
            gpReleaseAtEndVector->ReleaseAll();
    }
}

uint8_t ReadIndex8(Ctx* ctx) { return *ctx->pInstruction++; }

void PushConstant(Interp* in, Ctx* ctx) { in->PushUnboxed(PoolItem(in, ReadIndex8(ctx))); }
void PushConstantWide(Interp* in, Ctx* ctx) {
    const uint16_t index = ReadU16(ctx->pInstruction);
    ctx->pInstruction += 2;
    in->PushUnboxed(PoolItem(in, index));
}


void PushString(Interp* in, Ctx* ctx) { PushNew(in, LumoNewString(LumoReadTextOperand(ctx))); }
void PushStringThis(Interp* in, Ctx*) { PushNew(in, LumoNewString(StringPool::GetString(SC_this).c_str())); }
void PushStringGlobal(Interp* in, Ctx*) { PushNew(in, LumoNewString(StringPool::GetString(SC__global).c_str())); }
void PushZero(Interp* in, Ctx*) { in->PushSlot(LumoSlots::Integer(0)); }
void PushOne(Interp* in, Ctx*) { in->PushSlot(LumoSlots::Integer(1)); }
void PushTrue(Interp* in, Ctx*) { in->PushSlot(LumoSlots::Boolean(true)); }
void PushFalse(Interp* in, Ctx*) { in->PushSlot(LumoSlots::Boolean(false)); }
void PushUndefined(Interp* in, Ctx*) { in->PushNoAddRef(gpUndefinedValue); }
void PushByte(Interp* in, Ctx* ctx) { in->PushSlot(LumoSlots::Integer(static_cast<int8_t>(*ctx->pInstruction++))); }
void PushShort(Interp* in, Ctx* ctx) {
    const int16_t value = static_cast<int16_t>(ReadU16(ctx->pInstruction));
    ctx->pInstruction += 2;
    in->PushSlot(LumoSlots::Integer(value));
}
void PushLong(Interp* in, Ctx* ctx) {
    const int32_t value = ReadS32(ctx->pInstruction);
    ctx->pInstruction += 4;
    in->PushSlot(LumoSlots::Integer(value));
}
void PushFloat(Interp* in, Ctx* ctx) {
    float value;
    std::memcpy(&value, ctx->pInstruction, sizeof value);
    ctx->pInstruction += 4;
    in->PushSlot(LumoSlots::Float(value));
}

void PushThis(Interp* in, Ctx* ctx) {
    in->Push(in->GetVariable(ctx->pCurrentContext, ctx->pCurWith, StringPool::GetString(SC_this), 1, true, false));
}
void PushGlobal(Interp* in, Ctx*) {
    in->Push(gpGlobalGlobalObject ? static_cast<LumoValue*>(gpGlobalGlobalObject) : gpUndefinedValue);
}

void GetVariableNamed(Interp* in, Ctx* ctx, const ZuString& name) {
    in->Push(in->GetVariable(ctx->pCurrentContext, ctx->pCurWith, name, 1, true, false));
}
void GetVariableString(Interp* in, Ctx* ctx) { GetVariableNamed(in, ctx, ZuString(LumoReadTextOperand(ctx))); }
void GetVariableConstant(Interp* in, Ctx* ctx) {
    LumoValue* item = PoolItem(in, ReadIndex8(ctx));
    ZuString name;
    item->ToText(&name);
    GetVariableNamed(in, ctx, name);
}

void PushZeroSetVariable(Interp* in, Ctx* ctx) {
    in->PushSlot(LumoSlots::Integer(0));
    LumoActions::SetVariable(in, ctx);
}

// Compositions: push a name or pool item, then run another row.
template <LumoActionHandler Then>
void WithOperandText(Interp* in, Ctx* ctx) {
    PushNew(in, LumoNewString(LumoReadTextOperand(ctx)));
    Then(in, ctx);
}
template <LumoActionHandler Then>
void WithPoolItem(Interp* in, Ctx* ctx) {
    in->PushUnboxed(PoolItem(in, ReadIndex8(ctx)));
    Then(in, ctx);
}

void StoreRegister(Interp* in, Ctx* ctx) {
    const uint8_t* at = LumoAlignOperand(ctx);
    ctx->pInstruction = at + 4;
    if (!LumoHasOperands(in, ctx, 1)) return;
    LumoScriptFunction::SetRegisterSlot(ReadU32(at), in->stack.PeekSlot(0));
}

void GetTime(Interp* in, Ctx*) { PushNew(in, LumoNewInteger(LumoGetStageServices().GetPlayerTime())); }

void Branch(Interp* in, Ctx* ctx, bool take) {
    const uint8_t* opcode = ctx->pInstruction - 1;
    const uint8_t* at = LumoAlignOperand(ctx);
    const uint8_t* next = at + 4;
    ctx->pInstruction = next;
    if (take) {
        const uint8_t* target = next + ReadS32(at);
        if (!ctx->pStream->IsOpcodeStart(target)) {
            ctx->pInstruction = opcode;
            LumoAbortRun(ctx, "the branch leaves the stream");
            return;
        }
        ctx->pInstruction = target;
    }
    LumoEndOfStatement(in);
}

void Jump(Interp* in, Ctx* ctx) { Branch(in, ctx, true); }

bool PopCondition(Interp* in, Ctx* ctx, bool* value) {
    if (!LumoHasOperands(in, ctx, 1)) return false;
    const LumoSlot top = in->stack.PeekSlot(0);
    *value = LumoSlots::IsValue(top) ? LumoSlots::AsValue(top)->ToBoolean() : LumoSlots::ToBoolean(top);
    in->stack.Pop();
    return true;
}
void If(Interp* in, Ctx* ctx) {
    bool value = false;
    if (!PopCondition(in, ctx, &value)) return;
    Branch(in, ctx, value);
}
void BranchIfFalse(Interp* in, Ctx* ctx) {
    bool value = false;
    if (!PopCondition(in, ctx, &value)) return;
    Branch(in, ctx, !value);
}

void Trace(Interp* in, Ctx* ctx) {
    if (!LumoHasOperands(in, ctx, 1)) return;
    LumoValue* value = in->stack.Top();
    ZuString text;
    if (value->isUndefined() && LumoGetMovieVersion() == 7)
        text = "undefined";
    else
        value->ToText(&text);
    LumoDebugPrintf(0, "LumoTrace: %s\n", text.c_str());
    in->stack.Pop();
}

void Throw(Interp* in, Ctx* ctx) {
    LUMO_CHECK_MSG(in->stack.GetSize() >= 1, , "pInterpreter->stack.GetSize() >= 1");
    if (!LumoHasOperands(in, ctx, 1)) return;
    in->ClearThrownValue();
    in->SetThrownValue(in->stack.Top());
    in->stack.Pop();
}

void Return(Interp*, Ctx* ctx) { ctx->bStop = 1; }

struct RowInit {
    uint8_t op;
    LumoActionHandler handler;
};

using namespace LumoActions;

constexpr RowInit kRows[] = {
    {0x00, ActionEnd}, {0x04, NextFrame}, {0x05, PreviousFrame}, {0x06, Play}, {0x07, LumoActions::Stop},
    {0x08, ToggleQuality}, {0x09, Nothing}, {0x0A, Add}, {0x0B, Subtract}, {0x0C, Multiply}, {0x0D, Divide},
    {0x0E, Equals}, {0x0F, Less}, {0x10, And}, {0x11, Or}, {0x12, Not}, {0x13, StringEquals},
    {0x14, StringLength}, {0x15, StringExtract}, {0x17, Pop}, {0x18, ToInteger}, {0x1C, LumoActions::GetVariable},
    {0x1D, LumoActions::SetVariable}, {0x20, SetTarget2}, {0x21, StringAdd}, {0x22, GetProperty},
    {0x23, SetProperty}, {0x24, LumoActions::CloneSprite}, {0x25, RemoveSprite}, {0x26, Trace},
    {0x27, StartDrag}, {0x28, EndDrag}, {0x29, Unsupported}, {0x2A, Throw}, {0x2B, CastOp},
    {0x2C, ImplementsOp}, {0x30, RandomNumber}, {0x31, Unsupported}, {0x32, Unsupported}, {0x33, AsciiToChar},
    {0x34, GetTime}, {0x35, Unsupported}, {0x36, Unsupported}, {0x37, Unsupported}, {0x3A, Delete},
    {0x3B, Delete2}, {0x3C, DefineLocal}, {0x3D, LumoActions::CallFunction}, {0x3E, Return}, {0x3F, Modulo},
    {0x40, LumoActions::NewObject}, {0x41, DefineLocal2}, {0x42, InitArray}, {0x43, InitObject}, {0x44, TypeOf},
    {0x45, TargetPath}, {0x46, Enumerate}, {0x47, Add2}, {0x48, Less2}, {0x49, Equals2},
    {0x4A, LumoActions::ToNumber}, {0x4B, LumoActions::ToString}, {0x4C, PushDuplicate}, {0x4D, StackSwap},
    {0x4E, GetMember}, {0x4F, SetMember}, {0x50, Increment}, {0x51, Decrement}, {0x52, CallMethod},
    {0x53, NewMethod}, {0x54, LumoActions::InstanceOf}, {0x55, Enumerate}, {0x56, PushStringThis},
    {0x58, PushStringGlobal}, {0x59, PushZero}, {0x5A, PushOne}, {0x5B, CallFunctionPop}, {0x5C, CallFunctionSetVariable},
    {0x5D, CallMethodPop}, {0x5E, CallMethodSetVariable}, {0x60, BitAnd}, {0x61, BitOr}, {0x62, BitXor},
    {0x63, BitLShift}, {0x64, BitRShift}, {0x65, Unsupported}, {0x66, StrictEquals}, {0x67, Greater},
    {0x69, Extends}, {0x70, PushThis}, {0x71, PushGlobal}, {0x72, PushZeroSetVariable}, {0x73, PushTrue},
    {0x74, PushFalse}, {0x75, PushUndefined}, {0x76, PushUndefined}, {0x81, GotoFrame}, {0x83, GetURL},
    {0x87, StoreRegister}, {0x88, ConstantPool}, {0x8A, Nothing}, {0x8B, SetTarget}, {0x8C, GoToLabel},
    {0x8E, DefineFunction2}, {0x8F, Try}, {0x94, With}, {0x96, Push}, {0x99, Jump},
    {0x9A, GetURL2}, {0x9B, DefineFunction}, {0x9D, If}, {0x9E, Call}, {0x9F, GotoFrame2},
    {0xA1, PushString}, {0xA2, PushConstant}, {0xA3, PushConstantWide}, {0xA4, GetVariableString},
    {0xA5, WithOperandText<GetMember>}, {0xA6, WithOperandText<LumoActions::SetVariable>},
    {0xA7, WithOperandText<SetMember>}, {0xAE, GetVariableConstant}, {0xAF, WithPoolItem<GetMember>},
    {0xB0, WithPoolItem<LumoActions::CallFunctionPop>}, {0xB1, WithPoolItem<CallFunctionSetVariable>}, {0xB2, WithPoolItem<CallMethodPop>}, {0xB3, WithPoolItem<CallMethodSetVariable>},
    {0xB4, PushFloat}, {0xB5, PushByte}, {0xB6, PushShort}, {0xB7, PushLong}, {0xB8, BranchIfFalse},
};

constexpr LumoActionTable BuildTable() {
    LumoActionTable table{};
    for (LumoActionRow& row : table.rows) row = LumoActionRow{-1, nullptr};
    for (const RowInit& init : kRows) table.rows[init.op] = LumoActionRow{init.op, init.handler};
    return table;
}

constexpr LumoActionTable kTable = BuildTable();

constexpr bool TableMatchesOperandLayout() {
    int32_t live = 0;
    for (uint32_t op = 0; op < kTableSize; ++op) {
        const bool isLive = kTable.rows[op].mCheckAlignment == int32_t(op);
        if (isLive != IsLiveOpcode(op)) return false;
        live += isLive;
    }
    return live == 131;
}
static_assert(TableMatchesOperandLayout(), "131 live rows, the same as the stream layout's");

}  // namespace

constinit const LumoActionTable sGlobalTable = BuildTable();

namespace {

// The rows that call a method, alone or with the result popped or stored:
// the only actions that read the run's super.
bool CallsMethod(LumoActionHandler handler) {
    return handler == CallMethod || handler == CallMethodPop || handler == CallMethodSetVariable ||
           handler == WithPoolItem<CallMethodPop> || handler == WithPoolItem<CallMethodSetVariable>;
}

}  // namespace

bool LumoCallsMethod(uint8_t op) {
    // Binding asks once per action, so the answers are worked out once.
    static const std::array<bool, 256> calls = [] {
        std::array<bool, 256> rows{};
        for (uint32_t i = 0; i < kTableSize; ++i) rows[i] = CallsMethod(kTable.rows[i].mHandler);
        return rows;
    }();
    return calls[op];
}

namespace {

void DeadRow(Interp*, Ctx* ctx) {
    --ctx->pInstruction;
    LumoAbortRun(ctx, "sGlobalTable[eAction].mCheckAlignment == eAction");
}

constexpr std::array<LumoActionHandler, 256> BuildDispatch() {
    std::array<LumoActionHandler, 256> handlers{};
    for (uint32_t op = 0; op < 256; ++op)
        handlers[op] = op < kTableSize && kTable.rows[op].mCheckAlignment == int32_t(op) ? kTable.rows[op].mHandler
                                                                                          : DeadRow;
    return handlers;
}

}  // namespace

constinit const std::array<LumoActionHandler, 256> sDispatchTable = BuildDispatch();
