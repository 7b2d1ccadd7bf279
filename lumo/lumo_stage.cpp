// The stage services' null default.
#include "lumo/lumo_stage.h"

#include <new>

#include "lumo/lumodisplaylist.h"
#include "lumo/lumogc.h"
#include "lumo/lumoplayer.h"
#include "lumo/lumosavedinput.h"

LumoCIH* LumoStageServices::GetLevel(int32_t) { return nullptr; }
void LumoStageServices::VisitPlayerReferences() {}
// The empty string rather than null lets a caller print or compare the answer without a test of
// its own.
const char* LumoStageServices::GetMovieName(LumoCIH*) { return ""; }
// The caller's string is emptied even though there is no path to give, so text left in it from an
// earlier call can't pass for an answer.
void LumoStageServices::GetTargetPath(LumoCIH*, ZuString* out) {
    if (out) out->Clear();
}
LumoNativeHash* LumoStageServices::GetButtonPropertyTable(LumoCIH*) { return nullptr; }
LumoNativeHash* LumoStageServices::GetPropertyTable(LumoCIH*) { return nullptr; }
// Frames count from zero, so 0 would name a real frame; -1 is the answer for none, here and in
// FindFrameLabel.
int32_t LumoStageServices::GetCurrentFrame(LumoCIH*) { return -1; }
void LumoStageServices::GotoFrame(LumoCIH*, int32_t) {}
void LumoStageServices::SetPlaying(LumoCIH*, bool) {}
bool LumoStageServices::IsPlaying(LumoCIH*) { return false; }
int32_t LumoStageServices::FindFrameLabel(LumoCIH*, const char*) { return -1; }
void LumoStageServices::CallFrameActions(LumoCIH*, int32_t, LumoCIH*) {}
LumoCIH* LumoStageServices::PlaceClone(LumoCIH*, LumoCIH*, int32_t, const ZuString&, LumoValue*) { return nullptr; }
LumoCIH* LumoStageServices::FindAtDepth(LumoCIH*, int32_t) { return nullptr; }
void LumoStageServices::RemoveInstance(LumoCIH*) {}
void LumoStageServices::RegisterNewInstances() {}
int32_t LumoStageServices::GetPlayerTime() { return 0; }
LumoDragState* LumoStageServices::GetDragState() { return nullptr; }

// A null drag state or clip leaves the present drag as it was. With the centre locked both offsets
// stay 0; otherwise they hold pointer minus clip position, so a pointer at x 120 on a clip at x
// 100 gives an offset of 20.
void LumoBeginDrag(LumoDragState* drag, LumoCIH* clip, bool lockCentre) {
    if (!drag || !clip) return;
    // The new reference is taken before the old target's is released: when the same clip is
    // dragged again, releasing first could drop its last reference.
    clip->AddRef();
    if (drag->pTarget) drag->pTarget->Release();
    drag->pTarget = clip;
    drag->left = drag->top = drag->right = drag->bottom = LumoDragState::kNoBound;
    drag->offsetX = drag->offsetY = 0.0f;
    if (lockCentre) return;
    int32_t x = 0, y = 0;
    LumoGetStageServices().GetPointer(&x, &y);
    drag->offsetX = static_cast<float>(x) - clip->GetCachedProperty(LumoCIH::kCacheX);
    drag->offsetY = static_cast<float>(y) - clip->GetCachedProperty(LumoCIH::kCacheY);
}
// Writes zeros rather than leaving the outputs alone, and either pointer may be null.
void LumoStageServices::GetPointer(int32_t* x, int32_t* y) {
    if (x) *x = 0;
    if (y) *y = 0;
}
void LumoStageServices::SetEventHandlerFlag(LumoCIH*, const ZuString&, bool) {}
void LumoStageServices::LoadMovie(const char*, const char*) {}
int32_t LumoStageServices::GetLevelState(LumoCIH*) { return 1; }

namespace {
LumoStageServices sNullServices;
// Never null: it starts at the null default and LumoSetStageServices puts that back for a null
// argument. LumoGetStageServices and LumoGetLevel dereference it without a test for that reason.
LumoStageServices* spServices = &sNullServices;
}  // namespace

// Only the pointer is kept and nothing here deletes it, so an installed object has to stay alive
// until another one, or null, is set.
void LumoSetStageServices(LumoStageServices* services) { spServices = services ? services : &sNullServices; }
LumoStageServices& LumoGetStageServices() { return *spServices; }

LumoCIH* LumoGetLevel(int32_t level) { return spServices->GetLevel(level); }


LumoAnimationPoolData* gpPool = nullptr;

// The index is not range-checked; it must lie in [0, iMaxIntervalTimers) and the records must
// exist. Freeing an unused record does nothing, which lets ClearIntervalTimers call this for each
// index.
void LumoAnimationPoolData::FreeIntervalTimer(int32_t index) {
    LumoIntervalTimer& timer = aIntervalTimers[index];
    if (!timer.bInUse) return;
    // The function is set aside and released after the record has been emptied, so whatever its
    // release sets off finds the timer already unused. The target is merely forgotten, because the
    // record holds no reference to it.
    LumoValue* function = timer.pCBFunction;
    timer.bInUse = 0;
    timer.pCBFunction = nullptr;
    timer.pTarget = nullptr;
    timer.pParams.Empty();
    timer.pParams.Shutdown();
    if (function) function->Release();
    LUMO_ASSERT_MSG(nIntervalTimers > 0, "gpPool->nIntervalTimers > 0");
    if (nIntervalTimers > 0) --nIntervalTimers;
}

// Without timer records the maximum is 0, so the loop doesn't touch the null array.
void LumoAnimationPoolData::ClearIntervalTimers() {
    for (int32_t i = 0; i < iMaxIntervalTimers; ++i) FreeIntervalTimer(i);
}

bool LumoAnimationPoolData::CreateIntervalTimers(int32_t maxIntervalTimers) {
    if (maxIntervalTimers <= 0) return false;
    LUMO_CHECK(!aIntervalTimers && gLumoFuncs.pfnMemAlloc, false);
    void* memory = gLumoFuncs.pfnMemAlloc(
        static_cast<uint32_t>(static_cast<uint64_t>(maxIntervalTimers) * sizeof(LumoIntervalTimer)));
    LUMO_CHECK_MSG(memory, false, "aIntervalTimers != 0");
    // Host memory is raw, so the records are constructed in place and start with bInUse 0. The
    // destructor has to destroy them one by one for the same reason, before it gives the block
    // back.
    aIntervalTimers = new (memory) LumoIntervalTimer[maxIntervalTimers];
    iMaxIntervalTimers = maxIntervalTimers;
    nIntervalTimers = 0;
    return true;
}

// Being noexcept, a null result makes the new expression yield null without running the
// constructor, so the caller must test the pointer.
void* LumoAnimationPoolData::operator new(size_t size) noexcept {
    return gLumoFuncs.pfnMemAlloc ? gLumoFuncs.pfnMemAlloc(static_cast<uint32_t>(size)) : nullptr;
}

void LumoAnimationPoolData::operator delete(void* p, size_t size) {
    if (p && gLumoFuncs.pfnMemFreeSize) gLumoFuncs.pfnMemFreeSize(p, static_cast<uint32_t>(size));
}

namespace {
// The focus and the drag target go (shutdown, Clear).
void ReleaseHeldInstances(LumoAnimationPoolData* pool) {
    // The member is cleared before the release in both cases, so code reached through the release
    // no longer finds the instance as focus or drag target.
    if (LumoCIH* focus = pool->pFocusButton) {
        pool->pFocusButton = nullptr;
        focus->Release();
    }
    if (LumoValue* target = pool->drag.pTarget) {
        pool->drag.pTarget = nullptr;
        target->Release();
    }
}

// Drops the list's references without running anything (shutdown, Clear).
void ClearNewInstances(LumoAnimationPoolData* pool) {
    // Entries go from the back, and the count and slot are updated before each release. The list
    // is therefore consistent whenever an instance is let go, and it ends up empty.
    while (pool->nNewInsts > 0) {
        LumoCIH* instance = pool->apNewInsts[--pool->nNewInsts];
        pool->apNewInsts[pool->nNewInsts] = nullptr;
        if (instance) instance->Release();
    }
}
}  // namespace

// References are released while the arrays that hold them still exist, then each array is
// returned. The host is told the size of a block when it is freed, so the capacities must still be
// those the Create methods allocated with. The snapshot arrays and the input words are freed
// without releasing anything.
LumoAnimationPoolData::~LumoAnimationPoolData() {
    ReleaseHeldInstances(this);
    ClearIntervalTimers();
    if (aIntervalTimers) {
        for (int32_t i = 0; i < iMaxIntervalTimers; ++i) aIntervalTimers[i].~LumoIntervalTimer();
        if (gLumoFuncs.pfnMemFreeSize)
            gLumoFuncs.pfnMemFreeSize(aIntervalTimers,
                                      static_cast<uint32_t>(iMaxIntervalTimers * sizeof(LumoIntervalTimer)));
    }
    ClearButtonInstances();
    ClearNewInstances(this);
    if (apNewInsts && gLumoFuncs.pfnMemFreeSize)
        gLumoFuncs.pfnMemFreeSize(apNewInsts, static_cast<uint32_t>(m_iMaxNewMovieClips * sizeof(LumoCIH*)));
    if (aButtonInstanceList && gLumoFuncs.pfnMemFreeSize)
        gLumoFuncs.pfnMemFreeSize(aButtonInstanceList,
                                  static_cast<uint32_t>(iMaxButtonInstances * sizeof(LumoButtonInstance)));
    if (apInputSnapshot && gLumoFuncs.pfnMemFreeSize)
        gLumoFuncs.pfnMemFreeSize(apInputSnapshot, static_cast<uint32_t>(nInputSnapshotSize * sizeof(LumoValue*)));
    if (apButtonSnapshot && gLumoFuncs.pfnMemFreeSize)
        gLumoFuncs.pfnMemFreeSize(apButtonSnapshot, static_cast<uint32_t>(nButtonSnapshotSize * sizeof(LumoValue*)));
    if (apListenerSnapshot && gLumoFuncs.pfnMemFreeSize)
        gLumoFuncs.pfnMemFreeSize(apListenerSnapshot,
                                  static_cast<uint32_t>(nListenerSnapshotSize * sizeof(LumoValue*)));
    if (aQueuedInputs && gLumoFuncs.pfnMemFreeSize)
        gLumoFuncs.pfnMemFreeSize(aQueuedInputs, static_cast<uint32_t>(m_iMaxQueuedInputs * sizeof(uint32_t)));
}

// The words stay uninitialised, which is fine because QueueInput looks only at entries below
// nQueuedInputs, and that starts at 0.
bool LumoAnimationPoolData::CreateInputQueue(int32_t maxQueuedInputs) {
    LUMO_CHECK(maxQueuedInputs > 0 && !aQueuedInputs, false);
    LUMO_CHECK(gLumoFuncs.pfnMemAlloc, false);
    aQueuedInputs = static_cast<uint32_t*>(
        gLumoFuncs.pfnMemAlloc(static_cast<uint32_t>(static_cast<uint64_t>(maxQueuedInputs) * sizeof(uint32_t))));
    LUMO_CHECK_MSG(aQueuedInputs, false, "aQueuedInputs != NULL");
    m_iMaxQueuedInputs = maxQueuedInputs;
    nQueuedInputs = 0;
    return true;
}

bool LumoAnimationPoolData::CreateButtonInstanceList(int32_t maxButtonInstances) {
    if (maxButtonInstances <= 0) return false;
    LUMO_CHECK(!aButtonInstanceList && gLumoFuncs.pfnMemAlloc, false);
    void* memory = gLumoFuncs.pfnMemAlloc(
        static_cast<uint32_t>(static_cast<uint64_t>(maxButtonInstances) * sizeof(LumoButtonInstance)));
    LUMO_CHECK_MSG(memory, false, "aButtonInstanceList != NULL");
    aButtonInstanceList = new (memory) LumoButtonInstance[maxButtonInstances];
    iMaxButtonInstances = maxButtonInstances;
    nButtonInstances = 0;
    return true;
}

// Duplicates are not looked for: a button added twice has two entries and two references, which
// RemoveButtonInstance takes back one for one.
void LumoAnimationPoolData::AddButtonInstance(LumoCIH* button, const LumoMatrix2D& matrix) {
    if (!aButtonInstanceList || !button) return;
    if (nButtonInstances >= iMaxButtonInstances) {
        if (!bButtonListFullReported) {
            bButtonListFullReported = true;
            LUMO_REPORT("nButtonInstances < iMaxButtonInstances");
        }
        return;
    }
    button->AddRef();
    aButtonInstanceList[nButtonInstances++] = LumoButtonInstance{button, matrix};
}

void LumoAnimationPoolData::RemoveButtonInstance(LumoCIH* button) {
    for (int32_t i = 0; i < nButtonInstances;) {
        if (aButtonInstanceList[i].pCIH != button) {
            ++i;
            continue;
        }
        // The later entries move down one place, which keeps their order. The index is not
        // advanced afterwards, because the next entry to test now sits at i; advancing would miss
        // a duplicate right behind this one.
        for (int32_t j = i + 1; j < nButtonInstances; ++j) aButtonInstanceList[j - 1] = aButtonInstanceList[j];
        aButtonInstanceList[--nButtonInstances] = LumoButtonInstance{};
        button->Release();
    }
}

void LumoAnimationPoolData::ClearButtonInstances() {
    while (nButtonInstances > 0) {
        // The entry is a reference into the array, so the button is copied out before the slot is
        // reset; otherwise there would be nothing left to release.
        LumoButtonInstance& entry = aButtonInstanceList[--nButtonInstances];
        LumoCIH* button = entry.pCIH;
        entry = LumoButtonInstance{};
        if (button) button->Release();
    }
}

bool LumoAnimationPoolData::CreateNewInstanceList(int32_t maxNewInstances) {
    if (maxNewInstances <= 0) return false;
    LUMO_CHECK(!apNewInsts && gLumoFuncs.pfnMemAlloc, false);
    void* memory =
        gLumoFuncs.pfnMemAlloc(static_cast<uint32_t>(static_cast<uint64_t>(maxNewInstances) * sizeof(LumoCIH*)));
    LUMO_CHECK_MSG(memory, false, "apNewInsts != NULL");
    // The trailing parentheses set the pointers to null, so unused slots start out null as the
    // removal code leaves them.
    apNewInsts = new (memory) LumoCIH*[maxNewInstances]();
    m_iMaxNewMovieClips = maxNewInstances;
    nNewInsts = 0;
    return true;
}

// A null instance, or a pool without a list, is ignored. Outside a drain a full list is run and
// emptied first, then the instance is entered, so it waits for the following drain.
void LumoAnimationPoolData::AddNewInstance(LumoCIH* instance) {
    if (!apNewInsts || !instance) return;
    if (nNewInsts >= m_iMaxNewMovieClips) {
        if (!bNewInstsFullReported) {
            bNewInstsFullReported = true;
            LUMO_REPORT("nNewInsts < GetMaxNewMovieClips()");
        }
        if (!bProcessingNewInsts) {
            ProcessNewInstances();
        } else {
            // A first frame being run filled the list: the entries already
            // run (the current one included, which the walk holds) make room.
            const int32_t done = nNewInstWalk + 1;
            // Example with a capacity of 8 and the walk at index 2: done is 3, entries 0 to 2 are
            // released, entries 3 to 7 move to 0 to 4, and slots 5 to 7 become null. The count
            // drops to 5, the walk to -1, and the new instance goes in at index 5. If room was
            // already made during this same entry, the walk is at -1, done is 0 and nothing moves.
            for (int32_t i = 0; i < done; ++i)
                if (apNewInsts[i]) apNewInsts[i]->Release();
            for (int32_t i = done; i < nNewInsts; ++i) apNewInsts[i - done] = apNewInsts[i];
            for (int32_t i = nNewInsts - done; i < nNewInsts; ++i) apNewInsts[i] = nullptr;
            nNewInsts -= done;
            nNewInstWalk -= done;  // -1: the walk goes on at index 0
            // Every entry still waits: this one is left to its parent's
            // next advance, which runs its first frame as well.
            if (nNewInsts >= m_iMaxNewMovieClips) return;
        }
    }
    instance->AddRef();
    apNewInsts[nNewInsts++] = instance;
}

void LumoAnimationPoolData::RemoveNewInstance(LumoCIH* instance) {
    // The entries keep their order, so a walk in progress skips none.
    for (int32_t i = 0; i < nNewInsts;) {
        if (apNewInsts[i] != instance) {
            ++i;
            continue;
        }
        for (int32_t j = i + 1; j < nNewInsts; ++j) apNewInsts[j - 1] = apNewInsts[j];
        apNewInsts[--nNewInsts] = nullptr;
        // Removing an entry at or before the walk shifts the ones still to run down by one, so the
        // walk steps back with them. With the walk at 2 and entry 2 removed, it becomes 1 and the
        // loop's increment lands on 2, the former entry 3. Outside a drain the walk is -1, so this
        // never applies.
        if (i <= nNewInstWalk) --nNewInstWalk;
        instance->Release();
    }
}

void LumoAnimationPoolData::ProcessNewInstances() {
    // A call from inside a first frame leaves the entries to the walk that runs.
    if (bProcessingNewInsts || !apNewInsts) return;
    // While this is set, AddNewInstance makes room in the list instead of starting a second walk,
    // and nested calls return at once.
    bProcessingNewInsts = true;
    // Showing a first frame may place more sprites, which append behind the
    // walk and are handled in the same pass.
    for (nNewInstWalk = 0; nNewInstWalk < nNewInsts; ++nNewInstWalk) {
        // The list and its count are read afresh on each turn, since a first frame can append,
        // remove or shift entries through AddNewInstance and RemoveNewInstance.
        LumoCIH* instance = apNewInsts[nNewInstWalk];
        if (!instance || instance->isUndefined()) continue;
        instance->AddRef();  // held while its first frame runs: scripts may remove it
        if (instance->getVtblIndex() == LumoVFT_CharButtonInst) {
            auto* button = static_cast<LumoButtonInst*>(LumoGetCharacterInst(instance));
            // State 0 means no state has been shown yet; a button that has already moved on keeps
            // its state. The sprite test below does the same with frame -1, so neither is started
            // twice.
            if (button && button->nState == 0) instance->SetButtonState(1);
        } else if (instance->getVtblIndex() == LumoVFT_CharSpriteInst) {
            auto* sprite = static_cast<LumoSpriteInstBase*>(LumoGetCharacterInst(instance));
            if (sprite && sprite->nFrame == -1) LumoRunFirstFrame(instance);
        }
        instance->Release();
    }
    // Back to the value that means no walk, so a later RemoveNewInstance compares against -1 and
    // leaves it alone.
    nNewInstWalk = -1;
    bProcessingNewInsts = false;
    ClearNewInstances(this);
}

void LumoAnimationPoolData::CreateSets(int32_t buttonSetSize, int32_t inputSetSize, int32_t listenerSetSize) {
    // The sets take 16-bit capacities, so sizes are clamped rather than cut off: 70000 becomes
    // 65535 and -1 becomes 0. A plain cast would turn 70000 into 4464.
    auto capacity = [](int32_t size) { return static_cast<uint16_t>(size < 0 ? 0 : size > 0xFFFF ? 0xFFFF : size); };
    buttonSet.Init(capacity(buttonSetSize));
    inputSet.Init(capacity(inputSetSize));
    listenerSet.Init(capacity(listenerSetSize));
    // Each snapshot gets the clamped capacity of its set, so a full set fits in it. An array that
    // already exists is kept, and for a size of 0 or no memory the pointer stays null with a count
    // of 0.
    auto snapshot = [](uint16_t size, LumoValue*** array, int32_t* count) {
        if (size == 0 || *array || !gLumoFuncs.pfnMemAlloc) return;
        void* memory = gLumoFuncs.pfnMemAlloc(static_cast<uint32_t>(size * sizeof(LumoValue*)));
        if (!memory) return;
        *array = new (memory) LumoValue*[size]();
        *count = size;
    };
    snapshot(capacity(inputSetSize), &apInputSnapshot, &nInputSnapshotSize);
    snapshot(capacity(buttonSetSize), &apButtonSnapshot, &nButtonSnapshotSize);
    snapshot(capacity(listenerSetSize), &apListenerSnapshot, &nListenerSnapshotSize);
}

namespace {
void AddToSet(_LumoSet* set, LumoCIH* instance, bool* fullReported, const char* message) {
    // Membership is tested before capacity, so adding an instance again to a full set is neither
    // an error nor a report.
    if (!instance || set->Contains(instance)) return;
    if (set->GetNumElements() >= set->GetMaxElements()) {
        if (!*fullReported) {
            *fullReported = true;
            LUMO_REPORT(message);
        }
        return;
    }
    set->Insert(instance);
}
}  // namespace

void LumoAnimationPoolData::AddToButtonSet(LumoCIH* button) {
    AddToSet(&buttonSet, button, &bButtonSetFullReported, "buttonSet.mnElements < buttonSet.mnMaxElements");
}

void LumoAnimationPoolData::AddToInputSet(LumoCIH* instance) {
    AddToSet(&inputSet, instance, &bInputSetFullReported, "inputSet.mnElements < inputSet.mnMaxElements");
}

// The caller's pointer is used right to the end, though the pool's own references go along the
// way. The two list removals merely compare it, and release it only for an entry that still holds
// a reference.
void LumoAnimationPoolData::ForgetInstance(LumoCIH* instance) {
    if (!instance) return;
    buttonSet.Remove(instance);
    inputSet.Remove(instance);
    listenerSet.Remove(instance);
    // The mask is a plain pointer set without a reference, so it is just cleared, while the focus
    // below also gives one back.
    if (pInputMask == instance) pInputMask = nullptr;
    if (pFocusButton == instance) {
        pFocusButton = nullptr;
        instance->Release();
    }
    RemoveButtonInstance(instance);
    RemoveNewInstance(instance);
}

void LumoAnimationPoolData::QueueInput(uint32_t word) {
    // Without a queue both numbers are 0, so this test also keeps the null array from being
    // touched.
    if (nQueuedInputs >= m_iMaxQueuedInputs) return;
    // Only the last word counts as a repeat: A, A, B, A is queued as A, B, A. A dropped word is
    // not recorded either.
    if (nQueuedInputs > 0 && aQueuedInputs[nQueuedInputs - 1] == word) return;
    aQueuedInputs[nQueuedInputs++] = word;
    LumoRecordSavedInput(word);
}

// Bit 0 is set, the controller takes bits 2 to 9, the state bits 10 to 16, and the key the bits
// from 17 up. Key 14 with state 1 on controller 0 gives 1835008 + 1024 + 1 = 1836033.
void LumoAnimationPoolData::QueueDigitalInput(uint32_t key, uint32_t state, uint32_t controller) {
    QueueInput((key << 17) | ((state & 127) << 10) | ((controller & 255) << 2) | 1);
}

void LumoAnimationPoolData::QueueAnalogInput(float value1, float value2, uint32_t controller, uint32_t key) {
    Stick* stick = key == LumoInputType_LeftAnalogStick    ? &leftStick
                   : key == LumoInputType_RightAnalogStick ? &rightStick
                                                           : nullptr;
    // The queued word has no room for the stick values, so they are kept here, before queueing and
    // whether or not the word is accepted. Repeated moves of one stick can thus collapse into a
    // single word while the newest values remain. For other keys the values are dropped and just
    // the word is queued.
    if (stick) *stick = Stick{value1, value2, static_cast<uint8_t>(controller)};
    QueueInput((key << 17) | (controller << 2) | 1);
}

// Empties the contents but keeps the timer, button, new-instance and input arrays with their
// capacities, so those can be filled again without another Create call. The snapshot arrays stay
// as well.
void LumoAnimationPoolData::Clear() {
    ClearIntervalTimers();
    ClearInputQueue();
    actionPool.Reset();
    ClearButtonInstances();
    ClearNewInstances(this);
    buttonSet.Shutdown();
    inputSet.Shutdown();
    listenerSet.Shutdown();
    pInputMask = nullptr;
    ReleaseHeldInstances(this);
}

void LumoAnimationPoolData::VisitReferences() {
    if (pFocusButton) LumoVisitReference(nullptr, pFocusButton, "LumoAnimationPoolData::pFocusButton");
    if (pInputMask) LumoVisitReference(nullptr, pInputMask, "LumoAnimationPoolData::pInputMask");
    if (drag.pTarget) LumoVisitReference(nullptr, drag.pTarget, "LumoAnimationPoolData::dragTarget");
    // Records in use can lie anywhere, so the whole array is scanned rather than the first
    // nIntervalTimers. A timer's target is not reported, since the record holds no reference to
    // it.
    for (int32_t t = 0; t < iMaxIntervalTimers; ++t) {
        const LumoIntervalTimer& timer = aIntervalTimers[t];
        if (!timer.bInUse) continue;
        if (timer.pCBFunction)
            LumoVisitReference(nullptr, timer.pCBFunction, "LumoAnimationPoolData::aIntervalTimers[i].pCBFunction");
        for (int32_t i = 0; i < timer.pParams.size(); ++i)
            LumoVisitReference(nullptr, timer.pParams.Peek(i), "LumoAnimationPoolData::aIntervalTimers[i].pParams");
    }
    for (int32_t i = 0; i < nButtonInstances; ++i)
        LumoVisitReference(nullptr, aButtonInstanceList[i].pCIH, "LumoAnimationPoolData::aButtonInstanceList[i].pCIH");
    for (int32_t i = 0; i < nNewInsts; ++i)
        LumoVisitReference(nullptr, apNewInsts[i], "LumoAnimationPoolData::apNewInsts");
    const struct {
        const _LumoSet* set;
        const char* name;
    } sets[] = {{&buttonSet, "LumoAnimationPoolData::buttonSet.aElements"},
                {&listenerSet, "LumoAnimationPoolData::listenerSet.aElements"},
                {&inputSet, "LumoAnimationPoolData::inputSet.aElements"}};
    // Set members are not assumed to be packed at the front: each slot up to the capacity is
    // looked at and the null ones are skipped.
    for (const auto& s : sets)
        for (uint16_t i = 0; i < s.set->GetMaxElements(); ++i)
            if (LumoValue* member = s.set->GetSlot(i)) LumoVisitReference(nullptr, member, s.name);
    rootList.VisitReferences();
    actionPool.VisitReferences();
}

