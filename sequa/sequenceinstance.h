#pragma once

// A placed entity (class "SequenceInstance") that plays cinematics: on its
// start message it asks the front end to play one named bin, or every bin
// of its masters in order, chains to the next bin when the running one
// ends, then hands over to a next instance, sends its finished message and
// listens for the start message again. An optional audio stream is primed
// on its prime message and played with the start.
//
// Attributes: "CSystemCommands" 0 a master's resource GUID (up to 8 without
// the array growing), 1 the placement; "SequenceInstance" 0 start message,
// 1 bin name, 2 next instance's GUID, 3 finished message, 4 keep the world,
// 5 place by the matrix (u32, nonzero = on), 6 prime message, 7 audio GUID.
// Masters are kept as the resource data the resource manager holds and
// resolved through the front end when used, so an unloaded one plays
// nothing. An instance destroyed while its sequence runs is forgotten by
// the front end first. Main thread only; onSequenceEnd runs inside the
// front end's update or shutdown.

#include <cstdint>
#include <vector>

#include "common/guid.h"
#include "framework/core/entity/base.h"
#include "vandre/src/qvmatrix.h"

class SequenceBin;
class SequenceMaster;

enum : uint32_t {
    SI_PLAYING_MASTERS = 1u << 0,
    SI_KEEP_WORLD = 1u << 1,
    SI_USE_TRANSFORM = 1u << 2,
};

class SequenceInstance : public Base {
public:
    static const ClassID s_classId;  // "SequenceInstance"

    enum : int32_t { AUDIO_NONE = 0, AUDIO_NOT_PRIMED = 1, AUDIO_PRIMING = 2, AUDIO_PRIMED = 3 };
    enum : uint32_t {
        CMD_StartMsg = 0,
        CMD_BinName = 1,
        CMD_NextInstance = 2,
        CMD_FinishedMsg = 3,
        CMD_KeepWorld = 4,
        CMD_UseTransform = 5,
        CMD_PrimeAudioMsg = 6,
        CMD_AudioGuid = 7,
    };
    static constexpr uint32_t kMasterCapacity = 8;

    explicit SequenceInstance(const AttributePacket* pPacket);
    ~SequenceInstance() override;

    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    void HandleEvents(const CMsg& msg) override;

    // Starts m_pSeqBin (nothing without one) and stops listening for the
    // start message, whether or not a slot was free.
    void startSequence();
    // The same for a start the chain makes (its next bin, or the hand-over
    // to this instance): a start the front end refuses leaves the instance
    // listening for its start message.
    void startChained();
    // The sequence this instance started has stopped: the next bin of the
    // chain, or the hand-over, the finished message and listening again.
    void onSequenceEnd();
    // Master mode at the first bin of the first master.
    void selectFirstMaster();
    void primeAudio();
    void playAudio();
    void stopAudio();

    uint32_t getFlags() const { return m_flags; }
    SequenceBin* getSequenceBin() const { return m_pSeqBin; }
    uint32_t getBinIndex() const { return m_binIndex; }
    size_t getCurrentMaster() const { return m_currentMaster; }
    size_t getNumMasters() const { return m_seqMasterArray.size(); }
    int32_t getAudioState() const { return m_audioState; }
    uintptr_t getSoundHandle() const { return m_soundHandle; }
    const Guid& getNextInstanceGuid() const { return m_nextInstanceGuid; }
    const Guid& getAudioGuid() const { return m_audioGuid; }
    const QvMatrix& getMatrix() const { return m_matrix; }
    bool isListening() const { return m_startMsg.IsRegistered() && IsLinkedToMsg(m_startMsg); }

private:
    // Asks the front end to start m_pSeqBin; true when it took the request.
    bool requestStart();
    static void onPrimed(uint32_t hStream, int32_t status, uintptr_t user);
    // The side record of master `index`, null when it is no longer loaded.
    SequenceMaster* master(size_t index) const;
    void addMaster(const Guid& id);

    CEventId m_primeAudioMsg;
    CEventId m_startMsg;
    CEventId m_finishedMsg;
    Guid m_nextInstanceGuid;
    QvMatrix m_matrix;
    // The masters' resource data, in packet order.
    std::vector<const void*> m_seqMasterArray;
    // An index, so that it stays valid when the array grows.
    size_t m_currentMaster = 0;
    uint32_t m_flags = 0;
    SequenceBin* m_pSeqBin = nullptr;
    uint32_t m_binIndex = 0;
    Guid m_audioGuid{0, 0, 0, 0};
    uintptr_t m_soundHandle = 0;
    int32_t m_audioState = AUDIO_NONE;
};
