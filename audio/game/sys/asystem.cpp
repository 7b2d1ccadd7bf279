// The audio system: managers made, started, ticked and ended in order.
#include "audio/game/sys/asystem.h"

#include "audio/game/cmn/asession.h"
#include "audio/game/cmn/sequence.h"
#include "audio/game/cmn/soundprovider.h"
#include "audio/game/cmn/track.h"
#include "audio/game/cmn/voice.h"
#include "audio/game/sys/adebug.h"
#include "audio/game/sys/amicrophone.h"
#include "audio/game/sys/amixer.h"
#include "audio/game/sys/amusicmanager.h"
#include "audio/game/sys/asoundmanager.h"
#include "audio/game/sys/astreammanager.h"
#include "audio/game/sys/emitter.h"

namespace {

// Deletes a manager when its singleton exists.
template <class T>
void DeleteSingleton() {
    // Deleting a null pointer does nothing, so a manager that was never made needs no check.
    delete T::GetSingletonPtr();
}

}  // namespace

// Covers a system deleted without Shutdown. Shutdown sets the pointer to null after its own
// Release, so the reference is given back only once.
ASystem::~ASystem() {
    if (m_pAllocator != nullptr) m_pAllocator->Release();
}

// On failure nothing is undone here: the managers made so far stay, and Shutdown has to be called
// to end them.
bool ASystem::InitOnce(IAllocator* pAllocator, const ASessionPoolConfig* pConfig) {
    ZU_ASSERT_MSG(pAllocator, "ASystem::InitOnce(): requires valid Allocator!\n");
    m_pAllocator = pAllocator;
    bool ok = false;
    if (pAllocator != nullptr) {
        // Holds the allocator for as long as the system uses it; Shutdown or the destructor gives
        // this reference back.
        pAllocator->AddRef();
        // All managers are made before the first Init, so each one exists whichever step of the
        // chain fails. The pointers are not kept here, as later code reaches the managers through
        // their singletons.
        new SoundProviderSND9;
        new ASoundManager;
        new AStreamManager;
        new AMusicManager;
        new AMixer;
        new AMicrophoneManager;
        new ASessionManager;
        // Written as one chain so that the first failure stops the rest.
        ok = SoundProvider::GetSingleton().Init(pAllocator) && ASoundManager::GetSingleton().Init(pAllocator) &&
             AStreamManager::GetSingleton().Init() && AMusicManager::GetSingleton().Init(pAllocator) &&
             AMixer::GetSingleton().Init(pAllocator) && AMicrophoneManager::GetSingleton().InitModule(pAllocator) &&
             Emitter_InitTable() && Track_InitModule() && Sequence_InitModule() && Voice_InitModule() &&
             InitEmitterPool() && pConfig != nullptr && ASessionManager::GetSingleton().Init(*pConfig);
    }
    AudioDebugPrintf(AUDIO_DBG_MODULE, "ASystem::InitOnce() %s\n", ok ? "OK." : "FAIL!");
    // Made even after a failed chain or without an allocator; its own failure also makes the
    // result false.
    ADebug* debug = new ADebug;
    if (!debug->Init(pAllocator)) ok = false;
    return ok;
}

bool ASystem::Update(uint32_t timeMs) {
    // The step is measured against the previous frame's time, so it must be taken before m_clock
    // is overwritten. The clock moves on even in a frame that fails below, which keeps the next
    // step from covering both.
    const float dt = StepSeconds(m_clock, timeMs);
    m_clock = timeMs;
    // After a start without an allocator no manager exists: the frame fails.
    AMixer* mixer = AMixer::GetSingletonPtr();
    AStreamManager* streams = AStreamManager::GetSingletonPtr();
    AMusicManager* music = AMusicManager::GetSingletonPtr();
    if (mixer == nullptr || streams == nullptr || music == nullptr) return false;
    bool ok = mixer->Update(dt);
    Audio_EmiUpdate(dt);
    // The update stands before the && so that an earlier failure does not skip it; the same holds
    // for the music below.
    ok = streams->Update() && ok;
    ok = music->Update() && ok;
    if (ADebug* debug = ADebug::GetSingletonPtr()) debug->Update();
    return ok;
}

// Ends what InitOnce started, with the sound provider, which was started first, going last among
// the managers. Each singleton is looked up before use, so a start that failed partway can be
// ended too. The managers' own results are not passed on: false means only that no allocator was
// held, as on a second call.
bool ASystem::Shutdown() {
    if (ADebug* debug = ADebug::GetSingletonPtr()) {
        debug->Shutdown();
        delete debug;
    }
    if (ASessionManager* sessions = ASessionManager::GetSingletonPtr()) {
        sessions->Shutdown();
        delete sessions;
    }
    ExitEmitterPool();
    Voice_ExitModule();
    Sequence_ExitModule();
    Emitter_FreeTable();
    if (AStreamManager* streams = AStreamManager::GetSingletonPtr()) streams->Shutdown();
    DeleteSingleton<AStreamManager>();
    if (ASoundManager* sounds = ASoundManager::GetSingletonPtr()) sounds->Shutdown();
    DeleteSingleton<ASoundManager>();
    if (AMicrophoneManager* microphones = AMicrophoneManager::GetSingletonPtr()) microphones->Shutdown();
    DeleteSingleton<AMicrophoneManager>();
    if (AMixer* mixer = AMixer::GetSingletonPtr()) mixer->Shutdown();
    DeleteSingleton<AMixer>();
    if (AMusicManager* music = AMusicManager::GetSingletonPtr()) music->Shutdown();
    DeleteSingleton<AMusicManager>();
    if (SoundProvider* provider = SoundProvider::GetSingletonPtr()) provider->Shutdown();
    DeleteSingleton<SoundProvider>();
    if (m_pAllocator == nullptr) return false;
    // Released only after the managers that were given the allocator are gone.
    m_pAllocator->Release();
    m_pAllocator = nullptr;
    return true;
}

void* ASystem::Alloc(uint32_t size, uint32_t alignment) {
    void* block = nullptr;
    if (m_pAllocator != nullptr && size > 0) {
        AllocParam align(Zu::Allocator::ALLOC_PARAM_ALIGNMENT, alignment);
        block = m_pAllocator->Alloc(size, &align);
    }
    // A running total of requested bytes, which Free does not lower. The print divides in whole
    // numbers, so 1536 bytes show as 1 kb.
    m_allocated += size;
    AudioDebugPrintf(AUDIO_DBG_MEMORY, "Audio system has allocated : %d kb (%d bytes)\n",
                     static_cast<int>(m_allocated / 1024), static_cast<int>(m_allocated));
    return block;
}

// Needs the allocator the block came from, so blocks must be returned before Shutdown drops it;
// afterwards this answers false and frees nothing.
bool ASystem::Free(void* block) {
    if (m_pAllocator == nullptr || block == nullptr) return false;
    m_pAllocator->Free(block, 0);
    return true;
}

// The system stays in place even when the start fails, so the caller still has to call
// Audio_SystemShutdown.
bool Audio_SystemInit(IAllocator* pAllocator, const ASessionPoolConfig* pConfig) {
    ASystem* system = new ASystem;
    return system->InitOnce(pAllocator, pConfig);
}

bool Audio_SystemUpdate(uint32_t timeMs) {
    ASystem* system = ASystem::GetSingletonPtr();
    return system != nullptr && system->Update(timeMs);
}

bool Audio_SystemShutdown() {
    ASystem* system = ASystem::GetSingletonPtr();
    if (system == nullptr) return false;
    // The result is kept because the system is deleted next, whether or not its shutdown
    // succeeded.
    const bool ok = system->Shutdown();
    delete system;
    return ok;
}
