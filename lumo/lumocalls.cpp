// Calls of script and native functions, the function call actions and their
// compositions, the two define-function actions, with-blocks, try and catch.
#include <type_traits>

#include "lumo/lumo_stage.h"
#include "lumo/lumoarray.h"
#include "lumo/lumoconvert.h"
#include "lumo/lumoglobals.h"
#include "lumo/lumointerpreter.h"
#include "lumo/lumonativefunction.h"
#include "lumo/lumoscriptfunction.h"
#include "lumo/lumostring.h"
#include "lumo/string/stringpool.h"

using namespace LumoStream;

namespace {

inline int32_t CountWithin(LumoActionInterpreter* in, int32_t n, int32_t below, int32_t valuesEach) {
    const int32_t available = (in->stack.GetSize() - in->mnStackFrameBase - below) / valuesEach;
    if (n < 0) return 0;
    if (n > available) {
        LUMO_REPORT("the count exceeds the stack");
        return available < 0 ? 0 : available;
    }
    return n;
}

// The body of a runnable script call: arguments in, the body run, the
// call's state restored. A number handed to a register parameter stays a word.
template <typename Function>
[[gnu::always_inline]] inline void RunScriptCall(LumoActionInterpreter* in, Function* function, LumoValue* pThis, int32_t nArgs) {
    LumoCallSave save;
    function->Enter(&save, pThis);
    const uint32_t params = function->GetNumParams();
    for (uint32_t i = 0; i < params; ++i) {
        uint32_t reg = 0;
        if constexpr (std::is_same_v<Function, LumoScriptFunction2>)
            reg = int32_t(i) < nArgs ? function->ArgumentRegister(i) : 0;
        if (reg != 0)
            LumoScriptFunction::SetRegisterSlot(reg, in->stack.PeekSlot(int32_t(i)));
        else
            function->SetArgument(int32_t(i) < nArgs ? in->stack.Peek(int32_t(i)) : gpUndefinedValue, i);
    }
    in->PopN(nArgs);
    in->RunStream(function->GetCode(), function->GetCIH(), function->GetCodeLength(), nullptr);
    function->Leave(&save);
}

}  // namespace

int32_t LumoStackCount(LumoActionInterpreter* in, LumoValue* count, int32_t below, int32_t valuesEach) {
    return CountWithin(in, count->ToNumber(), below, valuesEach);
}

namespace {

// LumoStackCount of a slot; inline for the call action, which reads a count
// on every call.
[[gnu::always_inline]] inline int32_t SlotCount(LumoActionInterpreter* in, LumoSlot count, int32_t below,
                                                int32_t valuesEach) {
    if (LumoSlots::IsValue(count)) return LumoStackCount(in, LumoSlots::AsValue(count), below, valuesEach);
    const int32_t n = LumoSlots::IsFloat(count) ? LumoFloatToInt(LumoSlots::FloatOf(count))
                                                : static_cast<int32_t>(count >> 32);
    return CountWithin(in, n, below, valuesEach);
}

}  // namespace

int32_t LumoStackCount(LumoActionInterpreter* in, LumoSlot count, int32_t below, int32_t valuesEach) {
    return SlotCount(in, count, below, valuesEach);
}

namespace {

// The call may have removed a movie (its own, or another) whose pool was
// the one in force: that pool is not put back.
void RestorePool(LumoActionInterpreter* in, const LumoConstantPool& pool, uint32_t unboundBefore) {
    const bool kept = unboundBefore == LumoUnboundStreamCount() || LumoIsBoundPool(pool);
    in->mConstantPool = kept ? pool : LumoConstantPool{};
}

}  // namespace

namespace {

// A call of pFunction, held for its run: the run may redefine or delete the
// name it was found under.
[[gnu::always_inline]] inline void CallAs(LumoActionInterpreter* in, LumoValue* pThis, LumoValue* pFunction,
                                          int32_t nArgs) {
    if (nArgs < 0) nArgs = 0;
    const int32_t pre = in->stack.GetSize() - nArgs;
    const uint32_t kind = pFunction ? pFunction->getVtblIndex() : 0;
    if (pFunction && kind == LumoVFT_NativeFunction) {
        const LumoConstantPool pool = in->mConstantPool;
        const uint32_t unbound = LumoUnboundStreamCount();
        LumoSlots::AddRefPlain(pFunction);
        LumoValue* result = static_cast<LumoNativeFunction*>(pFunction)->Call(pThis, nArgs);
        in->PopNAndPush(nArgs, result ? result : gpUndefinedValue);
        LumoSlots::ReleasePlain(pFunction);
        RestorePool(in, pool, unbound);
    } else if (pFunction && pFunction->getIsDefined() && kind >= LumoVFT_ScriptFunction1 &&
               kind <= LumoVFT_ScriptFunctionByteCode) {
        auto* function = static_cast<LumoScriptFunction*>(pFunction);
        const LumoConstantPool pool = in->mConstantPool;
        const uint32_t unbound = LumoUnboundStreamCount();
        LumoScriptFunction* caller = LumoScriptFunction::spCurrentFunction;
        LumoScriptFunction::spCurrentFunction = function;
        in->mConstantPool = kind == LumoVFT_ScriptFunction2 ? static_cast<LumoScriptFunction2*>(function)->GetConstantPool()
                                                        : function->GetConstantPool();
        // A level whose movie is not running (state 0 or 2) runs no calls.
        bool runnable = pThis && pThis->getIsDefined();
        if (runnable && pThis->getVtblIndex() == LumoVFT_CharLevelInst) {
            const int32_t state = LumoGetStageServices().GetLevelState(static_cast<LumoCIH*>(pThis));
            runnable = state != 0 && state != 2;
        }
        // A call deeper than the context stack allows ends the run as a thrown value does.
        if (runnable && !in->contextStack.Push(pThis)) {
            in->PopN(nArgs);
            in->SetThrownValue(gpUndefinedValue);
        } else if (runnable) {
            LumoSlots::AddRefPlain(function);
            // The second form, which most calls take, is called through its
            // own type, so its reads of the record are direct calls.
            if (kind == LumoVFT_ScriptFunction2)
                RunScriptCall(in, static_cast<LumoScriptFunction2*>(function), pThis, nArgs);
            else
                RunScriptCall(in, function, pThis, nArgs);
            LumoSlots::ReleasePlain(function);
            in->contextStack.Pop();
        } else {
            // Dropping the arguments or the binding may drop the function's last owner.
            LumoSlots::AddRefPlain(function);
            in->PopNAndPush(nArgs, gpUndefinedValue);
            function->SetCIH(gpUndefinedValue);
            LumoSlots::ReleasePlain(function);
        }
        LumoScriptFunction::spCurrentFunction = caller;
        RestorePool(in, pool, unbound);
    } else {
        in->PopNAndPush(nArgs, gpUndefinedValue);
    }
    const int32_t post = in->stack.GetSize();
    if (in->HasThrownValue()) {
        if (post > pre) in->PopN(post - pre);
    } else {
        LUMO_ASSERT_MSG(post == pre || post == pre + 1,
                        "nStackElementsPost == nStackElementsPre || nStackElementsPost == (nStackElementsPre+1)");
    }
}

}  // namespace

void LumoActionInterpreter::CallFunction(LumoValue* pThis, LumoValue* pFunction, int32_t nArgs) {
    CallAs(this, pThis, pFunction, nArgs);
}

namespace LumoActions {

using Interp = LumoActionInterpreter;
using Ctx = LumoActionContext;

namespace {

constexpr uint32_t kFunctionCallFrame = 0x4000000;

template <uint8_t Form>
void Define(Interp* in, Ctx* ctx) {
    const uint8_t* record = LumoAlignOperand(ctx);
    const bool second = Form == 2;
    const uint32_t bodyAt = second ? Function2Record::kBodyLength : Function1Record::kBodyLength;
    ctx->pInstruction = record + OperandBytes(second ? Operand::Function2 : Operand::Function1) + ReadU32(record + bodyAt);
    // The pool lives beside the image, so the latest define of a record wins.
    *ctx->pStream->DefinePoolSlot(record) = in->mConstantPool;
    LumoScriptFunction* context = LumoScriptFunction::spCurrentFunction;
    LumoScriptFunction* function;
    if constexpr (Form == 2)
        function = new LumoScriptFunction2(record, context, ctx->pCurrentContext);
    else
        function = new LumoScriptFunction1(record, context, ctx->pCurrentContext);
    LUMO_CHECK(function != nullptr, );
    const char* name = function->GetName();
    if (name[0] == '\0') {
        in->Push(function);
        return;
    }
    function->AddRef();
    in->SetVariable(ctx->pCurrentContext, ctx->pCurWith, ZuString(name), function, true, true, false);
    function->Release();
}

}  // namespace

void DefineFunction(Interp* in, Ctx* ctx) { Define<1>(in, ctx); }
void DefineFunction2(Interp* in, Ctx* ctx) { Define<2>(in, ctx); }

namespace {

// The call of the function a name found on `target` (null for the
// context): `leaf` names its debug entry, the name and the count lie
// `below` entries on top of the stack.
[[gnu::always_inline]] inline void CallFound(Interp* in, Ctx* ctx, LumoValue* target, LumoValue* function,
                                             const ZuString& leaf, LumoSlot count, int32_t below) {
    if (!function) function = gpUndefinedValue;
    const int32_t n = SlotCount(in, count, below, 1);
    // The frame takes its share of the leaf while the name is still held.
    const bool traced = in->debugStack.Push(leaf, kFunctionCallFrame, 0);
    in->PopN(below);
    LumoValue* on = target ? target : ctx->pCurrentContext;
    in->CallFunction(on ? on : gpUndefinedValue, function, n);
    if (traced) in->debugStack.Pop();
}

// The call action on its name and count, which lie `below` entries on top
// of the stack (the action's own operands, 2) or nowhere (0).
[[gnu::always_inline]] inline void CallNamed(Interp* in, Ctx* ctx, LumoValue* name, LumoSlot count,
                                             int32_t below) {
    if (name->getVtblIndex() == LumoVFT_Array) {
        LumoValue* first = static_cast<LumoArray*>(name)->GetAt(0);
        name = first ? first : gpUndefinedValue;
    }
    // A name the site finds is its own leaf: its text is shared, not copied.
    if (LumoValue* cached =
            ctx->pCurWith ? nullptr : LumoSiteVariable(ctx->pInstruction - 1, ctx->pCurrentContext, name)) {
        CallFound(in, ctx, ctx->pCurrentContext, cached, static_cast<LumoString*>(name)->GetText(), count, below);
        return;
    }
    LumoValue* target = nullptr;
    LumoValue* function = name;
    ZuString split;
    if (name->isString()) {
        ZuString path;
        name->ToText(&path);
        bool absolute = false;
        target = in->SplitPath(ctx->pCurrentContext, ctx->pCurWith, path, &split, &absolute);
        function = in->GetVariable(target, ctx->pCurWith, split, 1, true, false);
    }
    CallFound(in, ctx, target, function, split, count, below);
}

}  // namespace

void CallFunction(Interp* in, Ctx* ctx) {
    if (!LumoHasOperands(in, ctx, 2)) return;
    CallNamed(in, ctx, in->stack.Top(), in->stack.PeekSlot(1), 2);
}

void CallFunctionNamed(Interp* in, Ctx* ctx, LumoValue* name, LumoSlot count) { CallNamed(in, ctx, name, count, 0); }

namespace {

constexpr uint32_t kMethodCallFrame = 0x8000000;

LumoValue* OrUndefined(LumoValue* value) {
    return !value || value->isNone() || value->isUndefined() ? gpUndefinedValue : value;
}

// f.call(this, ...) and f.apply(this, array): takes the this object off the
// arguments and, for apply, spreads the array (element 0 on top). A count
// that is no number stands for the this object, with the count on top.
LumoValue* FunctionObjectCall(Interp* in, const ZuString& method, LumoValue* countValue, int32_t* n) {
    LumoValue* self = gpUndefinedValue;
    if (countValue->isInteger() || countValue->isFloat()) {
        if (*n >= 1) {
            self = OrUndefined(in->stack.Top());
            self->AddRef();
            in->Pop();
            --*n;
        } else {
            self->AddRef();
        }
    } else if (in->stack.GetSize() - in->mnStackFrameBase < 1) {
        LUMO_REPORT("the count of a function call is missing");
        self = countValue;
        self->AddRef();
        *n = 0;
    } else {
        self = countValue;
        self->AddRef();
        *n = LumoStackCount(in, in->stack.Top(), 1);
        if (*n > 1 && !OrUndefined(in->stack.Peek(1))->isUndefined()) {
            self->Release();
            self = in->stack.Peek(1);
            self->AddRef();
            LumoValue* count = in->stack.PopTake();
            in->Pop();
            in->stack.PushNoAddRef(count);
            --*n;
        }
        in->Pop();
    }
    if (method.EqualsNoCase("apply") && *n >= 1 && in->stack.Top()->getVtblIndex() == LumoVFT_Array) {
        auto* array = static_cast<LumoArray*>(in->stack.Top());
        array->AddRef();
        in->Pop();
        --*n;
        for (int32_t i = array->GetLength() - 1; i >= 0; --i) {
            LumoValue* element = array->GetAt(i);
            if (!in->Push(element ? element : gpUndefinedValue)) break;
            ++*n;
        }
        array->Release();
    }
    return self;
}

// Whether the this object of a method call goes on the this stack, and
// which value it is: the context's `this` stands for the run's super at the
// outermost call; below another entry an object already on that entry's
// prototype chain stays off.
bool ThisStackCandidate(Interp* in, Ctx* ctx, LumoValue** self) {
    if (!(*self)->GetProtoOverridden()) return false;
    if (in->thisStack.size() == 0) {
        if (*self == ctx->pSuper) {
            LumoValue* value = in->GetVariable(ctx->pCurrentContext, nullptr, StringPool::GetString(SC_this), 1,
                                               true, false);
            value = OrUndefined(value);
            value->AddRef();
            (*self)->Release();
            *self = value;
        }
        return true;
    }
    LumoValue* top = in->thisStack.Peek(0);
    if (*self == top) return true;
    if ((*self)->isCIH(true) && static_cast<LumoCIH*>(*self)->mpParent == top) return true;
    LumoValue* candidate = *self;
    return !LumoWalkProtoChain(LumoNextProto(top), [&](LumoValue* p) { return p == candidate; });
}

// Array pop and shift hand their result over with an extra reference.
bool HandsOverItsResult(const LumoValue* function) {
    return function && (function == LumoArray::spPopMethod || function == LumoArray::spShiftMethod);
}

}  // namespace

void CallMethod(Interp* in, Ctx* ctx) {
    if (!LumoHasOperands(in, ctx, 3)) return;
    LumoValue* nameValue = in->stack.Peek(0);
    LumoValue* object = in->stack.Peek(1);
    LumoValue* countValue = in->stack.Peek(2);
    LumoValue* function = nullptr;
    // A string name is read in place, held by a reference for the call, so
    // the usual method call copies no text.
    ZuString converted;
    LumoValue* heldName = nullptr;
    if (nameValue == gpUndefinedValue) {
        // The super-constructor call: a prototype stands for its constructor.
        converted = "super";
        function = object->getVtblIndex() == LumoVFT_Prototype ? static_cast<LumoPrototype*>(object)->GetConstructor()
                                                                : object;
    } else if (nameValue->getVtblIndex() == LumoVFT_StringValue) {
        heldName = nameValue;
    } else {
        nameValue->ToText(&converted);
    }
    const ZuString& method = heldName ? static_cast<LumoString*>(heldName)->GetText() : converted;
    int32_t n = LumoStackCount(in, countValue, 3);
    if (object->isUndefined()) {
        in->PopN(3 + n);
        in->Push(gpUndefinedValue);
        return;
    }
    if (!in->contextStack.Push(ctx->pCurrentContext ? ctx->pCurrentContext : gpUndefinedValue)) {
        in->PopN(3 + n);
        in->SetThrownValue(gpUndefinedValue);
        return;
    }
    object->AddRef();
    countValue->AddRef();
    if (heldName) heldName->AddRef();
    in->PopN(3);
    if (!function) function = in->GetVariable(object, nullptr, method, 1, true, false);
    LumoValue* self = object;
    self->AddRef();
    if ((!function || function->isUndefined()) && (method.EqualsNoCase("apply") || method.EqualsNoCase("call"))) {
        function = object;
        self->Release();
        self = FunctionObjectCall(in, method, countValue, &n);
    }
    if (!function) function = gpUndefinedValue;
    function->AddRef();
    const bool stacked = ThisStackCandidate(in, ctx, &self) && in->thisStack.Push(self);
    if (stacked && self->isObject()) static_cast<LumoObject*>(self)->SetClassFlag(true);
    const bool traced = in->debugStack.Push(method, kMethodCallFrame, 0);
    // Movie-clip methods run on the clip: the class prototype stands for the
    // calling context, and the run's super binds the function to the run.
    // Only those two receivers can be rebound, so only they pay for the
    // prototype-chain walk.
    LumoScriptFunction* rebound = nullptr;
    LumoValue* savedCIH = nullptr;
    if ((self == gpMovieClipPrototype || self == ctx->pSuper) && LumoValue::IsMovieClipDescendant(self)) {
        if (self == gpMovieClipPrototype && in->contextStack.size() >= 2) {
            LumoValue* caller = in->contextStack.Peek(1);
            caller->AddRef();
            self->Release();
            self = caller;
        }
        if (self == ctx->pSuper && function->isScriptFunction()) {
            rebound = static_cast<LumoScriptFunction*>(function);
            savedCIH = rebound->GetCIH();
            if (savedCIH) savedCIH->AddRef();
            rebound->SetCIH(ctx->pCurrentContext);
        }
    }
    in->CallFunction(self, function, n);
    if (rebound) {
        rebound->SetCIH(savedCIH);
        if (savedCIH) savedCIH->Release();
    }
    if (stacked) {
        LumoValue* entry = in->thisStack.Peek(0);
        if (entry->isObject()) static_cast<LumoObject*>(entry)->SetClassFlag(false);
        in->thisStack.Pop();
    }
    if (traced) in->debugStack.Pop();
    if (!in->HasThrownValue() && HandsOverItsResult(function) && in->stack.GetSize() > 0 &&
        !in->stack.Top()->isUndefined())
        in->stack.Top()->Release();
    function->Release();
    self->Release();
    in->contextStack.Pop();
    object->Release();
    countValue->Release();
    if (heldName) heldName->Release();
}

namespace {

// The compositions: the call, then its result popped or stored by name.
template <LumoActionHandler CallAction>
void ThenPop(Interp* in, Ctx* ctx) {
    CallAction(in, ctx);
    if (in->HasThrownValue() || ctx->bAbort) return;
    in->Pop();
    LumoEndOfStatement(in);
}

template <LumoActionHandler CallAction>
void ThenSetVariable(Interp* in, Ctx* ctx) {
    CallAction(in, ctx);
    if (in->HasThrownValue() || ctx->bAbort) return;
    SetVariable(in, ctx);
}

}  // namespace

void CallMethodPop(Interp* in, Ctx* ctx) { ThenPop<CallMethod>(in, ctx); }
void CallMethodSetVariable(Interp* in, Ctx* ctx) { ThenSetVariable<CallMethod>(in, ctx); }
void CallFunctionPop(Interp* in, Ctx* ctx) { ThenPop<CallFunction>(in, ctx); }
void CallFunctionSetVariable(Interp* in, Ctx* ctx) { ThenSetVariable<CallFunction>(in, ctx); }

void With(Interp* in, Ctx* ctx) {
    const uint8_t* at = LumoAlignOperand(ctx);
    const uint8_t* end = at + OperandBytes(Operand::WithLength) + ReadU32(at);
    ctx->pInstruction = at + OperandBytes(Operand::WithLength);
    if (!LumoHasOperands(in, ctx, 1)) return;
    LumoValue* value = in->stack.Top();
    if (value->isUndefined()) {
        ctx->pInstruction = end;
        if (ctx->pCurWith) ctx->pCurWith->Release();
        ctx->pCurWith = nullptr;
        ctx->pRemoveWithAt = nullptr;
    } else if (LumoValue* target = in->ResolveTarget(ctx->pCurrentContext, nullptr, value); !target) {
        LUMO_REPORT("pWith");
    } else if (ctx->pCurWith) {
        LUMO_REPORT("!pLocalContext->pCurWith");
    } else {
        target->AddRef();
        ctx->pCurWith = target;
        ctx->pRemoveWithAt = end;
    }
    in->Pop();
}

void Try(Interp* in, Ctx* ctx) {
    using namespace TryRecord;
    const int32_t pre = in->stack.GetSize();
    const uint8_t* record = LumoAlignOperand(ctx);
    const uint32_t tryLength = ReadU32(record + kTryLength), catchLength = ReadU32(record + kCatchLength);
    const uint32_t finallyLength = ReadU32(record + kFinallyLength);
    const uint8_t flags = record[kFlags];
    const uint8_t* tryAt = record + OperandBytes(Operand::Try);
    const uint8_t* catchAt = tryAt + tryLength;
    const uint8_t* finallyAt = catchAt + catchLength;
    ctx->pInstruction = finallyAt + finallyLength;

    in->RunStream(tryAt, ctx->pCurrentContext, int32_t(tryLength), ctx->pAnimation);
    if (in->HasThrownValue() && (flags & kHasCatch)) {
        LumoValue* thrown = in->GetThrownValue();
        thrown->AddRef();
        in->ClearThrownValue();
        if (flags & kCatchInRegister) {
            LumoScriptFunction::SetRegister(record[kCatchRegister], thrown);
        } else {
            const uint32_t nameAt = ReadU32(record + kCaughtVarName);
            const ZuString name(nameAt ? ctx->pStream->Text(nameAt) : "");
            if (LumoScriptFunction* function = LumoScriptFunction::spCurrentFunction)
                LumoFrameStack::DefineLocal(function, &name, thrown);
            else
                in->SetVariable(ctx->pCurrentContext, nullptr, name, thrown, true, true, false);
        }
        thrown->Release();
        in->RunStream(catchAt, ctx->pCurrentContext, int32_t(catchLength), ctx->pAnimation);
    }
    if (flags & kHasFinally) {
        // A value still thrown waits for the finally block, which may throw anew.
        LumoValue* pending = in->GetThrownValue();
        if (pending) pending->AddRef();
        in->ClearThrownValue();
        in->RunStream(finallyAt, ctx->pCurrentContext, int32_t(finallyLength), ctx->pAnimation);
        if (pending && !in->HasThrownValue()) in->SetThrownValue(pending);
        if (pending) pending->Release();
    }
    const int32_t post = in->stack.GetSize();
    if (post > pre) in->PopN(post - pre);
    LUMO_ASSERT_MSG(in->stack.GetSize() == pre, "(uint32_t)pInterpreter->stack.GetSize() == nPreStackSize");
}

}  // namespace LumoActions
