#pragma once

// The action queue: a ring of records, each naming an action stream to run
// on a character instance or a script function to call, filled at both ends
// during a frame and drained once per frame. Head equal to tail is empty, so
// a ring of n slots queues at most n - 1 records; a record that does not fit
// is dropped with a message. Each record holds its own references (the
// instance; the context and the function) until it is removed or the ring
// is reset. The ring is taken from host memory once; queueing allocates
// nothing. Player thread only.

#include <cstdint>

class LumoCIH;
class LumoValue;

enum LumoActionType : uint32_t {
    LumoActionType_None = 0,
    LumoActionType_Actions = 1,
    LumoActionType_Function = 2,
};

struct LumoActionRecord {
    uint32_t eActionType = LumoActionType_None;
    uint32_t nFrameKind = 0;   // passed to the interpreter's debug frame
    uint32_t nInputWord = 0;   // the input that caused the record; 0 for none
    struct {
        int32_t nFrameMarker = 0;             // the target sprite's marker when queued
        const uint8_t* pActions = nullptr;    // the stream, inside the movie image
        LumoCIH* pCIH = nullptr;              // counted
    } action;
    struct {
        LumoValue* pContext = nullptr;  // the call's this, counted
        LumoValue* pFuncDef = nullptr;  // counted
        int32_t nArgs = 0;              // already on the interpreter stack
    } function;
};

class LumoActionPool {
public:
    LumoActionPool() = default;
    ~LumoActionPool();
    LumoActionPool(const LumoActionPool&) = delete;
    LumoActionPool& operator=(const LumoActionPool&) = delete;

    // Takes the ring of that many records from host memory; false (and no
    // ring, every push dropped) when the size is 0 or the host has no memory.
    bool Init(int32_t nSize);
    // Resets, then gives the ring back.
    void Shutdown();

    // The instance must be defined; the record takes its frame marker.
    void PushBackActions(const uint8_t* pActions, LumoCIH* pCIH, uint32_t nFrameKind, uint32_t nInputWord);
    void PushFrontActions(const uint8_t* pActions, LumoCIH* pCIH, uint32_t nFrameKind, uint32_t nInputWord);
    // The context must be defined.
    void PushBackFunction(LumoValue* pContext, LumoValue* pFuncDef, int32_t nArgs, uint32_t nFrameKind,
                          uint32_t nInputWord);
    void PushFrontFunction(LumoValue* pContext, LumoValue* pFuncDef, int32_t nArgs, uint32_t nFrameKind,
                           uint32_t nInputWord);

    // Removes the first action record that targets the instance; the records
    // keep their order. True when one was removed.
    bool RemoveActionsOf(LumoCIH* pCIH);

    int32_t Count() const;
    // The walk from head to tail by slot index.
    int32_t First() const { return m_iHead; }
    int32_t Next(int32_t iOffset) const { return m_iActionPoolSize ? (iOffset + 1) % m_iActionPoolSize : 0; }
    bool IsEnd(int32_t iOffset) const { return iOffset == m_iTail; }
    // The record in that slot; null (reported) outside the ring.
    LumoActionRecord* At(int32_t iOffset);
    int32_t GetSize() const { return m_iActionPoolSize; }

    // Takes the record at the head out of the ring with its references (the
    // caller releases them with ReleaseRecord); false when empty.
    bool PopFront(LumoActionRecord* out);
    static void ReleaseRecord(LumoActionRecord* record);

    // Releases what every record holds and empties the ring.
    void Reset();
    // Passes every record's references to the collector's visitor.
    void VisitReferences();

private:
    // The slot a new record goes into, or null (with the message) when full.
    LumoActionRecord* ClaimBack();
    LumoActionRecord* ClaimFront();

    LumoActionRecord* m_aRecords = nullptr;
    int32_t m_iActionPoolSize = 0;
    int32_t m_iHead = 0;
    int32_t m_iTail = 0;
};
