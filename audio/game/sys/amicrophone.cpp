// The microphone slots: claim and release, and the position and orientation
// the emitters hear from.
#include "audio/game/sys/amicrophone.h"

#include <cmath>
#include <cstring>
#include <new>

#include "audio/game/sys/adebug.h"
#include "common/assert.h"
#include "modules/npc/npcmaths.h"

namespace {

// Holds the pose of each microphone slot and which slots are claimed. InitModule takes the slots'
// memory from the allocator and starts each one zeroed with an identity orientation; Shutdown
// gives it back. Claiming and moving are independent: SetPosition writes to a slot whether it is
// claimed or not, and Slot screens the handle for the calls that touch a pose. The Audio_
// functions find the manager and forward to it, the last one after turning a view direction into
// angles.
void BuildMicrophone(AMicrophone* m) {
    std::memset(m, 0, sizeof *m);
    for (int i = 0; i < 4; ++i) m->orientation[i][i] = 1.0f;
}

}  // namespace

bool AMicrophoneManager::InitModule(IAllocator* pAllocator) {
    bool ok = pAllocator != nullptr;
    if (ok) {
        m_pAllocator = pAllocator;
        // The reference is taken before the blocks and kept even if one of them fails; Shutdown
        // releases it.
        pAllocator->AddRef();
        for (uint8_t i = 0; i < m_nMics; ++i) {
            AllocParam align(Zu::Allocator::ALLOC_PARAM_ALIGNMENT, 16);
            void* block = pAllocator->Alloc(sizeof(AMicrophone), &align);
            if (block == nullptr) {
                ok = false;
                // The slot's pointer stays null, which makes the calls on that slot answer false
                // or null.
                continue;
            }
            m_pMics[i] = new (block) AMicrophone;
            BuildMicrophone(m_pMics[i]);
        }
    }
    AudioDebugPrintf(AUDIO_DBG_MODULE, "AMicrophoneManager::InitModule() %s\n", ok ? "OK." : "FAIL!");
    return ok;
}

void AMicrophoneManager::Shutdown() {
    // A null allocator marks a manager never set up or already shut down, so the destructor may
    // call this after an explicit Shutdown.
    if (m_pAllocator == nullptr) return;
    for (AMicrophone*& m : m_pMics) {
        // No destructor call is needed, as the struct holds only plain numbers.
        if (m != nullptr) m_pAllocator->Free(m, 0);
        m = nullptr;
    }
    m_pAllocator->Release();
    m_pAllocator = nullptr;
}

bool AMicrophoneManager::ClaimMicrophone(uint32_t, int32_t* handle) {
    *handle = -1;
    // m_nClaimed must equal the number of set flags; claim and release change both together.
    if (m_nClaimed >= m_nMics) return false;
    for (uint8_t i = 0; i < m_nMics; ++i) {
        if (m_claimed[i] != 0) continue;
        *handle = i;
        m_claimed[i] = 1;
        ++m_nClaimed;
        return true;
    }
    return false;
}

bool AMicrophoneManager::ReleaseMicrophone(uint32_t, int32_t* handle) {
    const int32_t h = *handle;
    // The range is tested before the flag is read, since the handle is the index.
    if (h < 0 || h >= m_nMics || m_claimed[h] == 0) return false;
    --m_nClaimed;
    m_claimed[h] = 0;
    *handle = -1;
    return true;
}

AMicrophone* AMicrophoneManager::Slot(uint8_t handle, [[maybe_unused]] const char* what) const {
    ZU_ASSERT_MSG(m_nMics > 0, "AMicrophoneManager::%s(%d) but no mic setup.\n", what, handle);
    ZU_ASSERT_MSG(handle < m_nMics, "AMicrophoneManager::%s(%d): bad hMicrophone (max %d).\n", what, handle, m_nMics);
    // Repeats the tests of the assertions, so a bad handle gives null even where those are
    // compiled out.
    return m_nMics > 0 && handle < m_nMics ? m_pMics[handle] : nullptr;
}

bool AMicrophoneManager::SetPosition(uint8_t handle, const float position[3], const float angles[3], uint32_t) {
    AMicrophone* m = Slot(handle, "SetPosition");
    if (m == nullptr) return false;
    QvMatrix r{};
    const QvV3d euler{angles[0], angles[1], angles[2]};
    EulerToMatrix(&r, &euler);
    // One axis per row; the copy below turns them into columns, so a row vector times the matrix
    // gives its components along right, up and at.
    const float rows[3][3] = {{r.right.x, r.right.y, r.right.z}, {r.up.x, r.up.y, r.up.z}, {r.at.x, r.at.y, r.at.z}};
    // The transpose: world directions into the microphone's frame.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) m->orientation[i][j] = rows[j][i];
        m->orientation[i][3] = 0.0f;
    }
    // No translation goes into the matrix; readers take the position separately.
    m->orientation[3][0] = m->orientation[3][1] = m->orientation[3][2] = 0.0f;
    m->orientation[3][3] = 1.0f;
    m->position[0] = position[0];
    m->position[1] = position[1];
    m->position[2] = position[2];
    m->position[3] = 1.0f;
    return true;
}

bool AMicrophoneManager::GetPosition(uint8_t handle, float out[4]) const {
    const AMicrophone* m = Slot(handle, "GetPosition");
    if (m == nullptr) return false;
    // Copies four floats, so `out` needs room for the fourth, which SetPosition sets to 1.
    std::memcpy(out, m->position, sizeof m->position);
    return true;
}

// The pointer leads into the slot itself: it shows later moves and must not be used after
// Shutdown.
const float (*AMicrophoneManager::GetOrientationMatrix(uint8_t handle) const)[4] {
    const AMicrophone* m = Slot(handle, "GetOrientationMatrix");
    return m != nullptr ? m->orientation : nullptr;
}

// Without a running audio system the façade answers false (a claim, no handle).
bool Audio_SetMicrophonePosition(uint8_t handle, const float position[3], const float angles[3], uint32_t word) {
    AMicrophoneManager* mics = AudioModule<AMicrophoneManager>();
    return mics != nullptr && mics->SetPosition(handle, position, angles, word);
}

bool Audio_ClaimMicrophone(uint32_t word, int32_t* handle) {
    AMicrophoneManager* mics = AudioModule<AMicrophoneManager>();
    if (mics != nullptr) return mics->ClaimMicrophone(word, handle);
    *handle = -1;
    return false;
}

bool Audio_ReleaseMicrophone(uint32_t word, int32_t* handle) {
    AMicrophoneManager* mics = AudioModule<AMicrophoneManager>();
    return mics != nullptr && mics->ReleaseMicrophone(word, handle);
}

bool Audio_SetMicrophone(uint8_t handle, const float position[3], const float at[3], float) {
    // The clamp keeps asin in its domain: rounding may leave at.y at -1.0001, which would give NaN
    // instead of a quarter turn. For at = (1, 0, 0) the pitch is 0 and the yaw atan2(1, 0), a
    // quarter turn.
    const float y = std::fmax(-1.0f, std::fmin(1.0f, -at[1]));
    const float angles[3] = {std::asin(y), std::atan2(at[0], at[2]), 0.0f};
    return Audio_SetMicrophonePosition(handle, position, angles, 0);
}
