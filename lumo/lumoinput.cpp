// Controller input: the queued words dispatched to key clip events and to
// the key-press conditions of buttons, and the grid names and direction
// scores that focus navigation uses.
#include "lumo/lumoinput.h"

#include <cmath>

#include "lumo/cih.h"
#include "lumo/lumo_stage.h"
#include "lumo/lumodisplaylist.h"
#include "lumo/lumointerpreter.h"
#include "lumo/lumomovie.h"
#include "lumo/lumonativehash.h"
#include "lumo/lumoobject.h"
#include "lumo/lumoplayer.h"
#include "lumo/lumorenderingcontext.h"
#include "lumo/lumoscriptfunction.h"
#include "lumo/lumostring.h"
#include "lumo/movie_format.h"
#include "lumo/string/stringpool.h"

namespace F = LumoMovieFormat;

namespace {

constexpr uint32_t kButtonActionKind = 0x400000;

// The set's members, each with one more reference, into the snapshot the
// pool holds; scripts run over the walk may change the set itself.
int32_t TakeSnapshot(const _LumoSet& set, LumoValue** snapshot, int32_t capacity) {
    int32_t n = 0;
    const int32_t members = set.GetNumElements();
    for (uint16_t slot = 0; slot < set.GetMaxElements() && n < capacity && n < members; ++slot)
        if (LumoValue* member = set.GetSlot(slot)) {
            member->AddRef();
            snapshot[n++] = member;
        }
    return n;
}

void DropSnapshot(LumoValue** snapshot, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        // The entry is cleared before the release, so the pool's array never names a member that
        // the release has destroyed.
        LumoValue* member = snapshot[i];
        snapshot[i] = nullptr;
        member->Release();
    }
}

// Queues the first key-press condition of the button whose code is the
// input type; true when one was found.
bool QueueButtonKey(LumoCIH* button, uint32_t type, uint32_t word) {
    // The conditions' actions run on the button's parent, so a button without one queues nothing,
    // as does one whose character or movie is gone.
    LumoCharacterInst* data = LumoGetCharacterInst(button);
    const LumoCharDef* character = data ? data->pCharacter : nullptr;
    const LumoMovie* movie = character ? character->pMovie : nullptr;
    if (!movie || !button->mpParent) return false;
    const uint32_t count = character->Word(F::Button::nActionConditions);
    const uint32_t table = character->Word(F::Button::aActionConditions);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t record = table + i * F::Button::kConditionSize;
        // Bits 9 to 15 of the condition word hold the key code, and 0 there means the condition
        // has no key. A word of 0x0A00 gives 0x0A00 >> 9 = 5 and so matches input type 5.
        const uint32_t key = (movie->Word(record + F::Button::kConditionWord) >> 9) & 0x7F;
        if (key == 0 || key != type) continue;
        gpPool->actionPool.PushBackActions(movie->pImage + movie->Word(record + F::Button::kConditionStream),
                                           button->mpParent, kButtonActionKind, word);
        return true;
    }
    return false;
}

}  // namespace

void DispatchKeyEvents(uint32_t type, uint32_t state, uint32_t word) {
    LumoAnimationPoolData* pool = gpPool;
    if (!pool || !pool->apInputSnapshot) return;
    const bool analog = type == LumoInputType_LeftAnalogStick || type == LumoInputType_RightAnalogStick;
    // Bits 0 and 1 of the word are its class. A stick press still gets KeyDown whatever its class,
    // but KeyPress and KeyUp need class 1.
    const bool keyClass = (word & 3) == 1;
    bool handled = false;
    const int32_t n = TakeSnapshot(pool->inputSet, pool->apInputSnapshot, pool->nInputSnapshotSize);
    for (int32_t i = 0; i < n; ++i) {
        LumoValue* value = pool->apInputSnapshot[i];
        LUMO_CHECK_MSG(value->isCIH(true), , "inputSet.maElements[i]->isCIH()");
        auto* instance = static_cast<LumoCIH*>(value);
        // A handler run earlier in this walk may have taken the instance off the stage. The
        // snapshot's reference keeps the object valid to ask, and the undefined test skips it.
        if (instance->isUndefined() || pool->IsOutsideInputMask(instance)) continue;
        if (state == LumoInputState_Pressed) {
            if (analog || keyClass) instance->FireClipEvent(LumoCIH::kEventKeyDown, word, false);
            // The KeyDown handler just run may have removed this very instance, so it is tested
            // again. Once one KeyPress was handled, later instances still get their KeyDown but no
            // KeyPress.
            if (keyClass && !analog && !handled && !instance->isUndefined())
                handled = instance->FireClipEvent(LumoCIH::kEventKeyPress, word, false);
        } else if (state == LumoInputState_Released && keyClass) {
            instance->FireClipEvent(LumoCIH::kEventKeyUp, word, false);
        }
    }
    DropSnapshot(pool->apInputSnapshot, n);
    // Buttons come last: releases and presses that a KeyPress handler took never reach them. A
    // stick press does, because it never sets handled.
    if (state != LumoInputState_Pressed || handled || pool->buttonSet.GetNumElements() == 0) return;
    const int32_t buttons = TakeSnapshot(pool->buttonSet, pool->apButtonSnapshot, pool->nButtonSnapshotSize);
    for (int32_t i = 0; i < buttons; ++i) {
        auto* button = static_cast<LumoCIH*>(pool->apButtonSnapshot[i]);
        if (button->isUndefined() || button->getVtblIndex() != LumoVFT_CharButtonInst) continue;
        if (pool->IsOutsideInputMask(button)) continue;
        // One queued condition uses up the press. The break leaves only the loop, so the
        // snapshot's references are still dropped below.
        if (QueueButtonKey(button, type, word)) break;
    }
    DropSnapshot(pool->apButtonSnapshot, buttons);
}

namespace {

// The key listeners' handlers by clip-event mask.
struct ListenerRow {
    uint32_t mask;
    int32_t name;  // string constant
};
constexpr ListenerRow kListenerRows[] = {
    {LumoCIH::kEventKeyUp, SC_onKeyUp}, {LumoCIH::kEventKeyDown, SC_onKeyDown}, {0x10, SC_onMouseDown},
    {0x20, SC_onMouseUp},               {0x8, SC_onMouseMove},                  {0x80000, SC_onMouseWheel},
};

// Whether an object (not an instance) has a handler of the event in its
// own table or its prototype's.
bool TableListensFor(LumoNativeHash* table, uint32_t event) {
    // The flags answer without looking up a name. Only the direct prototype is asked here, while
    // LookupThroughChain follows the whole chain for the function itself.
    if (table->GetActionFlags() & event) return true;
    LumoValue* proto = table->GetProtoLink();
    LumoNativeHash* protoTable = proto && proto->ContainsNativeHashVirtual() ? proto->GetPropertyTable() : nullptr;
    return protoTable && (protoTable->GetActionFlags() & event);
}

// The table's member of that name, else the first along its __proto__ chain.
LumoValue* LookupThroughChain(LumoNativeHash* table, const ZuString& name) {
    // An own member wins even when its value is undefined. Such a member hides a prototype's
    // handler, and since IsDefinedFunction then refuses it, nothing is queued.
    if (LumoValue* own = table->Lookup(&name)) return own;
    LumoValue* found = nullptr;
    LumoWalkProtoChain(table->GetProtoLink(), [&](LumoValue* p) {
        LumoNativeHash* t = p->ContainsNativeHashVirtual() ? p->GetPropertyTable() : nullptr;
        found = t ? t->Lookup(&name) : nullptr;
        return found != nullptr || t == nullptr;
    });
    return found;
}

// Only the two script function kinds count, so a native function is not queued for a key listener,
// though LumoButtonEvent accepts one as a button's handler.
bool IsDefinedFunction(const LumoValue* value) {
    return value && !value->isUndefined() &&
           (value->getVtblIndex() == LumoVFT_ScriptFunction1 || value->getVtblIndex() == LumoVFT_ScriptFunction2);
}

// Queues the listener's handlers of the event; a handler bound to another
// object runs as a copy bound to the listener, which the queued call holds.
void NotifyListener(LumoValue* listener, uint32_t event, uint32_t word) {
    LUMO_CHECK_MSG(listener->ContainsNativeHashVirtual(), , "pValue->ContainsNativeHashVirtual()");
    LumoNativeHash* table = listener->GetPropertyTable();
    if (!table) return;
    const bool listens = listener->isCIH() ? static_cast<LumoCIH*>(listener)->HasClipEventListener(event)
                                           : TableListensFor(table, event);
    if (!listens) return;
    for (const ListenerRow& row : kListenerRows) {
        if (!(row.mask & event)) continue;
        LumoValue* handler = LookupThroughChain(table, StringPool::GetString(row.name));
        if (!IsDefinedFunction(handler)) continue;
        auto* function = static_cast<LumoScriptFunction*>(handler);
        // The function runs as it is when it is bound to nothing, to an instance that is gone, or
        // to the listener itself. If the copy cannot be made, the original is queued instead.
        LumoValue* bound = function->GetCIH();
        LumoValue* call = handler;
        if (bound && !bound->isUndefined() && bound != listener)
            if (LumoScriptFunction* copy = function->Clone(listener)) call = copy;
        // A fresh copy may have no other holder. This pair of calls keeps it alive while it is
        // queued, and destroys it afterwards if the queue took no reference.
        call->AddRef();
        gpPool->actionPool.PushBackFunction(listener, call, 0, 0, word);
        call->Release();
    }
}

// The override member names of the four directions; null for other types.
const char* OverrideName(uint32_t type) {
    switch (type) {
    case LumoInputType_Left: return "_left";
    case LumoInputType_Right: return "_right";
    case LumoInputType_Up: return "_up";
    case LumoInputType_Down: return "_down";
    default: return nullptr;
    }
}

// A button or sprite-kind instance, defined; null for any other value.
LumoCIH* AsFocusable(LumoValue* value) {
    if (!value || value->isUndefined() || !value->isCIH()) return nullptr;
    auto* instance = static_cast<LumoCIH*>(value);
    return instance->isSpriteInstBase() || instance->isButtonInst() ? instance : nullptr;
}

constexpr uint32_t kOverrideCallKind = 0x400000;

// Calls the override function with the parent as this; its result, counted.
LumoValue* CallOverride(LumoCIH* parent, LumoValue* function) {
    LumoActionInterpreter& in = gLumoActionInterpreter;
    // The depth before the call tells what the call left behind: with 3 entries before and 4
    // after, the top one is the result and one entry is popped. With nothing left above the base,
    // the result is undefined.
    const int32_t base = in.stack.GetSize();
    LumoActionsInfo info;
    info.pContext = parent;
    info.pObject = function;
    info.szName = "LumoNavigationOverride";
    info.nKind = kOverrideCallKind;
    LumoValue** mark = in.BeginNamedActions(info);
    in.CallFunction(parent, function, 0);
    // This reports and clears a value the override threw, so the exception does not reach the code
    // that dispatches input. It also closes the register frame that the mark stands for, so the
    // two calls must stay paired.
    in.EndNamedActions(mark, info);
    LumoValue* result = in.stack.GetSize() > base ? in.stack.Peek(0) : gpUndefinedValue;
    // The reference is taken before the pop, which may drop the last one the stack held. The
    // caller must release the result.
    result->AddRef();
    if (in.stack.GetSize() > base) in.PopN(in.stack.GetSize() - base);
    return result;
}

}  // namespace

void DispatchKeyListeners(uint32_t type, uint32_t state, uint32_t word) {
    (void)type;
    LumoAnimationPoolData* pool = gpPool;
    if (!pool) return;
    LUMO_CHECK_MSG(state == LumoInputState_Pressed || state == LumoInputState_Released ||
                       state == LumoInputState_WheelUp || state == LumoInputState_WheelDown ||
                       state == LumoInputState_MouseMove,
                   , "eState == LumoInputState_Pressed || eState == LumoInputState_Released || "
                     "eState == LumoInputState_WheelUp || eState == LumoInputState_WheelDown || "
                     "eState == LumoInputState_MouseMove");
    // Wheel and mouse-move states pass the check above but map to no event, so they return before
    // a snapshot is taken.
    uint32_t event = 0;
    if (state == LumoInputState_Pressed) event = LumoCIH::kEventKeyDown;
    if (state == LumoInputState_Released) event = LumoCIH::kEventKeyUp;
    if (!event || !pool->apListenerSnapshot) return;
    const int32_t n = TakeSnapshot(pool->listenerSet, pool->apListenerSnapshot, pool->nListenerSnapshotSize);
    for (int32_t i = 0; i < n; ++i)
        if (LumoValue* listener = pool->apListenerSnapshot[i]; !listener->isUndefined())
            NotifyListener(listener, event, word);
    DropSnapshot(pool->apListenerSnapshot, n);
}

bool GetNavigationOverride(uint32_t type, uint32_t state, LumoCIH** candidate) {
    *candidate = nullptr;
    LumoAnimationPoolData* pool = gpPool;
    const char* name = OverrideName(type);
    // Without a focused button there is no parent to ask, so the press goes on to LumoNavigate,
    // which may first choose a focus.
    if (!pool || !pool->pFocusButton || state != LumoInputState_Pressed || !name) return false;
    LumoCIH* parent = pool->pFocusButton->mpParent;
    LumoNativeHash* table = parent && !parent->isUndefined() ? parent->GetPropertyTable() : nullptr;
    const ZuString key(name);
    LumoValue* member = table ? table->Lookup(&key) : nullptr;
    if (!member || member->isUndefined()) return false;
    // The override's code may take the parent, the member or the focus away.
    parent->AddRef();
    member->AddRef();
    LumoValue* found = nullptr;  // counted
    bool handled = false;
    // A text is split into a target and a leaf name. An empty leaf makes the target itself the
    // result. Otherwise the leaf is looked up among the clip's own members, and what is found
    // replaces the text, so a path may also lead to a function or an instance handled below. A
    // leaf that is not found leaves no candidate, and the grid search runs.
    if (member->isString()) {
        ZuString leaf;
        bool absolute = false;
        LumoValue* target =
            gLumoActionInterpreter.SplitPath(parent, nullptr, member->AsString()->GetText(), &leaf, &absolute);
        LumoCIH* clip = target && target->isCIH() ? static_cast<LumoCIH*>(target) : nullptr;
        if (leaf.GetLength() == 0) {
            found = target;
        } else if (clip && !clip->isUndefined() && clip->isSpriteInstBase()) {
            LumoNativeHash* members = clip->GetPropertyTable();
            if (LumoValue* own = members ? members->Lookup(&leaf) : nullptr) {
                // The new member gets its reference before the old one is released, since the
                // release at the end of the function applies to whichever member is current by
                // then.
                own->AddRef();
                member->Release();
                member = own;
            }
        }
        if (found) found->AddRef();
    }
    if (!found && member->isScriptFunction()) {
        // Any instance handle is a candidate (one that left the stage counts
        // as none: the grid decides); any other result takes the press.
        LumoValue* result = CallOverride(parent, member);
        if (result->isCIH(true)) {
            // The result already carries the reference CallOverride took, so it is handed over
            // without another.
            found = result;
        } else {
            handled = true;
            result->Release();
        }
    } else if (!found && member->isCIH()) {
        found = member;
        found->AddRef();
    }
    member->Release();
    parent->Release();
    // From here one reference on the found value is left to settle: it passes to the caller with
    // the candidate, or is released when the value cannot take the focus.
    LumoCIH* focusable = AsFocusable(found);
    if (focusable && !pool->IsOutsideInputMask(focusable))
        *candidate = focusable;
    else if (found)
        found->Release();
    return handled;
}

void LumoHandleInput(uint32_t word) {
    // For the word 0xA0401, the shift by 17 gives type 5, and (word >> 10) & 0x7F gives state 1.
    // The lowest two bits give class 1.
    const uint32_t type = word >> 17;
    const uint32_t state = (word >> 10) & 0x7F;
    DispatchKeyEvents(type, state, word);
    DispatchKeyListeners(type, state, word);
    LumoCIH* candidate = nullptr;
    // When the override took the press it set no candidate, so there is nothing to release on this
    // path.
    if (GetNavigationOverride(type, state, &candidate)) return;
    LumoNavigate(candidate, type, state);
    if (candidate) candidate->Release();
}

void LumoAnimationPoolData::ProcessQueuedInput() {
    // A word queued while the words are dispatched waits for the next frame.
    const int32_t count = nQueuedInputs;
    // The second bound matters when a script shortens the queue during the walk.
    for (int32_t i = 0; i < count && i < nQueuedInputs; ++i) LumoHandleInput(aQueuedInputs[i]);
    // If 3 words were waiting and their scripts queued 2 more, entries 3 and 4 move down to 0 and
    // 1 and the count becomes 2.
    const int32_t later = nQueuedInputs > count ? nQueuedInputs - count : 0;
    for (int32_t i = 0; i < later; ++i) aQueuedInputs[i] = aQueuedInputs[count + i];
    nQueuedInputs = later;
}

// The name is read backwards from its end. "item3_12" gives row 12, then the underscore, then
// column 3; "_12" and "12" are refused for want of a column. Text before the column digits is
// ignored. Either output may be null, and neither is written when the answer is false.
bool ParseGridName(const char* name, int32_t* column, int32_t* row) {
    if (!name || !*name) return false;
    const char* end = name;
    while (*end) ++end;
    const char* at = end;
    while (at > name && at[-1] >= '0' && at[-1] <= '9') --at;
    if (at == end || at == name || at[-1] != '_') return false;
    const char* rowStart = at;
    const char* columnEnd = at - 1;
    const char* columnStart = columnEnd;
    while (columnStart > name && columnStart[-1] >= '0' && columnStart[-1] <= '9') --columnStart;
    if (columnStart == columnEnd) return false;
    // Digits past what an i32 holds saturate: a grid never grows that far.
    auto number = [](const char* from, const char* to) {
        int64_t value = 0;
        // Growth stops once the value reaches the limit, so the 64-bit sum cannot overflow. Eleven
        // nines stop at 9999999999 after the tenth digit and come out as 2147483647.
        for (const char* p = from; p < to; ++p) value = value < 0x7FFFFFFF ? value * 10 + (*p - '0') : value;
        return static_cast<int32_t>(value > 0x7FFFFFFF ? 0x7FFFFFFF : value);
    };
    if (column) *column = number(columnStart, columnEnd);
    if (row) *row = number(rowStart, end);
    return true;
}

// Rows grow downwards. Going right from column 2, row 1, a candidate at 5_1 scores 3 and one at
// 3_2 scores 1 + 10 = 11, so staying in the row wins over being near. A candidate that qualifies
// scores at least 1, which keeps -1 free to mean "not that way".
float DirectionScore(uint32_t type, int32_t column, int32_t row, int32_t candidateColumn, int32_t candidateRow) {
    const float dx = static_cast<float>(candidateColumn) - static_cast<float>(column);
    const float dy = static_cast<float>(candidateRow) - static_cast<float>(row);
    switch (type) {
    case LumoInputType_Left: return dx < 0 ? std::fabs(dx) + 10.0f * std::fabs(dy) : -1.0f;
    case LumoInputType_Right: return dx > 0 ? std::fabs(dx) + 10.0f * std::fabs(dy) : -1.0f;
    case LumoInputType_Up: return dy < 0 ? std::fabs(dy) + 10.0f * std::fabs(dx) : -1.0f;
    case LumoInputType_Down: return dy > 0 ? std::fabs(dy) + 10.0f * std::fabs(dx) : -1.0f;
    default: LUMO_REPORT("NOT_REACHED"); return -1.0f;
    }
}

namespace {

// Steps up to a parent and down into a clip count together, which bounds the recursion of
// FindButtonIn.
constexpr int32_t kMaxNavigationSteps = 64;

bool IsDirection(uint32_t type) {
    return type == LumoInputType_Left || type == LumoInputType_Right || type == LumoInputType_Up ||
           type == LumoInputType_Down;
}

bool HasGridName(LumoCIH* instance, int32_t* column = nullptr, int32_t* row = nullptr) {
    return instance && ParseGridName(instance->mName.c_str(), column, row);
}

// The button transitions with their handler names, the equivalent
// clip-event bits, the state of the handler's input word and the sound slot.
struct ButtonRow {
    uint32_t bit;
    int32_t name;  // string constant
    uint32_t clipEvent;
    uint32_t state;
    int32_t sound;
};
// A sound of -1 means the transition has none; the others index the character's apButtonSounds.
// LumoButtonEvent walks these rows for the handler bits, the handlers and the sounds.
constexpr ButtonRow kButtonRows[] = {
    {0x1, SC_onRollOver, 0x2000, 1, 1},        {0x2, SC_onRollOut, 0x4000, 1, 0},
    {0x4, SC_onPress, 0x400, 0, 2},            {0x8, SC_onRelease, 0x800, 1, 3},
    {0x10, SC_onDragOut, 0x10000, 0, -1},      {0x20, SC_onDragOver, 0x8000, 0, -1},
    {0x40, SC_onReleaseOutside, 0x1000, 1, -1},
};

LumoCIH* FindButtonIn(uint32_t type, LumoCIH* container, LumoCIH* current, int32_t steps) {
    if (!container || !gpPool || steps > kMaxNavigationSteps) return nullptr;
    LUMO_CHECK_MSG(container->isSpriteInstBase(), nullptr, "pCIH->isSpriteInstBase()");
    LumoNativeHash* table = container->GetPropertyTable();
    int32_t column = 0, row = 0;
    // A current instance without a grid name is taken to stand at column 0, row 0.
    if (current && !HasGridName(current, &column, &row)) column = row = 0;
    LumoCIH* best = nullptr;
    float bestScore = 1e9f;
    for (HashItem* item = table ? table->FirstEntry() : nullptr; item; item = table->NextEntry(item)) {
        LumoValue* value = item->mValue;
        if (!value || !value->isCIH() || value == current) continue;
        auto* member = static_cast<LumoCIH*>(value);
        if (!member->isSpriteInstBase() && member->getVtblIndex() != LumoVFT_CharButtonInst) continue;
        int32_t x = 0, y = 0;
        if (!HasGridName(member, &x, &y) || gpPool->IsOutsideInputMask(member)) continue;
        // With no current instance there is no direction to measure, so the first fitting member
        // in table order is taken.
        if (!current) {
            best = member;
            break;
        }
        const float score = DirectionScore(type, column, row, x, y);
        // The strict comparison keeps the earlier member in table order when two score the same.
        if (score >= 0.0f && score < bestScore) {
            bestScore = score;
            best = member;
        }
    }
    // Nothing lies that way in here, so the search goes on in the parent, measured from this
    // container's own place in the parent's grid.
    if (!best) return FindButtonIn(type, container->mpParent, container, steps + 1);
    // A clip cannot be the answer itself, so the search enters it without a current instance. If
    // the clip holds nothing suitable, the line above leads back out and past it in the same
    // direction.
    if (best->isSpriteInstBase()) return FindButtonIn(type, best, nullptr, steps + 1);
    return best;
}

}  // namespace

// The result carries no reference of its own, so a caller that runs scripts while using it must
// take one.
LumoCIH* FindButtonInDirection(uint32_t type, LumoCIH* container, LumoCIH* current) {
    return FindButtonIn(type, container, current, 0);
}

void LumoButtonEvent(LumoCIH* button, uint32_t events) {
    LUMO_CHECK_MSG(button, , "pInst");
    LUMO_CHECK_MSG(button->getVtblIndex() == LumoVFT_CharButtonInst, , "pInst->isButtonInst()");
    LumoCharacterInst* data = LumoGetCharacterInst(button);
    const LumoCharDef* character = data ? data->pCharacter : nullptr;
    const LumoMovie* movie = character ? character->pMovie : nullptr;
    if (!movie || !gpPool) return;
    button->AddRef();  // the scripts run below may take it off the stage
    LumoCIH* parent = button->mpParent;
    LUMO_ASSERT_MSG(parent, "pInst->pParent");
    const uint32_t count = character->Word(F::Button::nActionConditions);
    const uint32_t table = character->Word(F::Button::aActionConditions);
    for (uint32_t i = 0; i < count && parent; ++i) {
        const uint32_t record = table + i * F::Button::kConditionSize;
        // The low bits of the condition word are the transitions it answers to. Every matching
        // condition is queued here, whereas QueueButtonKey stops at its first match.
        if (!(movie->Word(record + F::Button::kConditionWord) & events)) continue;
        gpPool->actionPool.PushBackActions(movie->pImage + movie->Word(record + F::Button::kConditionStream), parent,
                                           kButtonActionKind, 0);
    }
    LumoNativeHash* members = button->GetPropertyTable();
    uint32_t clipBits = 0;
    for (const ButtonRow& row : kButtonRows)
        if (row.bit & events) clipBits |= row.clipEvent;
    // The table's flags are asked first, which spares the name lookups when no handler is set.
    // Roll-out, for example, is event bit 0x2 and clip bit 0x4000.
    if (members && (members->GetActionFlags() & clipBits)) {
        for (const ButtonRow& row : kButtonRows) {
            if (!(row.bit & events)) continue;
            LumoValue* handler = members->Lookup(&StringPool::GetString(row.name));
            if (!handler || handler->isUndefined() || !(handler->isScriptFunction() || handler->isNativeFunction()))
                continue;
            // The handler's input word has type 0, controller 1 and class 1: 1029 for rows with
            // state 1, and 5 for rows with state 0.
            const uint32_t word = (row.state << 10) | (1u << 2) | 1u;
            // Being put at the front, the handlers run ahead of the conditions queued at the back
            // above.
            gpPool->actionPool.PushFrontFunction(button, handler, 0, kButtonActionKind, word);
        }
    }
    if (gLumoFuncs.pfnStartSound)
        for (const ButtonRow& row : kButtonRows)
            if ((row.bit & events) && row.sound >= 0)
                if (const LumoCharDef* sound = character->apButtonSounds[row.sound])
                    gLumoFuncs.pfnStartSound(sound->hHandle, 0);
    // The button's actions and handlers run before the dispatch goes on.
    gpPool->RunActions();
    button->Release();
}

void LumoAnimationPoolData::EnsureFocus() {
    if (HasGridName(pFocusButton)) return;
    if (LumoCIH* old = pFocusButton) {
        // The pool's reference moves to the local pointer, and the field is cleared before the
        // roll-out runs scripts, so they find no focused button rather than the old one.
        pFocusButton = nullptr;
        old->SetButtonState(1);
        LumoButtonEvent(old, 0x2);
        old->Release();
    }
    // This walks the live set without a snapshot. That holds because scripts run only for the
    // button chosen, and the function returns right after them.
    for (uint16_t slot = 0; slot < buttonSet.GetMaxElements(); ++slot) {
        auto* button = static_cast<LumoCIH*>(buttonSet.GetSlot(slot));
        if (!button || button->isUndefined() || !HasGridName(button)) continue;
        button->AddRef();
        // The roll-out scripts above may have set a focus of their own, whose reference is given
        // back here.
        if (LumoCIH* previous = pFocusButton) previous->Release();
        pFocusButton = button;
        button->SetButtonState(2);
        LumoButtonEvent(button, 0x1);
        return;
    }
}

void LumoNavigate(LumoCIH* candidate, uint32_t type, uint32_t state) {
    LumoAnimationPoolData* pool = gpPool;
    if (!pool || !IsDirection(type) || state != LumoInputState_Pressed || pool->bNavigationDisabled) return;
    pool->EnsureFocus();
    LumoCIH* focus = pool->pFocusButton;  // read again: the focus events ran scripts
    if (!focus) return;
    if (candidate && candidate->isUndefined()) return;  // the focus events took it off the stage
    // A button handed in is used as it stands, and a clip is searched for its first grid-named
    // button. Only the local pointer changes, so the caller still releases the candidate it
    // passed.
    if (!candidate)
        candidate = FindButtonInDirection(type, focus->mpParent, focus);
    else if (candidate->isSpriteInstBase())
        candidate = FindButtonInDirection(type, candidate, nullptr);
    // Arriving at the button already focused fires no roll-out or roll-over.
    if (!candidate || candidate == focus) return;
    // This reference becomes the pool's when the candidate is made the focus. The one on the old
    // focus only keeps it alive through the events and is released at the end.
    candidate->AddRef();
    focus->AddRef();
    // Both buttons show their new state before any script runs, and the roll-out comes before the
    // roll-over.
    focus->SetButtonState(1);
    candidate->SetButtonState(2);
    if (focus->getVtblIndex() == LumoVFT_CharButtonInst) LumoButtonEvent(focus, 0x2);
    if (candidate->getVtblIndex() == LumoVFT_CharButtonInst) LumoButtonEvent(candidate, 0x1);
    // The field is read again because the event scripts may have changed the focus; the reference
    // released is that of whichever button it names now.
    if (LumoCIH* previous = pool->pFocusButton) previous->Release();
    // If the scripts removed the candidate, the focus stays empty and the reference taken for it
    // is released. The next direction press chooses a new one through EnsureFocus.
    pool->pFocusButton = candidate->isUndefined() ? nullptr : candidate;
    if (!pool->pFocusButton) candidate->Release();
    focus->Release();
}

// The index array must hold three entries for each triangle; only the vertex numbers in it are
// checked against nVertices.
bool LumoPointInShape(const float* vertices, uint32_t nVertices, const uint16_t* indexes, uint32_t nTriangles,
                      const LumoMatrix2D& matrix, float x, float y) {
    if (!vertices || !indexes) return false;
    const float* m = matrix.m;
    for (uint32_t t = 0; t < nTriangles; ++t) {
        float px[3], py[3];
        bool named = true;
        for (uint32_t k = 0; k < 3 && named; ++k) {
            const uint16_t v = indexes[3 * t + k];
            named = v < nVertices;
            if (!named) break;
            const float vx = vertices[2 * v], vy = vertices[2 * v + 1];
            // With the matrix {2, 0, 0, 2, 10, 5}, the vertex (3, 4) lands at x = 2*3 + 0*4 + 10 =
            // 16 and y = 0*3 + 2*4 + 5 = 13.
            px[k] = m[0] * vx + m[2] * vy + m[4];
            py[k] = m[1] * vx + m[3] * vy + m[5];
        }
        if (!named) continue;
        // A ray from the point towards +x crosses an odd number of edges
        // exactly when the point is inside.
        bool inside = false;
        // Starting j at 2 closes the outline: the edges are 2-0, 0-1 and 1-2. The test on y comes
        // first and rules out level edges, so the division never has a zero divisor. For the
        // triangle (0,0), (4,0), (0,4) and the point (1,1), edge 2-0 is met at x = 0, behind the
        // point, and edge 1-2 at x = 3, ahead of it: one crossing, so inside.
        for (uint32_t i = 0, j = 2; i < 3; j = i++)
            if ((py[i] > y) != (py[j] > y) && x < (px[j] - px[i]) * (y - py[i]) / (py[j] - py[i]) + px[i])
                inside = !inside;
        if (inside) return true;
    }
    return false;
}

bool LumoPointInGlobalBounds(LumoCIH* instance) {
    if (!instance || !gpPool) return false;
    LumoRect bounds;
    instance->GetGlobalBounds(&bounds);
    const float x = static_cast<float>(gpPool->nPointerX), y = static_cast<float>(gpPool->nPointerY);
    return bounds.left <= x && x <= bounds.right && bounds.top <= y && y <= bounds.bottom;
}
