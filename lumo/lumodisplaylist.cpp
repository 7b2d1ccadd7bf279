// Display lists: linking by depth, removal and clearing.
#include "lumo/lumodisplaylist.h"

#include <new>

#include "lumo/lumo_stage.h"
#include "lumo/lumoloader.h"
#include "lumo/lumomemstats.h"
#include "lumo/lumomovie.h"
#include "lumo/lumonativehash.h"
#include "lumo/lumoplayer.h"

namespace {

bool IsListKind(uint32_t kind) { return kind >= LumoVFT_CharShapeInst && kind <= LumoVFT_CharMorphInst; }

// Instance data and list states: general memory, counted by class size.
void* CountedAlloc(size_t size) {
    void* p = LumoAllocSized(static_cast<uint32_t>(size));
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
    if (LumoCharacterInst* data = LumoGetCharacterInst(item)) {
        data->ReleaseChildren();
        data->ReleaseMembers();
        delete data;
        item->mpInstanceData = nullptr;
    }
}

}  // namespace

LumoCharacterInst::~LumoCharacterInst() { LumoFreeMemberTable(pMembers); }

void LumoCharacterInst::ReleaseMembers() {
    if (pMembers) pMembers->ReleaseValues();
    bReleased = 1;
}

void* LumoCharacterInst::operator new(size_t size) noexcept { return CountedAlloc(size); }
void LumoCharacterInst::operator delete(void* p, size_t size) { CountedFree(p, size); }
void* LumoDisplayListState::operator new(size_t size) noexcept { return CountedAlloc(size); }
void LumoDisplayListState::operator delete(void* p, size_t size) { CountedFree(p, size); }

LumoCharacterInst* LumoGetCharacterInst(LumoCIH* item) {
    if (!item || !IsListKind(item->getVtblIndex())) return nullptr;
    return static_cast<LumoCharacterInst*>(item->mpInstanceData);
}

LumoDisplayList::LumoDisplayList() {
    auto* state = new LumoDisplayListState;
    LUMO_CHECK_MSG(state, "pState", );
    // The head is never drawn: undefined, a collector root, depth -1.
    state->pHead = new LumoCIH(LumoVFT_DisplayListHead, ZuString(), nullptr);
    if (!state->pHead) {
        delete state;
        LUMO_CHECK_MSG(false, "pHead", );
    }
    state->pHead->setIsDefined(false);
    state->pHead->AddGCRoot();
    state->pHead->AddRef();
    state->pHead->SetDepth(-1);
    pState = state;
}

LumoDisplayList::~LumoDisplayList() {
    if (pState) Destroy();
}

LumoCIH* LumoDisplayList::First() const { return pState ? pState->pHead->mpNextSibling : nullptr; }

LumoCIH* LumoDisplayList::FindItem(int32_t nDepth, const ZuString* name, LumoCIH** ppPrev) const {
    LUMO_CHECK_MSG(ppPrev, "ppPrev", nullptr);
    *ppPrev = nullptr;
    LUMO_CHECK_MSG(pState, "pState", nullptr);
    LUMO_CHECK_MSG(nDepth >= 0, "nDepth >= 0", nullptr);
    LumoCIH* prev = pState->pHead;
    if (name) {
        // A removed instance of that name comes back with the same identity.
        for (LumoCIH* at = First(); at; prev = at, at = at->mpNextSibling)
            if (at->isUndefined() && at->mName == *name) {
                *ppPrev = prev;
                return at;
            }
        prev = pState->pHead;
    }
    LumoCIH* at = First();
    while (at && at->GetDepth() < nDepth) {
        prev = at;
        at = at->mpNextSibling;
    }
    *ppPrev = prev;
    return at && at->GetDepth() == nDepth ? at : nullptr;
}

LumoCIH* LumoDisplayList::InsertAfter(LumoCIH* prev, LumoCIH* item) {
    LUMO_CHECK(prev && item, nullptr);
    if (item->isSpriteInstBase(true) || item->getVtblIndex() == LumoVFT_CharButtonInst)
        LUMO_CHECK_MSG(item->mpInstanceData != nullptr, "pNewItem->pData != NULL", nullptr);
    item->mpNextSibling = prev->mpNextSibling;
    item->mpPrevSibling = prev;
    item->AddRef();
    if (item->mpNextSibling) item->mpNextSibling->mpPrevSibling = item;
    prev->mpNextSibling = item;
    return item;
}

LumoCIH* LumoDisplayList::InsertAtDepth(int32_t nDepth, LumoCIH* item) {
    LumoCIH* prev = nullptr;
    LumoCIH* pItemAtDepth = FindItem(nDepth, nullptr, &prev);
    LUMO_CHECK_MSG(prev, "pState", nullptr);
    LUMO_ASSERT_MSG(pItemAtDepth == nullptr || pItemAtDepth->isUndefined(),
                    "pItemAtDepth == NULL || pItemAtDepth->isUndefined()");
    item->SetDepth(nDepth);
    return InsertAfter(prev, item);
}

LumoCIH* LumoDisplayList::AddNew(int32_t nDepth, uint32_t kind, LumoCharacterInst* data, LumoCIH* parent) {
    LUMO_CHECK_MSG(parent, "pParent", nullptr);
    LUMO_CHECK_MSG(pState, "pState", nullptr);
    auto* item = new LumoCIH(kind, ZuString(), parent);
    LUMO_CHECK_MSG(item, "pCurCIH", nullptr);
    item->mpInstanceData = data;
    item->AddGCRoot();
    if (!InsertAtDepth(nDepth, item)) {
        item->mpInstanceData = nullptr;
        item->RemoveGCRoot();
        item->Destroy();
        return nullptr;
    }
    return item;  // made without references: the list's is its one
}

LumoCIH* LumoDisplayList::Unlink(LumoCIH* item) {
    LUMO_CHECK_MSG(item != nullptr, "pItem != NULL", nullptr);
    LUMO_CHECK_MSG(item->mpPrevSibling && item->mpPrevSibling->mpNextSibling == item,
                   "pItem->pPrev->pNext == pItem", nullptr);
    LUMO_CHECK_MSG(!item->mpNextSibling || item->mpNextSibling->mpPrevSibling == item,
                   "pItem->pNext->pPrev == pItem", nullptr);
    item->mpPrevSibling->mpNextSibling = item->mpNextSibling;
    if (item->mpNextSibling) item->mpNextSibling->mpPrevSibling = item->mpPrevSibling;
    item->mpPrevSibling = item->mpNextSibling = nullptr;
    return item;
}

void LumoDisplayList::RemoveItem(LumoCIH* item) {
    if (!item || item->isUndefined()) return;
    if (item->mpParent && !item->mName.IsEmpty()) {
        LumoNativeHash* members = item->mpParent->GetPropertyTable();
        if (members && members->Lookup(&item->mName) == item) members->Set(&item->mName, nullptr);
    }
    if (!Unlink(item)) return;
    item->RemoveFromStage();
}

void LumoDisplayList::RemoveAtDepth(int32_t nDepth) {
    LumoCIH* prev = nullptr;
    RemoveItem(FindItem(nDepth, nullptr, &prev));
}

void LumoDisplayList::ClearAll(bool forget) {
    if (!pState) return;
    // Always the first item: a removal may run scripts that change the
    // rest of the list, so no successor is trusted across one.
    while (LumoCIH* item = First()) {
        item->AddRef();
        if (item->isUndefined()) {
            Unlink(item);
            item->Release();  // the list's reference
        } else {
            RemoveItem(item);
            if (item->mpPrevSibling || pState->pHead->mpNextSibling == item) {
                item->Release();
                break;  // could not be unlinked: reported, stop rather than spin
            }
        }
        if (forget) UnloadItem(item);
        item->Release();
    }
}

void LumoDisplayList::Destroy() {
    LUMO_CHECK_MSG(pState, "pState", );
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
