// The sequence instance: its attributes, its messages, the chain of bins
// and the audio that goes with it.
#include "sequa/sequenceinstance.h"

#include <cstring>

#include "common/assert.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/attributehandler/systemcommands.h"
#include "framework/core/entity/baseptrmsgdata.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/toolkits/sound/sound.h"
#include "pyra/src/glue/vfxglue.h"
#include "sequa/sequa.h"
#include "sequa/sequence.h"
#include "sequa/sequencebin.h"

// Builds a play chain from attribute packets and moves it on by events. HandleAttributes collects
// masters, messages and flags and settles on a bin; HandleEvents reacts to the start and prime
// messages; onSequenceEnd picks the next bin or hands over to another instance. These paths share
// m_pSeqBin, the bin the next start request will carry, so it must be chosen before a start. The
// link to the start message is dropped when a bin starts and restored when the chain is over.
// Audio has its own small state, which moves from a GUID through priming to one playback.
const ClassID SequenceInstance::s_classId = "SequenceInstance";

namespace {

constexpr uint32_t kGuidBytes = 16;

// The pointer comparison settles equal addresses and two nulls; strcmp runs only when both names
// exist.
bool IsSameClass(ClassID a, ClassID b) { return a == b || (a != nullptr && b != nullptr && std::strcmp(a, b) == 0); }

// An unregistered id matches no message, so an instance without a prime message ignores that
// branch of HandleEvents.
bool IsMsg(const CMsg& msg, const CEventId& id) { return id.IsRegistered() && msg.GetMsgId() == GetMsgId(id); }

// A message the instance receives, registered again under a repeated command.
void ReadActivation(SequenceInstance& instance, CEventId& id, const AttributeCommand& command) {
    RegisterBasePtrActivation(instance, id, command.GetAs_QvChar_ptr());
}

// The 16 bytes of the audio asset's GUID; false (reported) when the command
// has fewer.
bool ReadAudioGuid(const AttributeCommand& command, Guid* pOut) {
    // The size is tested before the pointer is taken, so a short command and a null pointer end in
    // the same check. On failure *pOut keeps its former value.
    const void* pGuid = command.GetDataSize() >= kGuidBytes ? command.GetAs_void_ptr() : nullptr;
    ZU_CHECK(pGuid, false);
    *pOut = command.GetAs_QVSGUID();
    return true;
}

}  // namespace

SequenceInstance::SequenceInstance(const AttributePacket* pPacket) : Base(pPacket) {
    // An instance whose packets carry no placement hands the identity to the front end.
    QvMatrixSetIdentity(&m_matrix);
    m_seqMasterArray.reserve(kMasterCapacity);
}

SequenceInstance::~SequenceInstance() {
    // A sequence still running keeps no address of a gone owner.
    Sequa::forgetOwner(this);
    // The two received messages were registered with this instance, so their release needs it too;
    // the finished message is only sent and is released by its id alone.
    ReleaseBasePtrActivation(*this, m_primeAudioMsg);
    ReleaseBasePtrActivation(*this, m_startMsg);
    ReleaseBasePtrOutput(m_finishedMsg);
}

void SequenceInstance::HandleAttributes(const AttributePacket* pPacket) {
    Base::HandleAttributes(pPacket);
    // The system commands are read in a first pass because CMD_BinName below may fall back on the
    // masters. With a master and a known bin name in one packet, addMaster selects the master's
    // first bin and the second pass then replaces it with the named one, wherever the two stand in
    // the packet.
    for (AttributeCommandIterator it(pPacket, CSystemCommands::ClassName); !it.IsFinished(); ++it) {
        Guid id;
        if (it->GetCommandId() == CSystemCommands::CMD_ResourceId) {
            if (CSystemCommands::ReadResourceId(*it, &id)) addMaster(id);
        } else if (it->GetCommandId() == CSystemCommands::CMD_LoadMatrix) {
            it->GetAs_QvMatrix(&m_matrix);
        }
    }
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        const AttributeCommand& command = *it;
        switch (command.GetCommandId()) {
            case CMD_StartMsg: ReadActivation(*this, m_startMsg, command); break;
            case CMD_BinName:
                if (SequenceBin* bin = Sequa::findSequenceBin(command.GetAs_QvChar_ptr())) {
                    m_pSeqBin = bin;
                    // Without this flag onSequenceEnd skips the masters, so the named bin plays
                    // alone and the hand-over follows it.
                    m_flags &= ~SI_PLAYING_MASTERS;
                } else {
                    // An unknown name falls back to the masters; with none loaded, the bin chosen
                    // earlier stays.
                    selectFirstMaster();
                }
                break;
            case CMD_NextInstance: m_nextInstanceGuid = command.GetAs_QVSGUID(); break;
            case CMD_FinishedMsg: RegisterBasePtrOutput(m_finishedMsg, command.GetAs_QvChar_ptr()); break;
            case CMD_KeepWorld:
            case CMD_UseTransform: {
                const uint32_t bit = command.GetCommandId() == CMD_KeepWorld ? SI_KEEP_WORLD : SI_USE_TRANSFORM;
                m_flags = command.GetAs_QvUInt32() != 0 ? m_flags | bit : m_flags & ~bit;
                break;
            }
            case CMD_PrimeAudioMsg: ReadActivation(*this, m_primeAudioMsg, command); break;
            case CMD_AudioGuid:
                // Only a readable GUID takes the state out of AUDIO_NONE, in which prime messages
                // are ignored and a start gives no audio warning.
                if (ReadAudioGuid(command, &m_audioGuid)) m_audioState = AUDIO_NOT_PRIMED;
                break;
            default: break;
        }
    }
}

// Skips a GUID that finds no data or data of another type. A GUID given twice is stored twice, so
// its bins play twice.
void SequenceInstance::addMaster(const Guid& id) {
    const char* type = nullptr;
    const void* data = CResourceManager::Find(&id, &type, nullptr, nullptr);
    if (data == nullptr || type == nullptr || std::strcmp(type, Sequa::scResourceType) != 0) return;
    const size_t capacity = m_seqMasterArray.capacity();
    ZU_ASSERT(capacity);
    m_seqMasterArray.push_back(data);
    ZU_ASSERT(m_seqMasterArray.capacity() == capacity);
    // Later masters only extend the chain. In single-bin mode, though, a master from a later
    // packet switches the instance to master mode.
    if ((m_flags & SI_PLAYING_MASTERS) == 0) selectFirstMaster();
}

bool SequenceInstance::QueryInterface(ClassID classId, void** ppInterface) {
    // Storing the SequenceInstance pointer itself is what makes the static_cast from void* in
    // onSequenceEnd valid.
    if (IsSameClass(classId, s_classId)) {
        *ppInterface = this;
        return true;
    }
    return Base::QueryInterface(classId, ppInterface);
}

void SequenceInstance::HandleEvents(const CMsg& msg) {
    if (IsMsg(msg, m_startMsg)) {
        startSequence();
        switch (m_audioState) {
            case AUDIO_NOT_PRIMED: ZU_WARNING(false, "SequenceInstance::HandleEvents : Audio was never primed"); break;
            case AUDIO_PRIMING:
                ZU_WARNING(false, "SequenceInstance::HandleEvents : Audio was not done priming");
                break;
            case AUDIO_PRIMED:
                playAudio();
                // A primed stream serves one start; the next one needs a new prime message.
                m_audioState = AUDIO_NOT_PRIMED;
                break;
            default: break;
        }
    } else if (IsMsg(msg, m_primeAudioMsg)) {
        // Repeated prime messages are dropped while priming or primed, so the stream handle is not
        // overwritten.
        if (m_audioState == AUDIO_NOT_PRIMED) primeAudio();
    }
}

SequenceMaster* SequenceInstance::master(size_t index) const {
    return index < m_seqMasterArray.size() ? Sequa::findSequenceMaster(m_seqMasterArray[index]) : nullptr;
}

void SequenceInstance::selectFirstMaster() {
    if (m_seqMasterArray.empty()) return;
    m_currentMaster = 0;
    m_flags |= SI_PLAYING_MASTERS;
    m_binIndex = 0;
    SequenceMaster* first = master(0);
    if (first != nullptr && first->getNumSequenceBins() > 0) {
        m_pSeqBin = first->getSequenceBin(0);
        // m_binIndex names the bin to play after the current one, hence 1 once bin 0 is chosen. If
        // the master is not loaded or has no bins, it stays 0 and m_pSeqBin is unchanged.
        m_binIndex = 1;
    }
}

void SequenceInstance::startSequence() {
    // Leaving before the unlink keeps an instance without a bin listening.
    if (m_pSeqBin == nullptr) return;
    // Unlinked before the start: a bin that ends at once has linked the
    // instance again by the time the start returns.
    if (isListening()) UnLinkMsg(m_startMsg);
    requestStart();
}

void SequenceInstance::startChained() {
    if (m_pSeqBin == nullptr) return;
    // An instance that receives a hand-over may still be waiting for its own start message.
    if (isListening()) UnLinkMsg(m_startMsg);
    // No sequence of this instance will end to link it again: refused, it
    // listens for its start message as at the end of a chain.
    if (!requestStart() && m_startMsg.IsRegistered() && !IsLinkedToMsg(m_startMsg))
        LinkMsg(m_startMsg, kBasePtrMsgFormat);
}

bool SequenceInstance::requestStart() {
    SequenceStartInfo info;
    std::memset(&info.mTransform, 0, sizeof info.mTransform);
    VFXGlue_MatrixToMat44(&info.mTransform, &m_matrix);
    info.mFlags = 0;
    if ((m_flags & SI_KEEP_WORLD) != 0) info.mFlags |= SEQSTART_KEEP_WORLD;
    if ((m_flags & SI_USE_TRANSFORM) != 0) info.mFlags |= SEQSTART_USE_TRANSFORM;
    info.mSequenceBinId = 0;
    info.mpSequenceBin = m_pSeqBin;
    // The destructor passes this same pointer to Sequa::forgetOwner.
    info.mpOwner = this;
    return Sequa::start(info);
}

// Two masters with 2 and 1 bins: the start plays bin 0 with m_binIndex 1. The first end plays bin
// 1 and sets 2; the second finds 2 >= 2, moves to master 1 and plays its bin 0; the third runs out
// of masters, rewinds and hands over.
void SequenceInstance::onSequenceEnd() {
    if ((m_flags & SI_PLAYING_MASTERS) != 0) {
        SequenceMaster* current = master(m_currentMaster);
        const uint32_t count = current != nullptr ? current->getNumSequenceBins() : 0;
        bool finished = false;
        if (m_binIndex >= count) {
            ++m_currentMaster;
            m_binIndex = 0;
            if (m_currentMaster >= m_seqMasterArray.size()) {
                // Rewinds, so that the next start message plays the chain from its beginning.
                selectFirstMaster();
                finished = true;
            }
        }
        if (!finished) {
            current = master(m_currentMaster);
            if (current != nullptr && m_binIndex < current->getNumSequenceBins()) {
                m_pSeqBin = current->getSequenceBin(m_binIndex);
                ++m_binIndex;
                ZU_CHECK_MSG(m_pSeqBin, , "m_pSeqBin");
                startChained();
                return;
            }
        }
    }
    void* pNext = nullptr;
    if (SimManager* sim = SimManager::GetSingletonPtr())
        Base::SafeQueryInterface(sim->FindEntity(m_nextInstanceGuid, nullptr), s_classId, &pNext);
    // An instance that names itself as next counts as having none and does not loop. On a real
    // hand-over this instance's audio is left running.
    if (pNext != nullptr && pNext != this)
        static_cast<SequenceInstance*>(pNext)->startChained();
    else
        stopAudio();
    if (m_finishedMsg.IsRegistered()) CEventHandler::SendEventIfLinked(m_finishedMsg);
    if (m_startMsg.IsRegistered() && !IsLinkedToMsg(m_startMsg)) LinkMsg(m_startMsg, kBasePtrMsgFormat);
}

void SequenceInstance::primeAudio() {
    m_soundHandle = 0;
    // Set before the call, so that a callback made inside Sound::Prime is not overwritten.
    m_audioState = AUDIO_PRIMING;
    uint32_t stream = 0;
    const bool primed = Sound::Prime(&stream, m_audioGuid, &SequenceInstance::onPrimed, reinterpret_cast<uintptr_t>(this));
    m_soundHandle = stream;
    // Without a successful prime there is no callback to wait for; the next start goes to
    // playAudio, which does nothing if the handle is 0.
    if (!primed) m_audioState = AUDIO_PRIMED;
}

void SequenceInstance::onPrimed(uint32_t /*hStream*/, int32_t status, uintptr_t user) {
    auto* instance = reinterpret_cast<SequenceInstance*>(user);
    // Any status but 1 leaves the state at AUDIO_PRIMING, so a start then only warns.
    if (instance != nullptr && status == 1) instance->m_audioState = AUDIO_PRIMED;
}

void SequenceInstance::playAudio() {
    // The handle was widened from 32 bits in primeAudio, so the cast loses nothing.
    if (m_soundHandle != 0) Sound::PlayStream(static_cast<uint32_t>(m_soundHandle));
}

void SequenceInstance::stopAudio() {
    if (m_soundHandle == 0) return;
    Sound::StopStream(static_cast<uint32_t>(m_soundHandle));
    // Makes a second stop, or a later play without a new prime, do nothing.
    m_soundHandle = 0;
}
