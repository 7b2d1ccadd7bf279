// The action queue's ring.
#include "lumo/lumoactionpool.h"

#include <new>

#include "lumo/cih.h"
#include "lumo/lumogc.h"
#include "lumo/lumoplayer.h"
#include "lumo/lumoplayerstage.h"

namespace {

// Holds action streams and function calls in a fixed ring until they are popped from the head. A
// push checks its target, claims a slot at one end, then fills it and takes references. Those
// references go to the caller through PopFront, or are dropped by RemoveActionsOf and Reset. Slots
// outside the span from head to tail stay blank, so code that gives up a slot also clears it. Init
// must succeed before a push can queue anything.
constexpr const char* kFullMessage = "!!!!!!!!!!!!! LumoAnimationPoolData:  Dequeue is full !!!!!!!!\n";

// Init and Shutdown both size the block here, so the byte count given back to the host matches the
// one requested.
uint32_t RingBytes(int32_t size) { return static_cast<uint32_t>(static_cast<uint64_t>(size) * sizeof(LumoActionRecord)); }

void FillActions(LumoActionRecord* record, const uint8_t* pActions, LumoCIH* pCIH, uint32_t nFrameKind,
                 uint32_t nInputWord) {
    *record = LumoActionRecord{};
    record->eActionType = LumoActionType_Actions;
    record->nFrameKind = nFrameKind;
    record->nInputWord = nInputWord;
    record->action.nFrameMarker = LumoGetFrameMarker(pCIH);
    record->action.pActions = pActions;
    record->action.pCIH = pCIH;
    // This reference keeps the instance alive while queued; pActions is a plain pointer and is not
    // counted.
    pCIH->AddRef();
}

void FillFunction(LumoActionRecord* record, LumoValue* pContext, LumoValue* pFuncDef, int32_t nArgs,
                  uint32_t nFrameKind, uint32_t nInputWord) {
    *record = LumoActionRecord{};
    record->eActionType = LumoActionType_Function;
    record->nFrameKind = nFrameKind;
    record->nInputWord = nInputWord;
    record->function.pContext = pContext;
    record->function.pFuncDef = pFuncDef;
    record->function.nArgs = nArgs;
    pContext->AddRef();
    // The function may be null, unlike the context; ReleaseRecord and VisitReferences test for
    // that too.
    if (pFuncDef) pFuncDef->AddRef();
}

}  // namespace

LumoActionPool::~LumoActionPool() { Shutdown(); }

bool LumoActionPool::Init(int32_t nSize) {
    LUMO_CHECK_MSG(nSize > 0, false, "nSize != 0");
    LUMO_CHECK(!m_aRecords && gLumoFuncs.pfnMemAlloc, false);
    void* memory = gLumoFuncs.pfnMemAlloc(RingBytes(nSize));
    LUMO_CHECK_MSG(memory, false, "pActionPool != NULL");
    m_aRecords = new (memory) LumoActionRecord[nSize];
    m_iActionPoolSize = nSize;
    // Equal indexes mean empty, so a ring of size 1 counts as full from the start and accepts no
    // record.
    m_iHead = m_iTail = 0;
    return true;
}

void LumoActionPool::Shutdown() {
    if (!m_aRecords) return;
    // The records must drop their references while their memory still exists, and the size must
    // survive until the free call below.
    Reset();
    if (gLumoFuncs.pfnMemFreeSize) gLumoFuncs.pfnMemFreeSize(m_aRecords, RingBytes(m_iActionPoolSize));
    m_aRecords = nullptr;
    m_iActionPoolSize = 0;
}

LumoActionRecord* LumoActionPool::ClaimBack() {
    // One slot stays unused so that a full ring differs from an empty one: with 8 slots, head 0
    // and tail 7, (7 + 1) % 8 is 0, so the eighth record is refused.
    if (!m_aRecords || (m_iTail + 1) % m_iActionPoolSize == m_iHead) {
        LumoDebugPrintf(0, "%s", kFullMessage);
        return nullptr;
    }
    LumoActionRecord* record = &m_aRecords[m_iTail];
    m_iTail = (m_iTail + 1) % m_iActionPoolSize;
    return record;
}

LumoActionRecord* LumoActionPool::ClaimFront() {
    if (!m_aRecords || (m_iTail + 1) % m_iActionPoolSize == m_iHead) {
        LumoDebugPrintf(0, "%s", kFullMessage);
        return nullptr;
    }
    // Adding the size first keeps the left operand of % from going negative: in a ring of 8, head
    // 0 steps back to (0 + 8 - 1) % 8 = 7.
    m_iHead = (m_iHead + m_iActionPoolSize - 1) % m_iActionPoolSize;
    return &m_aRecords[m_iHead];
}

void LumoActionPool::PushBackActions(const uint8_t* pActions, LumoCIH* pCIH, uint32_t nFrameKind,
                                     uint32_t nInputWord) {
    // Tested before claiming, because ClaimBack has already moved the tail when it returns and a
    // slot left unfilled would count as queued.
    LUMO_CHECK_MSG(pCIH && pCIH->getIsDefined(), , "pCIH->getIsDefined()");
    if (LumoActionRecord* record = ClaimBack()) FillActions(record, pActions, pCIH, nFrameKind, nInputWord);
}

void LumoActionPool::PushFrontActions(const uint8_t* pActions, LumoCIH* pCIH, uint32_t nFrameKind,
                                      uint32_t nInputWord) {
    LUMO_CHECK_MSG(pCIH && pCIH->getIsDefined(), , "pCIH->getIsDefined()");
    // Each front push lands ahead of the earlier ones, so records pushed this way pop in reverse
    // order of pushing.
    if (LumoActionRecord* record = ClaimFront()) FillActions(record, pActions, pCIH, nFrameKind, nInputWord);
}

void LumoActionPool::PushBackFunction(LumoValue* pContext, LumoValue* pFuncDef, int32_t nArgs, uint32_t nFrameKind,
                                      uint32_t nInputWord) {
    LUMO_CHECK_MSG(pContext && pContext->getIsDefined(), , "pContext->getIsDefined()");
    if (LumoActionRecord* record = ClaimBack())
        FillFunction(record, pContext, pFuncDef, nArgs, nFrameKind, nInputWord);
}

void LumoActionPool::PushFrontFunction(LumoValue* pContext, LumoValue* pFuncDef, int32_t nArgs,
                                       uint32_t nFrameKind, uint32_t nInputWord) {
    LUMO_CHECK_MSG(pContext && pContext->getIsDefined(), , "pContext->getIsDefined()");
    if (LumoActionRecord* record = ClaimFront())
        FillFunction(record, pContext, pFuncDef, nArgs, nFrameKind, nInputWord);
}

int32_t LumoActionPool::Count() const {
    // The added size handles a wrapped ring: head 6, tail 2 and size 8 give (2 - 6 + 8) % 8 = 4.
    // Without a ring the size is 0, and the test avoids a division by zero.
    return m_iActionPoolSize ? (m_iTail - m_iHead + m_iActionPoolSize) % m_iActionPoolSize : 0;
}

LumoActionRecord* LumoActionPool::At(int32_t iOffset) {
    // Bounds are those of the whole ring, not of the queued span, so a free slot yields a blank
    // record.
    LUMO_CHECK_MSG(m_aRecords && iOffset >= 0 && iOffset < m_iActionPoolSize, nullptr,
                   "(iOffset >= 0) && (iOffset < m_iActionPoolSize)");
    return &m_aRecords[iOffset];
}

bool LumoActionPool::RemoveActionsOf(LumoCIH* pCIH) {
    if (!m_aRecords || !pCIH) return false;
    int32_t slot = m_iHead;
    // Function records are passed over, even when their context is this same instance.
    while (slot != m_iTail && !(m_aRecords[slot].eActionType == LumoActionType_Actions &&
                                m_aRecords[slot].action.pCIH == pCIH))
        slot = Next(slot);
    if (slot == m_iTail) return false;
    ReleaseRecord(&m_aRecords[slot]);
    const int32_t size = m_iActionPoolSize;
    // With size 8, head 6 and tail 3, removing slot 7 moves 0, 1 and 2 back one place and leaves
    // the tail at 2; removing slot 1 moves 0, 7 and 6 forward one place and leaves the head at 7.
    if (slot >= m_iHead) {
        // In the unwrapped part: close the gap from behind, the tail steps back.
        for (int32_t at = slot, next = Next(at); next != m_iTail; at = next, next = Next(next))
            m_aRecords[at] = m_aRecords[next];
        m_iTail = (m_iTail + size - 1) % size;
        // Blanked without a release, since the references it held were moved with the record, or
        // already released if it was the removed one.
        m_aRecords[m_iTail] = LumoActionRecord{};
    } else {
        // In the wrapped part: close it from the front, the head steps forward.
        for (int32_t at = slot; at != m_iHead;) {
            const int32_t before = (at + size - 1) % size;
            m_aRecords[at] = m_aRecords[before];
            at = before;
        }
        m_aRecords[m_iHead] = LumoActionRecord{};
        m_iHead = Next(m_iHead);
    }
    return true;
}

bool LumoActionPool::PopFront(LumoActionRecord* out) {
    if (!m_aRecords || m_iHead == m_iTail) return false;
    *out = m_aRecords[m_iHead];
    // No release here: the copy in out now carries the references.
    m_aRecords[m_iHead] = LumoActionRecord{};
    m_iHead = Next(m_iHead);
    return true;
}

void LumoActionPool::ReleaseRecord(LumoActionRecord* record) {
    // The type decides which half of the record holds references; a blank record has neither, so
    // releasing it again does nothing.
    if (record->eActionType == LumoActionType_Actions) {
        if (record->action.pCIH) record->action.pCIH->Release();
    } else if (record->eActionType == LumoActionType_Function) {
        if (record->function.pContext) record->function.pContext->Release();
        if (record->function.pFuncDef) record->function.pFuncDef->Release();
    }
    *record = LumoActionRecord{};
}

void LumoActionPool::Reset() {
    if (!m_aRecords) return;
    for (int32_t slot = m_iHead; slot != m_iTail; slot = Next(slot)) ReleaseRecord(&m_aRecords[slot]);
    m_iHead = m_iTail = 0;
}

void LumoActionPool::VisitReferences() {
    if (!m_aRecords) return;
    for (int32_t slot = m_iHead; slot != m_iTail; slot = Next(slot)) {
        LumoActionRecord& record = m_aRecords[slot];
        if (record.eActionType == LumoActionType_Actions) {
            // What is reported here has to match what FillActions and FillFunction count. The
            // first argument is null, where LumoArray passes itself as the holder.
            LumoVisitReference(nullptr, record.action.pCIH, "LumoAnimationPoolData::action.pCIH");
        } else if (record.eActionType == LumoActionType_Function) {
            LumoVisitReference(nullptr, record.function.pContext, "LumoAnimationPoolData::function.pContext");
            if (record.function.pFuncDef)
                LumoVisitReference(nullptr, record.function.pFuncDef, "LumoAnimationPoolData::function.pFuncDef");
        }
    }
}
