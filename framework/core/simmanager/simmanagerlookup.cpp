// The sim manager's lookups, updates of live objects and stored packets,
// deletion and stream unloading.

#include <algorithm>
#include <new>

#include "common/assert.h"
#include "common/report.h"
#include "framework/core/eventscheduler/eventscheduler.h"
#include "framework/core/memory/globalheapallocator.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/core/simmanager/simmanagerpools.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "vandre/src/qvstream.h"

namespace {

// The payload of an update or deletion chunk as a checked packet; null when
// it could not be read or is bad (reported either way). Free with delete[].
uint8_t* ReadPacketPayload(const _QvChunkHeaderInfo& header, QvStream* pStream) {
    // A null here needs no report of its own: ReadPayload has already reported the reason. From
    // this point the buffer belongs to this function until it is returned.
    uint8_t* pBuffer = StreamHandler::ReadPayload(header, pStream);
    if (pBuffer == nullptr) return nullptr;
    // The check runs against the length in the chunk header, before any caller casts the bytes to
    // a packet. On failure the buffer is released here, since the caller only gets null and has
    // nothing to free.
    if (!ValidateAttributePacket(pBuffer, header.length, false, header.type)) {
        delete[] pBuffer;
        return nullptr;
    }
    return pBuffer;
}

}  // namespace

// ---------------------------------------------------------------- lookup

CAttributeHandler* SimManager::FindEntity(const Guid& instanceId, const CAttributeHandler* pAfter) const {
    // Walks the handlers registered under one id: null gives the first, a handler gives the one
    // after it. With A, B, C stored, null gives A, A gives B, and C or a handler not under this id
    // gives null. pAfter is only compared, never dereferenced, so it may point at an object that
    // is already gone.
    if (instanceId.IsNull() || !IsValidInstanceId(instanceId)) return nullptr;
    auto range = m_pAttrHdlrMap->equal_range(instanceId);
    CAttributeHandler* pRet = nullptr;
    if (range.first != range.second) {
        if (pAfter == nullptr) {
            pRet = range.first->second;
        } else {
            for (auto it = range.first; it != range.second; ++it) {
                if (it->second != pAfter) continue;
                // The step forward happens inside the test, and the break that follows keeps the
                // loop's own increment from moving past the end of the range.
                if (++it != range.second) pRet = it->second;
                break;
            }
        }
    }
    ZU_ASSERT(!pRet || (*pRet->InqInstanceId() == instanceId));
    return pRet;
}

// Same walk as FindEntity, but only over handlers with the BASE flag. pAfter must carry that flag
// itself: an entry without it is skipped before it is compared, so the search would never pass it
// and the result would be null.
CAttributeHandler* SimManager::FindAttributeHandler(const Guid& instanceId, const CAttributeHandler* pAfter) const {
    auto range = m_pAttrHdlrMap->equal_range(instanceId);
    CAttributeHandler* pRet = nullptr;
    bool passedAfter = pAfter == nullptr;
    for (auto it = range.first; it != range.second; ++it) {
        CAttributeHandler* pCandidate = it->second;
        ZU_ASSERT(pCandidate);
        if (pCandidate == nullptr || (pCandidate->GetAttributeHandlerFlags() & uATTRIBUTEHANDLER_FLAG_BASE) == 0)
            continue;
        if (passedAfter) {
            pRet = pCandidate;
            break;
        }
        if (pCandidate == pAfter) passedAfter = true;
    }
    ZU_ASSERT(!pRet || (*pRet->InqInstanceId() == instanceId));
    return pRet;
}

// Linear search of the entity list. The result 0 means that the handler has no record here, or
// that its record carries no stream.
HStream SimManager::GetEntityStream(const CAttributeHandler* pAttrHandler) const {
    for (const EntityRecord& record : *m_pEntityList)
        if (record.m_pEntity == pAttrHandler) return record.m_stream;
    return 0;
}

TEntityID SimManager::GetEntityUID(const CAttributeHandler* pAttrHandler) const {
    ZU_ASSERT(m_pEntityListAllocator);
    // The loop must bind by reference. The id is worked out from the record's address inside its
    // pool slot, and a copy would lie outside the pool region.
    for (const EntityRecord& record : *m_pEntityList)
        if (record.m_pEntity == pAttrHandler) return m_pEntityListAllocator->SlotOf(&record);
    return TENTITYID_NONE;
}

uint32_t SimManager::GetEntityCapacity() const { return m_pEntityListAllocator->GetCapacity(); }

std::vector<PacketRecord> SimManager::GetStoredPackets(const Guid& instanceId) const {
    // The records are copied but the packets are not: the pointers still refer to the stored
    // packets, and UnloadStream frees those of its stream.
    std::vector<PacketRecord> records;
    auto range = m_pAttrPackets->equal_range(instanceId);
    for (auto it = range.first; it != range.second; ++it) records.push_back(it->second);
    return records;
}

// ---------------------------------------------------------------- changes

void SimManager::RemoveAttributeHandler(CAttributeHandler* pAttrHandler) {
    ZU_ASSERT(pAttrHandler && pAttrHandler->InqInstanceId());
    if (pAttrHandler == nullptr) return;
    // The map entry is found through the handler's current instance id, so that id must not change
    // while the handler is registered. Otherwise the entry would stay behind in the map.
    auto range = m_pAttrHdlrMap->equal_range(*pAttrHandler->InqInstanceId());
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == pAttrHandler) {
            m_pAttrHdlrMap->erase(it);
            break;
        }
    }
    for (auto it = m_pEntityList->begin(); it != m_pEntityList->end(); ++it) {
        if (it->m_pEntity == pAttrHandler) {
            // Erasing the record returns its slot to the pool, so the handler's TEntityID may be
            // handed out again to a later registration.
            m_pEntityList->erase(it);
            break;
        }
    }
}

void SimManager::UpdateEntityChunkHandler(const _QvChunkHeaderInfo& header, QvStream* pStream) {
    GetSingleton().UpdateEntityAttributes(header, pStream);
}

void SimManager::UpdateEntityAttributes(const _QvChunkHeaderInfo& header, QvStream* pStream) {
    uint8_t* pBuffer = ReadPacketPayload(header, pStream);
    if (pBuffer == nullptr) return;
    UpdateEntityAttributes(AttributePacket::FromBytes(pBuffer));
    delete[] pBuffer;
}

void SimManager::UpdateEntityAttributes(const AttributePacket* pUpdate) {
    const Guid id = pUpdate->GetInstanceId();
    // Handlers may create or destroy objects of this id while they apply the
    // update: each step finds its successor again from the one just done.
    for (CAttributeHandler* pHandler = FindEntity(id, nullptr); pHandler != nullptr;) {
        // An exception from one handler is reported and stops there, so the remaining handlers and
        // the stored packets still get the update.
        try {
            pHandler->HandleAttributes(pUpdate);
        } catch (...) {
            guidstr_t text;
            ReportPrintf(SIM_REPORT_INFO, "SimManager::UpdateEntityAttributes failed, entity Id %s\n",
                         id.ToString(text).c_str());
        }
        pHandler = FindEntity(id, pHandler);
    }

    // Each stored packet of the id takes the update; the records then go
    // back in reverse order, as the stored packets were always re-inserted
    // last first, so later spawns without a stream pick the last stored.
    IAllocator* pHeap = GetGlobalAllocator();
    auto range = m_pAttrPackets->equal_range(id);
    std::vector<PacketRecord> kept;
    for (auto it = range.first; it != range.second; ++it) {
        ZU_ASSERT(it->second.m_pPacket);
        // A null result leaves the record with the packet it had, and that record still takes part
        // in the reordering below.
        if (const AttributePacket* pUpdated = AttributePacket::Update(it->second.m_pPacket, pUpdate, pHeap))
            it->second.m_pPacket = pUpdated;
        kept.push_back(it->second);
    }
    std::reverse(kept.begin(), kept.end());
    size_t i = 0;
    // Only the values are rewritten, in the existing nodes: A, B, C becomes C, B, A. No node is
    // allocated or freed, so a full pool cannot make this step fail. kept holds one record per
    // node of the range, which keeps i in bounds.
    for (auto it = range.first; it != range.second; ++it) it->second = kept[i++];
}

void SimManager::DeleteEntityChunkHandler(const _QvChunkHeaderInfo& header, QvStream* pStream) {
    GetSingleton().DeleteEntity(header, pStream);
}

void SimManager::DeleteEntity(const _QvChunkHeaderInfo& header, QvStream* pStream) {
    uint8_t* pBuffer = ReadPacketPayload(header, pStream);
    if (pBuffer == nullptr) return;
    // The id is copied out because the buffer is freed before the deletion starts. Nothing else in
    // the packet is used.
    const Guid id = AttributePacket::FromBytes(pBuffer)->GetInstanceId();
    delete[] pBuffer;
    DeleteAttributeHandlers(id);
}

void SimManager::DeleteAttributeHandlers(const Guid& instanceId) {
    // Each destruction removes its own entry, so the first entry under the
    // id is always the next one; the count bounds objects a destructor makes.
    size_t count = m_pAttrHdlrMap->count(instanceId);
    for (; count > 0; --count) {
        auto it = m_pAttrHdlrMap->find(instanceId);
        // A destructor may have deleted siblings under the same id, so the entries can run out
        // before the count does.
        if (it == m_pAttrHdlrMap->end()) break;
        CAttributeHandler* pEnt = it->second;
        ZU_ASSERT(pEnt);
        if (pEnt == nullptr) {
            m_pAttrHdlrMap->erase(it);
            continue;
        }
        delete pEnt;
    }
}

void SimManager::DeleteAllEntitiesChunkHandler(const _QvChunkHeaderInfo& header, QvStream* pStream) {
    // The payload says nothing; it is stepped over so the next header lines up.
    if (header.length != 0) QvStreamSkip(pStream, header.length);
    GetSingleton().DeleteAllEntities();
}

void SimManager::DeleteAllEntities() {
    CEventHandler::DeleteEventHandlersForMsg(CEventHandler::iMsgDeleteEventHandler);
    while (!m_pEntityList->empty()) {
        // The record is copied because the deletion erases its list node. Unlike
        // DeleteAttributeHandlers, this loop has no count: it runs until the list is empty, so
        // objects that a destructor registers are deleted too. It ends only if each destruction
        // removes its own record.
        const EntityRecord rec = m_pEntityList->front();
        ZU_ASSERT(rec.m_pEntity);
        if (rec.m_pEntity == nullptr) {
            m_pEntityList->pop_front();
            continue;
        }
        delete rec.m_pEntity;
    }
    ZU_ASSERT(m_pEntityList->empty());
    // RemoveAttributeHandler takes a handler out of both containers, so an empty list should go
    // with an empty map.
    ZU_ASSERT(m_pAttrHdlrMap->empty());
}

// After each deletion the walk resumes behind the last record it kept. With A, B, C and only B
// doomed, previous is A when B goes, and the next record looked at is C. The iterator to B is
// invalid by then, while the one to A survives because erasing a list node leaves the others
// valid.
template <class Pred>
void SimManager::DeleteListed(Pred doomed) {
    // end() stands for "nothing kept yet"; in that case the walk restarts at the front.
    auto previous = m_pEntityList->end();
    auto it = m_pEntityList->begin();
    while (it != m_pEntityList->end()) {
        if (!doomed(*it)) {
            previous = it++;
            continue;
        }
        delete it->m_pEntity;
        it = previous == m_pEntityList->end() ? m_pEntityList->begin() : std::next(previous);
    }
}

void SimManager::DeleteTransientEntities() {
    // Transient means registered without the KEEP flag. The flag is read through the pointer, so
    // every record must hold a live handler.
    DeleteListed([](const EntityRecord& rec) {
        return (rec.m_pEntity->GetAttributeHandlerFlags() & uATTRIBUTEHANDLER_FLAG_KEEP) == 0;
    });
}

void SimManager::UnloadStream(HStream stream) {
    // The message data points at this local, so receivers must not hold on to the pointer after
    // UnloadStream returns.
    HStream h = stream;
    PtrMsgData<HStream> data{&h};
    // Front-end unloads run without a scheduler: the message goes out directly.
    if (EventScheduler* pScheduler = EventScheduler::GetSingletonPtr())
        pScheduler->SendDelayedMsg(iMsgSimManagerUnload, nullptr, 0.0f, reinterpret_cast<uintptr_t>(&data), false);
    else
        SendMsgIfLinked(CMsg(iMsgSimManagerUnload, &data));

    // Compared at the end, to assert that m_spawnCount did not move while the stream was being
    // taken down.
    const uint32_t spawnCount = m_spawnCount;
    DeleteListed([stream](const EntityRecord& rec) { return rec.m_stream == stream; });

    IAllocator* pHeap = GetGlobalAllocator();
    // The map is ordered by instance id, not by stream, so the whole of it has to be walked.
    for (auto it = m_pAttrPackets->begin(); it != m_pAttrPackets->end();) {
        if (it->second.m_stream != stream) {
            ++it;
            continue;
        }
        const AttributePacket* pPacket = it->second.m_pPacket;
        // A packet that is being spawned from must not be freed, since the creation in progress
        // may still read it.
        ZU_ASSERT(pPacket && !IsProcessingSpawnRequest(pPacket->GetInstanceId()));
        // The entry leaves the map before its packet is freed, so the map never holds a pointer to
        // freed memory. erase returns the next entry to look at.
        it = m_pAttrPackets->erase(it);
        AttributePacket::Free(pPacket, pHeap);
    }
    ZU_ASSERT(spawnCount == m_spawnCount);
}
