// Controller input: the queued words dispatched to key clip events and to
// the key-press conditions of buttons, and the grid names and direction
// scores that focus navigation uses.
#include "lumo/lumoinput.h"

#include <cmath>

#include "lumo/cih.h"
#include "lumo/lumo_stage.h"
#include "lumo/lumodisplaylist.h"
#include "lumo/lumomovie.h"
#include "lumo/lumoplayer.h"
#include "lumo/movie_format.h"

namespace F = LumoMovieFormat;

namespace {

constexpr uint32_t kButtonActionKind = 0x400000;

// The set's members, each with one more reference, into the snapshot the
// pool holds; scripts run over the walk may change the set itself.
int32_t TakeSnapshot(const _LumoSet& set, LumoValue** snapshot, int32_t capacity) {
    int32_t n = 0;
    for (uint16_t slot = 0; slot < set.GetMaxElements() && n < capacity; ++slot)
        if (LumoValue* member = set.GetSlot(slot)) {
            member->AddRef();
            snapshot[n++] = member;
        }
    return n;
}

void DropSnapshot(LumoValue** snapshot, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        LumoValue* member = snapshot[i];
        snapshot[i] = nullptr;
        member->Release();
    }
}

// Queues the first key-press condition of the button whose code is the
// input type; true when one was found.
bool QueueButtonKey(LumoCIH* button, uint32_t type, uint32_t word) {
    LumoCharacterInst* data = LumoGetCharacterInst(button);
    const LumoCharDef* character = data ? data->pCharacter : nullptr;
    const LumoMovie* movie = character ? character->pMovie : nullptr;
    if (!movie || !button->mpParent) return false;
    const uint32_t count = character->Word(F::Button::nActionConditions);
    const uint32_t table = character->Word(F::Button::aActionConditions);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t record = table + i * F::Button::kConditionSize;
        const uint32_t key = (movie->Word(record + F::Button::kConditionWord) >> 9) & 0x7F;
        if (key == 0 || key != type) continue;
        gpPool->actionPool.PushBackActions(movie->pImage + movie->Word(record + F::Button::kConditionStream),
                                           button->mpParent, kButtonActionKind, word);
        return true;
    }
    return false;
}

}  // namespace

void LumoDispatchKeyEvents(uint32_t type, uint32_t state, uint32_t word) {
    LumoAnimationPoolData* pool = gpPool;
    if (!pool || !pool->apInputSnapshot) return;
    const bool analog = type == LumoInputType_LeftAnalogStick || type == LumoInputType_RightAnalogStick;
    const bool keyClass = (word & 3) == 1;
    bool handled = false;
    const int32_t n = TakeSnapshot(pool->inputSet, pool->apInputSnapshot, pool->nInputSnapshotSize);
    for (int32_t i = 0; i < n; ++i) {
        LumoValue* value = pool->apInputSnapshot[i];
        LUMO_CHECK_MSG(value->isCIH(true), , "inputSet.maElements[i]->isCIH()");
        auto* instance = static_cast<LumoCIH*>(value);
        if (instance->isUndefined() || pool->IsOutsideInputMask(instance)) continue;
        if (state == LumoInputState_Pressed) {
            if (analog || keyClass) instance->FireClipEvent(LumoCIH::kEventKeyDown, word, false);
            if (keyClass && !analog && !handled && !instance->isUndefined())
                handled = instance->FireClipEvent(LumoCIH::kEventKeyPress, word, false);
        } else if (state == LumoInputState_Released && keyClass) {
            instance->FireClipEvent(LumoCIH::kEventKeyUp, word, false);
        }
    }
    DropSnapshot(pool->apInputSnapshot, n);
    if (state != LumoInputState_Pressed || handled || pool->buttonSet.GetNumElements() == 0) return;
    const int32_t buttons = TakeSnapshot(pool->buttonSet, pool->apButtonSnapshot, pool->nButtonSnapshotSize);
    for (int32_t i = 0; i < buttons; ++i) {
        auto* button = static_cast<LumoCIH*>(pool->apButtonSnapshot[i]);
        if (button->isUndefined() || button->getVtblIndex() != LumoVFT_CharButtonInst) continue;
        if (pool->IsOutsideInputMask(button)) continue;
        if (QueueButtonKey(button, type, word)) break;
    }
    DropSnapshot(pool->apButtonSnapshot, buttons);
}

void LumoHandleInput(uint32_t word) {
    const uint32_t type = word >> 17;
    const uint32_t state = (word >> 10) & 0x7F;
    LumoDispatchKeyEvents(type, state, word);
}

void LumoAnimationPoolData::ProcessQueuedInput() {
    // A word queued while the words are dispatched waits for the next frame.
    const int32_t count = nQueuedInputs;
    for (int32_t i = 0; i < count && i < nQueuedInputs; ++i) LumoHandleInput(aQueuedInputs[i]);
    const int32_t later = nQueuedInputs > count ? nQueuedInputs - count : 0;
    for (int32_t i = 0; i < later; ++i) aQueuedInputs[i] = aQueuedInputs[count + i];
    nQueuedInputs = later;
}

bool LumoParseGridName(const char* name, int32_t* column, int32_t* row) {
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
        for (const char* p = from; p < to; ++p) value = value < 0x7FFFFFFF ? value * 10 + (*p - '0') : value;
        return static_cast<int32_t>(value > 0x7FFFFFFF ? 0x7FFFFFFF : value);
    };
    if (column) *column = number(columnStart, columnEnd);
    if (row) *row = number(rowStart, end);
    return true;
}

float LumoDirectionScore(uint32_t type, int32_t column, int32_t row, int32_t candidateColumn, int32_t candidateRow) {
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
