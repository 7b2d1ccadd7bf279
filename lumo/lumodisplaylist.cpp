// Display lists: linking by depth, removal and clearing.
#include "lumo/lumodisplaylist.h"

#include <new>

#include "lumo/lumo_stage.h"
#include "lumo/lumogc.h"
#include "lumo/lumoloader.h"
#include "lumo/lumomemstats.h"
#include "lumo/lumomovie.h"
#include "lumo/lumonativehash.h"
#include "lumo/lumoplayer.h"
#include "lumo/lumoplayerstage.h"
#include "lumo/lumostacks.h"
#include "lumo/lumovaluepools.h"

namespace {

// A walk deeper than its stack is reported once, not once a frame.
struct DisplayListReports {
    bool bWalkDepth = false;
};
DisplayListReports g_reports;

void ReportOnce(bool* reported, const char* message) {
    // The caller owns the flag, so each report needs its own; setting it before the report keeps
    // later calls silent.
    if (*reported) return;
    *reported = true;
    LUMO_REPORT(message);
}

// Instance data and list states: general memory, counted by class size.
void* CountedAlloc(size_t size) {
    void* p = LumoAllocSized(static_cast<uint32_t>(size));
    // A failed allocation is not counted, which keeps the counts in step with CountedFree, where a
    // null pointer is not counted either.
    if (p) LumoMemStats::CountAlloc(static_cast<uint32_t>(size));
    return p;
}

void CountedFree(void* p, size_t size) {
    if (!p) return;
    LumoMemStats::CountFree(static_cast<uint32_t>(size));
    LumoFreeSized(p);
}

// The instance data goes: children, members, then the data itself; the
// handle stops being a collector root.
void UnloadItem(LumoCIH* item) {
    while (item->getGCRoot() > 0) item->RemoveGCRoot();
    // Children go first, while the data that holds their list still exists. ReleaseMembers then
    // drops the member values, and the destructor frees the table itself. A handle without
    // instance data only loses its roots.
    if (LumoCharacterInst* data = LumoGetCharacterInst(item)) {
        data->ReleaseChildren();
        data->ReleaseMembers();
        delete data;
        item->mpInstanceData = nullptr;
    }
}

// The item must not be null; LumoGetDisplayList is the entry that accepts null. A sprite or button
// whose instance data is gone gives null, like a kind without a list.
LumoDisplayList* ChildList(LumoCIH* item) {
    if (LumoSpriteInstBase* sprite = LumoGetSpriteData(item)) return &sprite->displayList;
    if (item->getVtblIndex() != LumoVFT_CharButtonInst) return nullptr;
    auto* button = static_cast<LumoButtonInst*>(LumoGetCharacterInst(item));
    return button ? &button->displayList : nullptr;
}

// Visits the items from `first` on and everything they show beneath them,
// depth first in list order, with an explicit stack: nesting comes from the
// movie's data. A subtree deeper than the stack is left out, reported once.
// The visit returns false to stop the walk; it must not change any list.
constexpr int32_t kMaxWalkNesting = 2 * kMaxAdvanceNesting;
// For a list A, B where A shows a1, the visits run A, a1, B: B is stored in `resume` while a1's
// list is walked and taken back when that list ends. A null `first` visits nothing.
template <typename Visit>
void WalkItems(LumoCIH* first, Visit visit) {
    LumoCIH* resume[kMaxWalkNesting];
    int32_t depth = 0;
    LumoCIH* at = first;
    for (;;) {
        if (!at) {
            if (depth == 0) return;
            // The stored sibling may be null when the parent was last in its list; the loop then
            // climbs one more level.
            at = resume[--depth];
            continue;
        }
        // False ends the whole walk, not just the current subtree.
        if (!visit(at)) return;
        LumoDisplayList* child = ChildList(at);
        LumoCIH* below = child ? child->First() : nullptr;
        // With kMaxAdvanceNesting at 64 the stack holds 128 entries, so the starting list and 128
        // nested levels are visited. Past that the item itself is still visited and the walk goes
        // on with its sibling.
        if (below && depth < kMaxWalkNesting) {
            resume[depth++] = at->mpNextSibling;
            at = below;
            continue;
        }
        if (below) ReportOnce(&g_reports.bWalkDepth, "nLevel < kMaxWalkNesting");
        at = at->mpNextSibling;
    }
}

// Sprites and morphs fall to the default: a sprite has content through what it shows, while a
// button counts even when its list is empty.
bool OwnContent(const LumoCIH* item) {
    switch (item->getVtblIndex()) {
    case LumoVFT_CharShapeInst:
    case LumoVFT_CharTextInst:
    case LumoVFT_CharStaticTextInst:
    case LumoVFT_CharButtonInst: return true;
    default: return false;
    }
}

// The counter of a kind in the seven-counter record; -1 for kinds not counted.
int32_t CounterOf(uint32_t kind) {
    switch (kind) {
    case LumoVFT_CharAnimationInst: return 0;
    case LumoVFT_CharSpriteInst: return 1;
    case LumoVFT_CharButtonInst: return 2;
    case LumoVFT_CharStaticTextInst: return 3;
    case LumoVFT_CharTextInst: return 4;
    case LumoVFT_CharMorphInst: return 5;
    case LumoVFT_CharShapeInst: return 6;
    default: return -1;
    }
}

// The depth of the instance's ancestor at a level counted from the root
// (level 0); -1 when the instance is not that deep.
int32_t DepthAtLevel(const LumoCIH* instance, int32_t levels, int32_t level) {
    if (level >= levels) return -1;
    // An instance with 4 levels, asked for level 1, climbs 4 - 1 - 1 = 2 parents; asked for level
    // 3 it gives its own depth.
    for (int32_t up = levels - 1 - level; up > 0; --up) instance = instance->mpParent;
    return instance->GetDepth();
}

int32_t LevelsOf(const LumoCIH* instance) {
    int32_t levels = 0;
    // The instance itself counts, so a root gives 1 and null gives 0.
    for (; instance; instance = instance->mpParent) ++levels;
    return levels;
}

}  // namespace

LumoCharacterInst::~LumoCharacterInst() { LumoFreeMemberTable(pMembers); }

LumoSpriteInstBase::~LumoSpriteInstBase() {
    // This body runs before the child list's own destructor and before the base destructor frees
    // the member table.
    if (bOwnsCharacter) LumoReleaseRunTimeCharacter(pCharacter);
}

void LumoCharacterInst::ReleaseMembers() {
    if (pMembers) pMembers->ReleaseValues();
    // Set even when there was no member table.
    bReleased = 1;
}

// Being noexcept, a null result makes the new expression yield null without running a constructor,
// so callers must test what they get.
void* LumoCharacterInst::operator new(size_t size) noexcept { return CountedAlloc(size); }
// The virtual destructor makes `size` that of the most derived class, matching the size counted at
// allocation.
void LumoCharacterInst::operator delete(void* p, size_t size) { CountedFree(p, size); }
void* LumoDisplayListState::operator new(size_t size) noexcept { return CountedAlloc(size); }
void LumoDisplayListState::operator delete(void* p, size_t size) { CountedFree(p, size); }

LumoDisplayList* LumoGetDisplayList(LumoCIH* item) { return item ? ChildList(item) : nullptr; }

LumoDisplayList::LumoDisplayList() { Create(); }

bool LumoDisplayList::Create() {
    if (pState) return true;
    auto* state = new LumoDisplayListState;
    LUMO_CHECK_MSG(state, false, "pState");
    // The head is never drawn: undefined, a collector root, depth -1.
    state->pHead = new LumoCIH(LumoVFT_DisplayListHead, ZuString(), nullptr);
    // pState is assigned last, so a failure here leaves the list without a state and Create can be
    // called again.
    if (!state->pHead) {
        delete state;
        LUMO_CHECK_MSG(false, false, "pHead");
    }
    state->pHead->setIsDefined(false);
    state->pHead->AddGCRoot();
    // Destroy undoes both this reference and the collector root above it.
    state->pHead->AddRef();
    // Item depths start at 0, so -1 keeps the head below any depth FindItem accepts.
    state->pHead->SetDepth(-1);
    pState = state;
    return true;
}

LumoDisplayList::~LumoDisplayList() {
    // A list already destroyed through ReleaseChildren has no state left and is skipped.
    if (pState) Destroy();
}

LumoCIH* LumoDisplayList::FindItem(int32_t nDepth, const ZuString* name, LumoCIH** ppPrev) const {
    LUMO_CHECK_MSG(ppPrev, nullptr, "ppPrev");
    *ppPrev = nullptr;
    LUMO_CHECK_MSG(pState, nullptr, "pState");
    LUMO_CHECK_MSG(nDepth >= 0, nullptr, "nDepth >= 0");
    LumoCIH* prev = pState->pHead;
    if (name) {
        // A removed instance of that name comes back with the same identity.
        for (LumoCIH* at = First(); at; prev = at, at = at->mpNextSibling)
            if (at->isUndefined() && at->mName == *name) {
                *ppPrev = prev;
                // The match is by name alone: the item's depth may differ from nDepth.
                return at;
            }
        // The failed name search left `prev` at the end of the list; the depth search must start
        // from the head again.
        prev = pState->pHead;
    }
    LumoCIH* at = First();
    // With items at depths 1, 5 and 9, depth 5 returns the second item with `prev` at depth 1;
    // depth 7 returns null with `prev` at depth 5, where a new item belongs. Among items of equal
    // depth the first one is found.
    while (at && at->GetDepth() < nDepth) {
        prev = at;
        at = at->mpNextSibling;
    }
    *ppPrev = prev;
    return at && at->GetDepth() == nDepth ? at : nullptr;
}

// The caller picks `prev` so that depths stay ascending; the order is not checked here.
LumoCIH* LumoDisplayList::InsertAfter(LumoCIH* prev, LumoCIH* item) {
    LUMO_CHECK(prev && item, nullptr);
    // The child list of these kinds lives in their instance data, so the data must be attached
    // before linking.
    if (item->isSpriteInstBase(true) || item->getVtblIndex() == LumoVFT_CharButtonInst)
        LUMO_CHECK_MSG(item->mpInstanceData != nullptr, nullptr, "pNewItem->pData != NULL");
    item->mpNextSibling = prev->mpNextSibling;
    item->mpPrevSibling = prev;
    // This is the list's own reference. Unlink leaves it in place, so whoever unlinks must see
    // that it is dropped.
    item->AddRef();
    if (item->mpNextSibling) item->mpNextSibling->mpPrevSibling = item;
    prev->mpNextSibling = item;
    return item;
}

LumoCIH* LumoDisplayList::InsertAtDepth(int32_t nDepth, LumoCIH* item) {
    LumoCIH* prev = nullptr;
    LumoCIH* pItemAtDepth = FindItem(nDepth, nullptr, &prev);
    // FindItem leaves `prev` null when the list has no state or the depth is negative.
    LUMO_CHECK_MSG(prev, nullptr, "pState");
    LUMO_ASSERT_MSG(pItemAtDepth == nullptr || pItemAtDepth->isUndefined(),
                    "pItemAtDepth == NULL || pItemAtDepth->isUndefined()");
    // An undefined item may share this depth. The new one is linked in front of it, so later depth
    // searches find the new one first.
    item->SetDepth(nDepth);
    return InsertAfter(prev, item);
}

LumoCIH* LumoDisplayList::AddNew(int32_t nDepth, uint32_t kind, LumoCharacterInst* data, LumoCIH* parent) {
    LUMO_CHECK_MSG(parent, nullptr, "pParent");
    LUMO_CHECK_MSG(pState, nullptr, "pState");
    auto* item = new LumoCIH(kind, ZuString(), parent);
    LUMO_CHECK_MSG(item, nullptr, "pCurCIH");
    item->mpInstanceData = data;
    item->AddGCRoot();
    if (!InsertAtDepth(nDepth, item)) {
        // The data is detached before the handle goes, so it stays with the caller on failure.
        // Destroy is used rather than Release because no reference was taken yet.
        item->mpInstanceData = nullptr;
        item->RemoveGCRoot();
        item->Destroy();
        return nullptr;
    }
    return item;  // made without references: the list's is its one
}

LumoCIH* LumoDisplayList::Unlink(LumoCIH* item) {
    LUMO_CHECK_MSG(item != nullptr, nullptr, "pItem != NULL");
    // An item already unlinked has no previous sibling and is refused here, as is one whose
    // neighbour no longer points back to it.
    LUMO_CHECK_MSG(item->mpPrevSibling && item->mpPrevSibling->mpNextSibling == item, nullptr,
                   "pItem->pPrev->pNext == pItem");
    LUMO_CHECK_MSG(!item->mpNextSibling || item->mpNextSibling->mpPrevSibling == item, nullptr,
                   "pItem->pNext->pPrev == pItem");
    item->mpPrevSibling->mpNextSibling = item->mpNextSibling;
    if (item->mpNextSibling) item->mpNextSibling->mpPrevSibling = item->mpPrevSibling;
    // ClearAll reads a null previous link as the sign that the removal worked.
    item->mpPrevSibling = item->mpNextSibling = nullptr;
    return item;
}

void LumoDisplayList::RemoveItem(LumoCIH* item) {
    // Undefined items stay linked, so a loop that empties the list has to unlink them itself.
    if (!item || item->isUndefined()) return;
    if (item->mpParent && !item->mName.IsEmpty()) {
        LumoNativeHash* members = item->mpParent->GetPropertyTable();
        // The name may by now refer to another value, for example a newer instance; the member is
        // cleared only while it still holds this item.
        if (members && members->Lookup(&item->mName) == item) members->Set(&item->mName, nullptr);
    }
    if (!Unlink(item)) return;
    // Leaving the stage drops the list's reference, so a caller that needs the item afterwards
    // must hold one of its own, as ClearAll does.
    item->RemoveFromStage();
}

void LumoDisplayList::RemoveAtDepth(int32_t nDepth) {
    LumoCIH* prev = nullptr;
    // An empty depth gives null, which RemoveItem ignores.
    RemoveItem(FindItem(nDepth, nullptr, &prev));
}

void LumoDisplayList::RemoveInstance(LumoCIH* item) {
    if (item && item->GetDepth() >= 0) RemoveAtDepth(item->GetDepth());
}

void LumoDisplayList::ClearAll(bool forget) {
    if (!pState) return;
    // Always the first item: a removal may run scripts that change the
    // rest of the list, so no successor is trusted across one.
    while (LumoCIH* item = First()) {
        // Keeps the item alive through its removal, so that its links can be checked and its data
        // unloaded afterwards.
        item->AddRef();
        if (item->isUndefined()) {
            // RemoveItem would ignore an undefined item and the loop would meet it again without
            // end.
            Unlink(item);
            item->Release();  // the list's reference
        } else {
            RemoveItem(item);
            if (item->mpPrevSibling || pState->pHead->mpNextSibling == item) {
                item->Release();
                break;  // could not be unlinked: reported, stop rather than spin
            }
        }
        // Must come before the last Release below, as the handle may not outlive it.
        if (forget) UnloadItem(item);
        // Values the removal left unreferenced go now, unless a script is
        // between statements.
        if (gpReleaseAtEndVector && gpReleaseAtEndVector->GetNumValues() > 0 &&
            gLumoActionInterpreter.stack.GetSize() == 0)
            gpReleaseAtEndVector->ReleaseAll();
        item->Release();
    }
}

void LumoDisplayList::VisitReferences() {
    if (!pState) return;
    for (LumoCIH* item = pState->pHead; item; item = item->mpNextSibling)
        LumoVisitReference(nullptr, item, "LumoDisplayListState::DisplayListItem");
}

bool LumoDisplayList::AnyItemHasContent() {
    if (!pState) return false;
    for (LumoCIH* item = pState->pHead; item; item = item->mpNextSibling)
        if (item->HasContent()) return true;
    return false;
}

void LumoDisplayList::CountItems(uint32_t* pMCInfo) {
    LUMO_CHECK_MSG(pMCInfo, , "pMCInfo");
    if (!pState) return;
    // The counts are added to what the seven counters already hold; the caller clears them first
    // if it wants a fresh total.
    for (LumoCIH* item = pState->pHead; item; item = item->mpNextSibling) item->CountInstances(pMCInfo);
}

bool LumoCIH::HasContent() {
    if (isUndefined()) return false;
    if (OwnContent(this)) return true;
    LumoDisplayList* list = ChildList(this);
    bool found = false;
    WalkItems(list ? list->First() : nullptr, [&](LumoCIH* item) {
        found = !item->isUndefined() && OwnContent(item);
        // Stops at the first item with content.
        return !found;
    });
    return found;
}

void LumoCIH::CountInstances(uint32_t* pMCInfo) {
    LUMO_CHECK_MSG(pMCInfo, , "pMCInfo");
    auto count = [pMCInfo](LumoCIH* item) {
        // An undefined item is not counted, but the walk still goes on to the items beneath it.
        if (const int32_t counter = CounterOf(item->getVtblIndex()); counter >= 0 && !item->isUndefined())
            ++pMCInfo[counter];
        return true;
    };
    // The walk starts with the children, so the instance itself is counted here.
    count(this);
    LumoDisplayList* list = ChildList(this);
    WalkItems(list ? list->First() : nullptr, count);
}

bool LumoCIH::IsAncestor(const LumoCIH* ancestor) const {
    // Starts at the parent: an instance is not its own ancestor.
    for (const LumoCIH* at = mpParent; at; at = at->mpParent)
        if (at == ancestor) return true;
    return false;
}

// One hidden instance on the way to the root hides everything below it. An instance without a
// property cache counts as shown.
bool LumoCIH::IsVisibleInTree() const {
    for (const LumoCIH* at = this; at; at = at->mpParent)
        if (at->mpPropertyCache && at->mpPropertyCache[kCacheVisible] < 0.5f) return false;
    return true;
}

bool LumoCIH::CompareDepthOrder(const LumoCIH* other) const {
    LUMO_CHECK(other, false);
    const int32_t mine = LevelsOf(this), theirs = LevelsOf(other);
    const int32_t levels = mine > theirs ? mine : theirs;
    for (int32_t level = 0; level < levels; ++level) {
        const int32_t a = DepthAtLevel(this, mine, level), b = DepthAtLevel(other, theirs, level);
        // The first differing level from the root decides. Depths 0, 3, 9 against 0, 4 give false
        // at level 1, whatever the 9. Depths 0, 5, 2 against 0, 5 give true, since the missing
        // level reads as -1: a child is above its ancestor. Equal paths give false both ways.
        if (a != b) return a > b;
    }
    return false;
}

void LumoDisplayList::Destroy() {
    LUMO_CHECK_MSG(pState, , "pState");
    // Items must go while the head still exists, since unlinking writes to the previous sibling,
    // which for the first item is the head.
    ClearAll(false);
    LumoCIH* head = pState->pHead;
    LUMO_ASSERT_MSG(head->isUndefined(), "pHead->isUndefined()");
    head->RemoveGCRoot();
    head->Release();
    delete pState;
    pState = nullptr;
}

void LumoDisplayList::ResetReports() {
    ResetRenderReports();
    ResetAdvanceReports();
}
