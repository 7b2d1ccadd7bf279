// What the player object runs each frame: the interval timers and the
// action queue, and the input mask's test.
#include "lumo/cih.h"
#include "lumo/lumo_stage.h"
#include "lumo/lumodisplaylist.h"
#include "lumo/lumointerpreter.h"
#include "lumo/lumoplayer.h"
#include "lumo/lumoplayerstage.h"
#include "lumo/lumoscriptfunction.h"
#include "lumo/lumostacks.h"

namespace {

constexpr uint32_t kTimerFrameKind = 0x80000;
constexpr const char* kDrainCutMessage =
    "!!!!!!!!!!!!! LumoAnimationPoolData:  too many actions queued in one drain, the rest are dropped !!!!!!!!\n";

// The instance a script function was defined in; null for any other value.
LumoValue* DefiningInstance(LumoValue* function) {
    if (!function || !function->isScriptFunction()) return nullptr;
    return static_cast<LumoScriptFunction*>(function)->GetCIH();
}

// The data a stream of the instance's movie runs with: the animation
// instance at the top of its tree; null when there is none.
void* AnimationOf(LumoCIH* instance) { return instance ? LumoGetAnimationData(instance->GetTop()) : nullptr; }

// Drops what a call or stream left above `base`; a value more than
// `expected` is reported, since each record leaves at most its result.
void DropLeftValues(int32_t base, int32_t expected) {
    LumoActionInterpreter& in = gLumoActionInterpreter;
    const int32_t left = in.stack.GetSize() - base;
    LUMO_ASSERT_MSG(left <= expected, "gLumoActionInterpreter.stack.GetSize() == 0");
    if (left > 0) in.PopN(left);
}

// Whether an action record still applies: a defined instance that is no
// level, queued for frame 0 or by a jump, or still showing its frame.
bool ActionStillDue(const LumoActionRecord& record) {
    LumoCIH* target = record.action.pCIH;
    if (!target || target->isUndefined() || target->isLevelInst()) return false;
    const int32_t marker = record.action.nFrameMarker;
    if (marker >= 0) return true;
    const int32_t* frame = LumoSpriteFrame(target);
    return frame && *frame == -marker;
}

void RunActionRecord(const LumoActionRecord& record) {
    LumoActionInterpreter& in = gLumoActionInterpreter;
    LumoActionsInfo info;
    info.pContext = record.action.pCIH;
    info.szName = "LumoRun-Actions";
    info.pName = &gpPool->actionsFrameName;
    info.nKind = record.nFrameKind;
    LumoValue** mark = in.BeginNamedActions(info);
    in.RunStream(record.action.pActions, record.action.pCIH, -1, AnimationOf(record.action.pCIH));
    in.EndNamedActions(mark, info);
}

void RunFunctionRecord(const LumoActionRecord& record) {
    LumoActionInterpreter& in = gLumoActionInterpreter;
    LumoValue* context = record.function.pContext;
    if (!in.contextStack.Push(context)) return;
    LumoActionsInfo info;
    info.pContext = context;
    info.pObject = record.function.pFuncDef;
    info.szName = "LumoRun-Functions";
    info.pName = &gpPool->functionsFrameName;
    info.nKind = record.nFrameKind;
    LumoValue** mark = in.BeginNamedActions(info);
    in.CallFunction(context, record.function.pFuncDef ? record.function.pFuncDef : gpUndefinedValue,
                    record.function.nArgs);
    in.EndNamedActions(mark, info);
    in.contextStack.Pop();
}

}  // namespace

void LumoAnimationPoolData::UpdateTimers(float fElapsedMs) {
    LumoActionInterpreter& in = gLumoActionInterpreter;
    int32_t toVisit = nIntervalTimers;
    for (int32_t i = 0; i < iMaxIntervalTimers && toVisit > 0; ++i) {
        LumoIntervalTimer& timer = aIntervalTimers[i];
        if (!timer.bInUse) continue;
        --toVisit;
        timer.fRemaining -= fElapsedMs;
        if (!(timer.fRemaining < 0.0f)) continue;
        LumoValue* function = timer.pCBFunction;
        LumoValue* defining = DefiningInstance(function);
        const bool native = function && function->isNativeFunction();
        const bool definerGone = !defining || defining->isUndefined() ||
                                 (defining->isCIH() && static_cast<LumoCIH*>(defining)->isLevelInst());
        if (!function || (!native && definerGone)) {
            FreeIntervalTimer(i);
            continue;
        }
        LumoValue* self = timer.pTarget && !timer.pTarget->isUndefined() ? timer.pTarget
                          : defining                                     ? defining
                                                                         : gpUndefinedValue;
        // The call may clear this timer or set another in its record.
        function->AddRef();
        self->AddRef();
        const int32_t base = in.stack.GetSize();
        const int32_t nParams = timer.pParams.size();
        bool pushed = true;
        for (int32_t k = nParams - 1; k >= 0 && pushed; --k) pushed = in.Push(timer.pParams.Peek(k));
        if (pushed) {
            LumoActionsInfo info;
            info.pContext = self;
            info.pObject = function;
            info.szName = "LumoTimerFunc";
            info.pName = &timerFrameName;
            info.nKind = kTimerFrameKind;
            LumoValue** mark = in.BeginNamedActions(info);
            in.CallFunction(self, function, nParams);
            in.EndNamedActions(mark, info);
        }
        DropLeftValues(base, 1);
        if (timer.bInUse && timer.pCBFunction == function) timer.fRemaining += timer.fInterval;
        self->Release();
        function->Release();
    }
}

void LumoAnimationPoolData::CancelTimersOf(LumoCIH* movie) {
    for (int32_t i = 0; i < iMaxIntervalTimers; ++i) {
        LumoIntervalTimer& timer = aIntervalTimers[i];
        LumoValue* function = timer.pCBFunction;
        if (!timer.bInUse || !function || !function->isScriptFunction()) continue;
        LumoValue* defining = DefiningInstance(function);
        const bool definerLostData =
            defining && defining->isCIH() && static_cast<LumoCIH*>(defining)->mpInstanceData == nullptr;
        if (definerLostData || static_cast<LumoScriptFunction*>(function)->GetParentAnim() == movie)
            FreeIntervalTimer(i);
    }
}

bool LumoAnimationPoolData::IsOutsideInputMask(LumoCIH* instance) const {
    if (!pInputMask) return false;
    for (LumoCIH* at = instance; at; at = at->mpParent)
        if (at == pInputMask) return false;
    return true;
}

bool LumoAnimationPoolData::ValidateButtonList() const {
    for (int32_t i = 0; i < nButtonInstances; ++i) {
        LumoCIH* button = aButtonInstanceList[i].pCIH;
        if (!button || (!button->isUndefined() && button->getVtblIndex() != LumoVFT_CharButtonInst)) return false;
    }
    return true;
}

void LumoAnimationPoolData::RunActions() {
    // A drain reached from a script of the running one: the records it
    // queued run in that drain, right after the script's own record.
    if (bRunningActions) return;
    bRunningActions = true;
    LumoActionInterpreter& in = gLumoActionInterpreter;
    const int32_t debugBase = in.debugStack.GetSize();
    // Scripts may queue records without end; one drain runs at most as
    // many as the ring holds.
    int32_t budget = actionPool.GetSize() > 1 ? actionPool.GetSize() - 1 : 0;
    LumoActionRecord record;
    while (budget > 0 && actionPool.PopFront(&record)) {
        --budget;
        const int32_t base = in.stack.GetSize();
        nCurrentInputWord = record.nInputWord;
        if (record.eActionType == LumoActionType_Actions) {
            if (ActionStillDue(record)) {
                RunActionRecord(record);
                ProcessNewInstances();
            }
        } else if (record.eActionType == LumoActionType_Function) {
            RunFunctionRecord(record);
        } else {
            LUMO_REPORT("NOT_REACHED && \"Encountered invalid pActionPool->eActionType\"");
        }
        DropLeftValues(base, record.eActionType == LumoActionType_Function ? 1 : 0);
        LUMO_ASSERT_MSG(in.debugStack.GetSize() == debugBase, "gLumoActionInterpreter.debugStack.GetSize() == 0");
        LumoActionPool::ReleaseRecord(&record);
    }
    if (actionPool.Count() > 0) LumoDebugPrintf(0, "%s", kDrainCutMessage);
    LUMO_ASSERT_MSG(ValidateButtonList(), "validateBIL()");
    ProcessNewInstances();
    actionPool.Reset();
    bRunningActions = false;
}
