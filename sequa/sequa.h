#pragma once

// The front end of the cinematic sequences: the resource handler of
// sequence masters ("SEQUA_SEQ_MASTER"), the table of loaded bins (at most
// 256), the sixteen sequence slots, the queue of at most 8 start requests
// waiting for their bin or for the next update, the per-tick drive of every
// running sequence and the debug table of the running ones (Debug and
// Release; Final draws nothing and keeps the time scale at 1).
//
// The game services set SequaInterface::smpInterface, then create the one
// instance with their allocator, and delete it at shutdown. Everything but
// the allocator is class-wide, so sequences, actors, effects and instances
// reach it without an instance. A loaded master's image stays unchanged;
// its side record (the views of its bins) lives here, keyed by the image,
// until the master is unloaded. Unloading stops the sequences that play its
// bins and drops the pending requests that name them first.
//
// Failures are reported through the assertion handler and the front end
// carries on. After construction nothing is allocated but the data of the
// masters loaded. Main thread only, no locks; `start` may be re-entered
// from a sequence that stops inside `update` or `stopAll`.

#include <cstdint>

#include "common/allocator.h"
#include "common/singleton.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/core/resourcemanager/resourcehandler.h"
#include "sequa/sequence.h"

class SequenceBin;
class SequenceMaster;

class Sequa : public CEventHandler, public CResourceHandler, public Singleton<Sequa> {
public:
    static constexpr int32_t scMaxNumSequenceBinsLoaded = 256;
    static constexpr int32_t scMaxNumSequences = 16;
    static constexpr int32_t scMaxNumPendingStarts = 8;
    static constexpr uint16_t scTickPriority = 0x1001;
    static constexpr const char* scResourceType = "SEQUA_SEQ_MASTER";

    // Asserts "m_pAllocator" when null (and then does nothing else);
    // otherwise holds a reference, registers the type, runs init and links
    // both tick messages at 0x1001.
    explicit Sequa(IAllocator* pAllocator);
    // Releases the allocator, unregisters the type, runs shutdown, unlinks.
    ~Sequa() override;

    // Running tick: the game delta (with the debug time scale set while a
    // camera sequence runs), update, display. Paused tick: update with 0,
    // display. Other messages are ignored.
    void HandleEvents(const CMsg& msg) override;

    // Reads `size` bytes into memory from the allocator (16-aligned) and
    // parses the master; answers the data, also when it was refused (then
    // nothing of it is registered). A size larger than the stream holds, or
    // a short read, registers nothing; a size the allocator cannot give
    // answers null. Writes the size to the handler word.
    void* Load(const char* pName, const char* pTypeName, const char* pResourcePath, QvStream* pStream,
               uint32_t size, uint32_t* pHandlerData) override;
    // Stops the sequences playing the master's bins, drops pending requests
    // naming them, removes its bins from the table and frees the data.
    // Null asserts "pResource" and frees nothing. Answers true.
    bool Unload(const char* pTypeName, void* pObject) override;

    // The interface's init, an empty table, blank slots, fresh pools.
    static void init();
    // Drops the pending requests, stops every sequence, the interface's
    // shutdown, fresh pools.
    static void shutdown();
    // Retries pending requests, then ticks every active slot by `elapsed`.
    static void update(float elapsed);
    // Starts at once in the lowest free slot, queues (at most 8; a full
    // queue drops silently) or drops with a report when every slot is busy.
    // A deferred request made outside an update waits for the next one.
    // True when a slot or the queue took the request; false when it was
    // refused (no free slot, a bin not loaded or going, a full queue, a bin
    // the slot refused).
    static bool start(const SequenceStartInfo& info);
    static void stopAll();
    static void display();

    // Validates, fixes up and registers; null when invalid.
    static SequenceMaster* parseResource(SequenceMaster* pMaster);
    static SequenceBin* parseResource(SequenceBin* pBin);
    // Removes a bin from the table (the last entry takes its place).
    static void freeResource(SequenceBin* pBin);

    // The bin at a table index, null outside 0 .. count - 1.
    static SequenceBin* getSequenceBin(int32_t index);
    // The first loaded bin with that name (case-sensitive) or identifier.
    static SequenceBin* findSequenceBin(const char* pName);
    static SequenceBin* findSequenceBinById(uint32_t id);
    // The side record of a loaded master's data, or null.
    static SequenceMaster* findSequenceMaster(const void* pData);
    static bool isCameraSequenceActive();
    // Slot 0 .. 15, null outside.
    static Sequence* getSequence(int32_t slot);
    static int32_t getLoadedSequenceBinCount() { return smLoadedSequenceBinCount; }
    static int32_t getPendingStartCount() { return smPendingStartCount; }
    // Takes `pOwner` out of every slot and pending request, so that nothing
    // tells it of an end after it is gone.
    static void forgetOwner(SequenceInstance* pOwner);

    static SequenceBin* smapLoadedSequenceBinList[scMaxNumSequenceBinsLoaded];
    static int32_t smLoadedSequenceBinCount;
    static Sequence smSequences[scMaxNumSequences];
    static SequenceStartInfo smaPendingStarts[scMaxNumPendingStarts];
    static int32_t smPendingStartCount;
    static bool smbInUpdate;
    // Bound to the debug menu by the interface's init.
    static bool smbDisplayInfo;
    static float smTimeScale;

private:
    IAllocator* m_pAllocator;
};
