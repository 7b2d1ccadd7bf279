// The front end: construction, the master resources and their bin table,
// the slots and the pending queue, the tick and the debug table.
#include "sequa/sequa.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "common/assert.h"
#include "common/report.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/debugtools/debugtools.h"
#include "framework/toolkits/time/gametime.h"
#include "sequa/sequaactor.h"
#include "sequa/sequacamera.h"
#include "sequa/sequainterface.h"
#include "sequa/sequavfx.h"
#include "sequa/sequencebin.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvstream.h"

// Owns the running sequences and the bins they play. Load reads a master from a stream and
// registers its bins in a table searched by id or name; start puts a request into a free slot or
// the pending queue; each tick first retries the queue and then advances the active slots. Unload
// undoes this in reverse, stopping the sequences and dropping the requests that use a master
// before its views and data go. All of this state is static and so shared, and bins are plain
// pointers into masters kept by the side records.
SequenceBin* Sequa::smapLoadedSequenceBinList[scMaxNumSequenceBinsLoaded] = {};
int32_t Sequa::smLoadedSequenceBinCount = 0;
Sequence Sequa::smSequences[scMaxNumSequences];
// Only the first smPendingStartCount entries count. Removal moves the last entry into the gap, so
// requests do not keep their order.
SequenceStartInfo Sequa::smaPendingStarts[scMaxNumPendingStarts];
int32_t Sequa::smPendingStartCount = 0;
bool Sequa::smbInUpdate = false;
bool Sequa::smbDisplayInfo = false;
float Sequa::smTimeScale = 1.0f;

namespace {

constexpr uint32_t kDataAlignment = 16;

// A loaded master: its data as the resource manager holds it, and the views
// of its bins.
struct MasterRecord {
    // The address Load returned; Unload and findSequenceMaster identify a master by it.
    const void* data;
    // Held by pointer so that the SequenceMaster stays at one address when the vector grows or its
    // records are moved.
    std::unique_ptr<SequenceMaster> master;
};

// Masters in load order; grows only while a master loads.
std::vector<MasterRecord>& Masters() {
    static std::vector<MasterRecord> s_masters;
    return s_masters;
}

// The master being unloaded: its bins may not start again while its
// sequences stop (an owner would chain straight into the next one).
SequenceMaster* g_pUnloading = nullptr;

// Compares addresses, not ids. The null test matters because a refused bin is a null entry in its
// master and would otherwise match a null argument.
bool MasterHolds(SequenceMaster* master, const SequenceBin* bin) {
    if (master == nullptr || bin == nullptr) return false;
    for (uint32_t i = 0; i < master->getNumSequenceBins(); ++i)
        if (master->getSequenceBin(i) == bin) return true;
    return false;
}

// Whether the bin is a view of a master still loaded: a request may carry a
// bin whose master was unloaded since it was chosen.
bool IsLoadedBin(const SequenceBin* bin) {
    for (const MasterRecord& record : Masters())
        if (MasterHolds(record.master.get(), bin)) return true;
    return false;
}

#if !defined(HALDEN_FINAL)
// "%.2f" below a minute, else "%d:%.2f" with unpadded seconds.
void FormatTime(char (&out)[32], float seconds) {
    // The cast drops the fraction: 65.5 seconds give 1 minute and print as 1:5.50.
    const int minutes = static_cast<int>(seconds / 60.0f);
    if (minutes == 0)
        std::snprintf(out, sizeof out, "%.2f", seconds);
    else
        std::snprintf(out, sizeof out, "%d:%.2f", minutes, seconds - 60.0f * static_cast<float>(minutes));
}
#endif

}  // namespace

Sequa::Sequa(IAllocator* pAllocator) : m_pAllocator(pAllocator) {
    ZU_ASSERT(m_pAllocator);
    // Without an allocator nothing is registered or linked, and the destructor makes the same test
    // so that it undoes nothing.
    if (m_pAllocator == nullptr) return;
    m_pAllocator->AddRef();
    Register(scResourceType);
    init();
    LinkMsg(iMsgRunningTick, nullptr, scTickPriority);
    LinkMsg(iMsgPausedTick, nullptr, scTickPriority);
}

Sequa::~Sequa() {
    if (m_pAllocator == nullptr) return;
    m_pAllocator->Release();
    Unregister(scResourceType);
    // Sequences must stop while the side records still exist, since the bins they read belong to
    // those masters.
    shutdown();
    // The side records are ours; the data stays with the resource manager.
    std::vector<MasterRecord>().swap(Masters());
    // The table's entries pointed into the masters just dropped, so it is emptied with them.
    smLoadedSequenceBinCount = 0;
    for (SequenceBin*& entry : smapLoadedSequenceBinList) entry = nullptr;
    if (IsLinkedToMsg(iMsgRunningTick)) UnLinkMsg(iMsgRunningTick);
    if (IsLinkedToMsg(iMsgPausedTick)) UnLinkMsg(iMsgPausedTick);
}

void Sequa::init() {
    if (SequaInterface::smpInterface != nullptr) SequaInterface::smpInterface->init();
    smLoadedSequenceBinCount = 0;
    for (SequenceBin*& entry : smapLoadedSequenceBinList) entry = nullptr;
    // Slots are reset here, not stopped, so init is no way to end sequences that are running;
    // shutdown does that through stopAll.
    for (Sequence& sequence : smSequences) sequence.reset();
    resetSequaActorPool();
    resetSequaCameraPool();
    resetSequaVfxPool();
}

void Sequa::shutdown() {
    smPendingStartCount = 0;
    smbInUpdate = false;
    // Stops the sequences while the interface is still up and before the actor, camera and effect
    // pools are reset.
    stopAll();
    if (SequaInterface::smpInterface != nullptr) SequaInterface::smpInterface->shutdown();
    resetSequaActorPool();
    resetSequaCameraPool();
    resetSequaVfxPool();
}

void Sequa::HandleEvents(const CMsg& msg) {
    if (msg.GetMsgId() == GetMsgId(iMsgRunningTick)) {
        const float elapsed = GetGameDeltaSeconds();
        // The scale is applied again on each running tick while a camera sequence plays. The
        // elapsed time was read beforehand, so this tick still advances by the time already
        // measured.
        if (isCameraSequenceActive()) SetTimeScale(smTimeScale);
        update(elapsed);
        display();
    } else if (msg.GetMsgId() == GetMsgId(iMsgPausedTick)) {
        // While paused, requests that are ready still start and active sequences are still ticked,
        // but with no time passing.
        update(0.0f);
        display();
    }
}

void Sequa::update(float elapsed) {
    smbInUpdate = true;
    // The index moves on only when an entry stays. With A, B, C queued and A ready, C moves to
    // place 0 and is examined next, so no entry is skipped.
    for (int32_t i = 0; i < smPendingStartCount;) {
        // A request by pointer is ready: unloading drops those whose bin goes.
        const SequenceStartInfo& request = smaPendingStarts[i];
        if (request.mpSequenceBin != nullptr || findSequenceBinById(request.mSequenceBinId) != nullptr) {
            // Copied out first: the start may queue or re-enter.
            const SequenceStartInfo ready = request;
            --smPendingStartCount;
            smaPendingStarts[i] = smaPendingStarts[smPendingStartCount];
            // The request has already left the queue and the result is not looked at, so one that
            // start refuses here is dropped, not tried again.
            start(ready);
        } else {
            ++i;
        }
    }
    // Sequences started from the queue above get their first tick in this same update. One started
    // from inside a tick gets it in this pass if its slot lies further on; if it landed in an
    // earlier slot, it waits for the next update.
    for (Sequence& sequence : smSequences)
        if (sequence.isActive()) sequence.tick(elapsed);
    smbInUpdate = false;
}

// Answers true both for a sequence that started and for a request that was only queued, so true
// does not mean that a slot is playing.
bool Sequa::start(const SequenceStartInfo& info) {
    Sequence* slot = nullptr;
    for (Sequence& sequence : smSequences)
        if (!sequence.isActive()) {
            slot = &sequence;
            break;
        }
    // A free slot is demanded even for a request that would only be queued, so when all slots are
    // busy deferred requests are refused too.
    ZU_CHECK_MSG(slot, false, "ERROR: Sequa::start : unable to find open sequence slot");
    // A pointer takes precedence over the id. Only the pointer needs the check that follows,
    // because an id is looked up among the registered bins.
    SequenceBin* bin = info.mpSequenceBin != nullptr ? info.mpSequenceBin : findSequenceBinById(info.mSequenceBinId);
    if (info.mpSequenceBin != nullptr && !IsLoadedBin(bin)) {
        ZU_WARNING(false, "ERROR: Sequa::start : sequence binary is not loaded");
        return false;
    }
    if (MasterHolds(g_pUnloading, bin)) return false;
    // Deferral counts only outside an update, which is what lets the queue start its entries. A
    // request whose id is not loaded yet skips this branch whatever its flags and waits in the
    // queue for its bin.
    if (bin != nullptr && (smbInUpdate || (info.mFlags & SEQSTART_DEFER) == 0)) {
        slot->reset();
        return slot->start(info, bin);
    }
    if (smPendingStartCount >= scMaxNumPendingStarts) return false;
    SequenceStartInfo& queued = smaPendingStarts[smPendingStartCount++];
    queued = info;
    queued.mFlags &= ~SEQSTART_DEFER;
    return true;
}

// Leaves the pending queue alone; a caller that wants no later starts has to empty it as well.
void Sequa::stopAll() {
    for (Sequence& sequence : smSequences)
        if (sequence.isActive()) sequence.stop();
}

void* Sequa::Load(const char* pName, const char* /*pTypeName*/, const char* /*pResourcePath*/, QvStream* pStream,
                  uint32_t size, uint32_t* pHandlerData) {
    if (pHandlerData != nullptr) *pHandlerData = size;
    const char* name = pName != nullptr ? pName : "<unnamed>";
    ZU_CHECK(pStream, nullptr);
    AllocParam alignment(Zu::Allocator::ALLOC_PARAM_ALIGNMENT, kDataAlignment);
    LoadInfo loadInfo(pStream, size, m_pAllocator, alignment);
    // The read is made in every configuration and its result decides below
    // whether the block can be parsed. The size is checked before the block
    // is taken, so a size from a bad stream directory never allocates more
    // than the stream can fill; the refusal is the read's failure all the
    // same, and fails its verification.
    uint32_t result = RET_SHORT_READ;
    // The lambda takes the name of the global function, so the call inside needs the :: to reach
    // the real one. It also stores the outcome in result, where the test after the verification
    // can use it.
    const auto GetDataFromStream = [&](LoadInfo& info) {
        if (size > _qvStreamBytesLeft(pStream)) {
            ReportRefusedInput(ReportDefaultCode | REPORT_ERROR, "Sequence master", name,
                               "%u bytes declared, the stream holds fewer", size);
            return result = RET_SHORT_READ;
        }
        return result = ::GetDataFromStream(info);
    };
    ZU_VERIFY(GetDataFromStream(loadInfo) == RET_SUCCESS);
    void* data = loadInfo.m_pData;
    // A short read leaves part of the block unwritten: nothing of it is parsed.
    if (data == nullptr || result != RET_SUCCESS) return data;
    MasterRecord record{data, std::make_unique<SequenceMaster>(static_cast<const uint8_t*>(data), size, name)};
    // The record is kept only for a valid master. For a refused one the block is still returned to
    // the caller, and Unload later finds no record and just frees it.
    if (parseResource(record.master.get()) != nullptr) Masters().push_back(std::move(record));
    return data;
}

bool Sequa::Unload(const char* /*pTypeName*/, void* pObject) {
    ZU_CHECK_MSG(pObject != nullptr, true, "pResource");
    std::vector<MasterRecord>& masters = Masters();
    for (size_t r = 0; r < masters.size(); ++r) {
        if (masters[r].data != pObject) continue;
        SequenceMaster* master = masters[r].master.get();
        // The sequences first: they read the image while they run.
        g_pUnloading = master;
        for (Sequence& sequence : smSequences)
            if (sequence.isActive() && MasterHolds(master, sequence.getSequenceBin())) sequence.stop();
        // Only requests that carry a pointer are dropped. Those made by id hold no pointer into
        // this master and stay queued until a bin with that id is loaded. The entry moved into the
        // gap is examined next, as in update.
        for (int32_t i = 0; i < smPendingStartCount;) {
            if (MasterHolds(master, smaPendingStarts[i].mpSequenceBin))
                smaPendingStarts[i] = smaPendingStarts[--smPendingStartCount];
            else
                ++i;
        }
        g_pUnloading = nullptr;
        // The bins leave the table before the master goes, because the table holds pointers into
        // it.
        for (uint32_t i = 0; i < master->getNumSequenceBins(); ++i)
            if (SequenceBin* bin = master->getSequenceBin(i)) freeResource(bin);
        // The last record fills the gap and the master is destroyed here, before the data its
        // views read is freed below.
        masters[r] = std::move(masters.back());
        masters.pop_back();
        break;
    }
    // Runs whether or not a record was found, so blocks that never became a master are released
    // too.
    FreeStreamData(pObject, m_pAllocator);
    return true;
}

// Refusing one bin does not refuse the master: the others are still registered and the master is
// returned. Null comes back only for a null or invalid master, and Load then keeps no record.
SequenceMaster* Sequa::parseResource(SequenceMaster* pMaster) {
    if (pMaster == nullptr) return nullptr;
    // The warnings say what is wrong where the build keeps them; the refusal
    // itself is reported in every build, naming the file.
    if (!pMaster->isValid()) {
        ZU_WARNING(false, "ERROR: Sequa::parseResource : sequence master resource isn't valid");
        ReportRefusedInput(ReportDefaultCode | REPORT_ERROR, "Sequence master", pMaster->getName(),
                           "not a sequence master (magic or bin table), nothing registered");
        return nullptr;
    }
    pMaster->fixUp();
    for (uint32_t i = 0; i < pMaster->getNumSequenceBins(); ++i) {
        SequenceBin* bin = pMaster->getSequenceBin(i);
        // The fix-up has refused the bins that fail their checks, each with
        // its own report.
        if (bin == nullptr) {
            ZU_WARNING(false, "ERROR: Sequa::parseResource : sequence binary resource isn't valid");
            ReportRefusedInput(ReportDefaultCode | REPORT_ERROR, "Sequence master", pMaster->getName(),
                               "bin %u refused, not registered", i);
        } else {
            parseResource(bin);
        }
    }
    return pMaster;
}

SequenceBin* Sequa::parseResource(SequenceBin* pBin) {
    if (pBin == nullptr) return nullptr;
    if (!pBin->isValid()) {
        ZU_WARNING(false, "ERROR: Sequa::parseResource : sequence binary resource isn't valid");
        return nullptr;
    }
    // The first bin loaded with an id keeps it. A later one stays out of the table and cannot be
    // found by id or name, but start still accepts it by pointer, since IsLoadedBin searches the
    // masters.
    if (findSequenceBinById(pBin->mId) != nullptr) return pBin;
    // With the table full the bin is reported and left out, yet still returned.
    ZU_CHECK_MSG(smLoadedSequenceBinCount < scMaxNumSequenceBinsLoaded, pBin,
                 "smLoadedSequenceBinCount < scMaxNumSequenceBinsLoaded");
    smapLoadedSequenceBinList[smLoadedSequenceBinCount++] = pBin;
    return pBin;
}

void Sequa::freeResource(SequenceBin* pBin) {
    for (int32_t i = 0; i < smLoadedSequenceBinCount; ++i) {
        if (smapLoadedSequenceBinList[i] != pBin) continue;
        --smLoadedSequenceBinCount;
        // The last entry fills the gap: freeing index 1 of 4 moves entry 3 to 1 and clears place
        // 3. An index from getSequenceBin is therefore good only until the next bin is freed.
        smapLoadedSequenceBinList[i] = smapLoadedSequenceBinList[smLoadedSequenceBinCount];
        smapLoadedSequenceBinList[smLoadedSequenceBinCount] = nullptr;
        return;
    }
    ZU_WARNING(false, "ERROR : Sequa::freeResource : Sequence binary not found for resource freeing.");
}

SequenceBin* Sequa::getSequenceBin(int32_t index) {
    if (index < 0 || index >= smLoadedSequenceBinCount) return nullptr;
    return smapLoadedSequenceBinList[index];
}

// The name must match exactly, including case. Null is the answer for a null name or no match.
SequenceBin* Sequa::findSequenceBin(const char* pName) {
    if (pName == nullptr) return nullptr;
    for (int32_t i = 0; i < smLoadedSequenceBinCount; ++i)
        if (SequenceBin* bin = smapLoadedSequenceBinList[i]; bin != nullptr && std::strcmp(bin->mName, pName) == 0)
            return bin;
    return nullptr;
}

SequenceBin* Sequa::findSequenceBinById(uint32_t id) {
    for (int32_t iSequence = 0; iSequence < smLoadedSequenceBinCount; ++iSequence) {
        SequenceBin* bin = smapLoadedSequenceBinList[iSequence];
        ZU_ASSERT_MSG(bin != nullptr, "smapLoadedSequenceBinList[iSequence]");
        if (bin != nullptr && bin->mId == id) return bin;
    }
    return nullptr;
}

// Finds the master by the address Load returned; data that was refused has no record and gives
// null.
SequenceMaster* Sequa::findSequenceMaster(const void* pData) {
    if (pData == nullptr) return nullptr;
    for (const MasterRecord& record : Masters())
        if (record.data == pData) return record.master.get();
    return nullptr;
}

bool Sequa::isCameraSequenceActive() {
    for (const Sequence& sequence : smSequences)
        if (sequence.isActive() && sequence.hasCamera()) return true;
    return false;
}

// The slot is returned whether or not it is active, so the caller has to test isActive.
Sequence* Sequa::getSequence(int32_t slot) {
    if (slot < 0 || slot >= scMaxNumSequences) return nullptr;
    return &smSequences[slot];
}

// To be called before an owner goes away. Its sequences are not stopped and its requests not
// withdrawn; they go on without an owner.
void Sequa::forgetOwner(SequenceInstance* pOwner) {
    if (pOwner == nullptr) return;
    for (Sequence& sequence : smSequences)
        if (sequence.mpOwner == pOwner) sequence.mpOwner = nullptr;
    for (int32_t i = 0; i < smPendingStartCount; ++i)
        if (smaPendingStarts[i].mpOwner == pOwner) smaPendingStarts[i].mpOwner = nullptr;
}

void Sequa::display() {
    ZU_CHECK_MSG(SequaInterface::smpInterface, , "Sequa::display : SequaInterface not set");
#if !defined(HALDEN_FINAL)
    if (!smbDisplayInfo) return;
    QvCamera* camera = MainLoop::Render::GetCamera();
    // Past this point there is no early return, so the update begun here is always ended at the
    // bottom.
    if (camera == nullptr || QvCameraBeginUpdate(camera) == nullptr) return;
    constexpr int32_t kFrameX = 30, kTimeX = 110, kNameX = 310, kTopY = 25, kLineHeight = 14;
    constexpr float kFramesPerSecond = 30.0f, kDegreesPerRadian = 57.295776f;
    int32_t y = kTopY;
    bool header = false;
    for (const Sequence& sequence : smSequences) {
        if (!sequence.isActive()) continue;
        // The heading waits for the first active sequence, so nothing is drawn when none is
        // running.
        if (!header) {
            DebugDrawTextf(kFrameX, y, "Frame");
            DebugDrawTextf(kTimeX, y, "Time");
            DebugDrawTextf(kNameX, y, "(idx) Sequence Name");
            y += kLineHeight;
            header = true;
        }
        SequenceBin* bin = sequence.getSequenceBin();
        const float length = sequence.getDuration();
        // Seconds are shown as whole frames with the fraction cut off: 0.95 seconds is 28.5 and
        // prints as 28.
        DebugDrawTextf(kFrameX, y, "%d (%d)", static_cast<int>(kFramesPerSecond * sequence.getTime()),
                       static_cast<int>(kFramesPerSecond * length));
        char now[32], total[32];
        FormatTime(now, sequence.getTime());
        FormatTime(total, length);
        DebugDrawTextf(kTimeX, y, "%s (%s)", now, total);
        // A bin that is not in the table, such as one whose id was already taken, ends the search
        // at the table's count, and that number is printed.
        int32_t index = 0;
        while (index < smLoadedSequenceBinCount && smapLoadedSequenceBinList[index] != bin) ++index;
        DebugDrawTextf(kNameX, y, "(%d) %s", index, bin != nullptr ? bin->mName : "");
        y += kLineHeight;
        // The camera's values are the one sequence camera's current state.
        for (const SequaCamera* c = sequence.getFirstCamera(); c != nullptr; c = c->mpNext) {
            const QvV3d& p = SequaCamera::smCameraPosition;
            const QvV3d& a = SequaCamera::smCameraAngles;
            DebugDrawTextf(kFrameX, y, " -CamPos:");
            DebugDrawTextf(kTimeX, y, "%.2f  %.2f  %.2f", p.x, p.y, p.z);
            y += kLineHeight;
            DebugDrawTextf(kFrameX, y, " -CamRot:");
            DebugDrawTextf(kTimeX, y, "%.2f  %.2f  %.2f", a.x * kDegreesPerRadian, a.y * kDegreesPerRadian,
                           a.z * kDegreesPerRadian);
            y += kLineHeight;
            DebugDrawTextf(kFrameX, y, " -CamFOV:");
            DebugDrawTextf(kTimeX, y, "%.2f", SequaCamera::smCameraFov);
            y += kLineHeight;
        }
    }
    QvCameraEndUpdate(camera);
#endif
}
