// The particle system's type record, its init checks and patching, the
// packet pool, instance sizes, packet set-up and release, and the motion of
// one particle.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "common/assert.h"
#include "common/report.h"
#include "pyra/src/glue/vfxglue.h"
#include "pyra/shapes/splinepath.h"
#include "pyra/src/pyradebug.h"
#include "pyra/src/tfxsequencer.h"
#include "pyra/src/types/teffectparticlesystem.h"

using namespace PrtLayout;

// Null until ParticleSystem_PostLoad makes the pool, and null again after Close. GetInstanceSize
// counts a null pool as no free packets, so systems created then carry their own.
VFXPool* gFastParticlePacketsPool = nullptr;
int32_t gsNumberFastParticlePacketsInPool = 0;
VFXEmitRequest* gpParticleEmitRequest = nullptr;

namespace {

// The pool's budget: 512 KB less 64 bytes of alignment slack, at most 521
// packets, halved (the second half served a double buffer this platform
// never uses).
constexpr int32_t kPoolBudget = 0x80000 - 64;
constexpr int32_t kPoolMaxPackets = 521;
constexpr uint32_t kPacketAlignment = 64;
constexpr uint32_t kHeadRounding = 32;
constexpr uint32_t kPhaseBits = 0xFFFu;

// Works for any non-zero step, not just powers of two: RoundUp(100, 32) is 131 / 32 * 32 = 128,
// and a value already on a step stays as it is.
uint32_t RoundUp(uint32_t value, uint32_t to) { return (value + to - 1) / to * to; }

// Copies the bytes out, since an init block need not be aligned for a 32-bit read.
uint32_t ReadU32(const void* at) {
    uint32_t v;
    std::memcpy(&v, at, 4);
    return v;
}

// Rounds up, so a last packet that is only partly filled still counts: kSlots particles take one
// packet, kSlots + 1 take two.
int32_t PacketsFor(int32_t maxParticles) { return (maxParticles + TFastParticlePacket::kSlots - 1) / TFastParticlePacket::kSlots; }

class ParticleSystemType : public TEffect::TType {
public:
    ParticleSystemType() : TType("ParticleSystem", VFXTypeId(".prt"), 0, 5) {}
    uint32_t GetInitSize() override { return kInitSize; }

    // Answers null for a good init, else the reason it is refused. PartAOf and PartBOf add the
    // stored offsets without any check, so they rely on these tests.
    const char* CheckInit(const uint8_t* data, uint64_t room) override {
        const uint32_t a = ReadU32(data + kPartA), b = ReadU32(data + kPartB);
        // `a > room` has to come before `room - a`: both are unsigned, and the subtraction would
        // wrap to a huge number for an offset past the end.
        if (a < kInitSize || a > room || room - a < kPartASize) return "particle part A outside the init";
        if (b < kInitSize || b > room || room - b < kPartBSize) return "particle part B outside the init";
        // The test is on the final address, not the offset, so the place where the block was
        // loaded matters as well.
        if ((reinterpret_cast<uintptr_t>(data) + a) % 16 != 0) return "particle part A not 16-byte aligned";
        if ((reinterpret_cast<uintptr_t>(data) + b) % 64 != 0) return "particle part B not 64-byte aligned";
        return nullptr;
    }

    // Changes the loaded init in place. A count below 1 is raised to 1 and written back, so that
    // GetInstanceSize later plans at least one packet.
    void PatchInit(void* data) override {
        uint8_t* partA = TEffectParticleSystem::PartAOf(data);
        int16_t maxParticles = VFXInitRead<int16_t>(partA, TFastParticleInitPartA::maxParticles);
        if (maxParticles < 1) {
            Pyra::ReportWarning("TEffectParticleSystem::TType::PatchInit: A system must have a least one particle!");
            maxParticles = 1;
            std::memcpy(partA + TFastParticleInitPartA::maxParticles, &maxParticles, sizeof maxParticles);
        }
        // These two values feed only the assert below, hence maybe_unused for builds where it
        // expands to nothing.
        [[maybe_unused]] const uint8_t particleType = partA[TFastParticleInitPartA::particleType];
        [[maybe_unused]] const uint32_t flags2 = VFXInitRead<uint32_t>(partA, TFastParticleInitPartA::flags2);
        ZU_ASSERT(!((flags2 & 0x00000002) &&
                    !((particleType == kParticleType_Fast) || (particleType == kParticleType_Distortion))));
        const uint32_t flags = VFXInitRead<uint32_t>(partA, TFastParticleInitPartA::flags) & ~kPrtFlag_InitOnce;
        std::memcpy(partA + TFastParticleInitPartA::flags, &flags, sizeof flags);
    }

    // Also decides where the packets will live and records it in the init's own flags. The flag is
    // shared by every instance of the init and describes the latest call, so the instance has to
    // be built before the size is asked again.
    uint32_t GetInstanceSize(const void* data, uint32_t* alignment) override {
        *alignment = 16;
        auto* bytes = static_cast<uint8_t*>(const_cast<void*>(data));
        const uint8_t* partA = TEffectParticleSystem::PartAOf(bytes);
        const int32_t p = PacketsFor(VFXInitRead<int16_t>(partA, TFastParticleInitPartA::maxParticles));
        uint32_t flags = ReadU32(bytes + kFlags) & ~kPrtInitFlag_Bit0;
        const uint32_t free = gFastParticlePacketsPool != nullptr ? VFXGlue_PoolNumFree(gFastParticlePacketsPool) : 0;
        const uint32_t head = TEffectParticleSystem::HeadBytes(p, partA[TFastParticleInitPartA::particleType]);
        uint32_t size = head;
        // All or nothing: with 3 packets needed and 2 free in the pool, the instance carries all 3
        // behind its head and takes none from the pool. Only then is the head rounded up and the
        // packet bytes added.
        if (free < static_cast<uint32_t>(p)) {
            size = RoundUp(head, kHeadRounding) + static_cast<uint32_t>(p) * TEffectParticleSystem::kPacketBytes;
            flags |= kPrtInitFlag_Carried;
        } else {
            flags &= ~kPrtInitFlag_Carried;
        }
        std::memcpy(bytes + kFlags, &flags, sizeof flags);
        return size;
    }

    TEffect* CreateInstance(TEffect::CreateParams* params, void* memory) override {
        if (memory == nullptr || params->pEvent == nullptr || params->pEvent->pEffectInit == nullptr) return nullptr;
        return new (memory) TEffectParticleSystem(params, params->pEvent->pEffectInit);
    }
    // Runs the destructor alone. The instance was built by placement new in memory the caller
    // supplied, so that memory is not freed here.
    void DestroyInstance(TEffect* instance) override {
        if (instance != nullptr) instance->~TEffect();
    }
    float GetDetailThreshold(const void* data) override {
        return VFXInitRead<float>(TEffectParticleSystem::PartAOf(const_cast<void*>(data)),
                                  TFastParticleInitPartA::detailStart);
    }

    void Open() override {
        ZU_ASSERT_MSG(!gFastParticlePacketsPool, "gFastParticlePacketsPool is not NULL");
        gsNumberFastParticlePacketsInPool = 0;
        gpParticleEmitRequest = nullptr;
    }
    // Clearing the pointer lets the next ParticleSystem_PostLoad make a new pool, and makes
    // FstPart_Destroy skip the free for a system destroyed after this.
    void Close() override {
        if (gFastParticlePacketsPool == nullptr) return;
        VFXGlue_DestroyPool(gFastParticlePacketsPool);
        gFastParticlePacketsPool = nullptr;
    }
    void PostLoad() override { ParticleSystem_PostLoad(); }
};

ParticleSystemType g_particleSystemType;

}  // namespace

TEffect::TType* VFXParticleSystemType() { return &g_particleSystemType; }

void ParticleSystem_PostLoad() {
    // Once per manager life: a second post-load keeps the pool it has.
    if (gFastParticlePacketsPool != nullptr) return;
    // Whole packets that fit the budget of 524224 bytes. A packet of 1024 bytes, for example,
    // would give 511, below the cap of 521, and the halving further down would leave 255.
    int32_t n = kPoolBudget / static_cast<int32_t>(TEffectParticleSystem::kPacketBytes);
    if (n > kPoolMaxPackets) n = kPoolMaxPackets;
    ZU_ASSERT_MSG(gsNumberFastParticlePacketsInPool >= 0, "Trying to allocate a negative number of TFastParticleDoublePackets");
    if (n <= 0) return;
    n >>= 1;
    gsNumberFastParticlePacketsInPool = n;
    gFastParticlePacketsPool = VFXGlue_CreatePool(static_cast<uint32_t>(n), TEffectParticleSystem::kPacketBytes, kPacketAlignment);
    ZU_ASSERT_MSG(gFastParticlePacketsPool, "NO PARTICLE POOL! Whoever is overbudget - clean it up!");
    if (gFastParticlePacketsPool == nullptr) return;
    // A note of the budget taken, not a fault: a warning here would be a
    // false alarm in every run.
#if !defined(HALDEN_FINAL)
    ReportPrintf(REPORT_DEBUG, "ParticleSystem_PostLoad: allocated %dK for packet pool(%d packets of size %d)\n",
                 n * static_cast<int32_t>(TEffectParticleSystem::kPacketBytes) / 1024, n,
                 static_cast<int32_t>(TEffectParticleSystem::kPacketBytes));
#endif
}

uint8_t* TEffectParticleSystem::PartAOf(void* data) {
    auto* bytes = static_cast<uint8_t*>(data);
    return bytes + ReadU32(bytes + kPartA);
}

uint8_t* TEffectParticleSystem::PartBOf(void* data) {
    auto* bytes = static_cast<uint8_t*>(data);
    return bytes + ReadU32(bytes + kPartB);
}

// Size of the object, then one pointer per packet directly behind it, then, for effect and entity
// particles, one ObjectSlot per particle slot. Slots are counted for full packets, not for
// maxParticles. Packets() and the slot array must follow this same layout.
uint32_t TEffectParticleSystem::HeadBytes(int32_t packetCount, uint8_t particleType) {
    const uint32_t p = static_cast<uint32_t>(packetCount);
    uint32_t bytes = static_cast<uint32_t>(sizeof(TEffectParticleSystem)) + p * static_cast<uint32_t>(sizeof(TFastParticlePacket*));
    if (particleType == kParticleType_Effect || particleType == kParticleType_Entity) {
        bytes = RoundUp(bytes, alignof(ObjectSlot));
        bytes += p * TFastParticlePacket::kSlots * static_cast<uint32_t>(sizeof(ObjectSlot));
    }
    return bytes;
}

void TEffectParticleSystem::GatherStats(VFXStats* stats) {
    TEffect::GatherStats(stats);
    stats->numParticles += fi[0].nbUsed;
    // Packet bytes are charged to the system whether it carries them or borrows them from the
    // pool, so the figure does not depend on how full the pool was.
    stats->bytesUsed += static_cast<uint32_t>(packets) * kPacketBytes + RoundUp(HeadBytes(packets, type), kHeadRounding);
}

void TEffectParticleSystem::FstPart_Destroy() {
    SplinePath_Release(path);
    path = nullptr;
    // Must come before the slots are destroyed and `objects` is cleared, while there are still
    // objects to release.
    FstPart_ReleaseObjects();
    if (objects != nullptr) {
        // The slots are destroyed by hand and no memory is freed for them, as HeadBytes counts
        // their room in the instance's own block.
        for (int32_t i = 0; i < capacity; ++i) objects[i].~ObjectSlot();
        objects = nullptr;
    }
    state |= kPrtState_Empty;
    // Carried packets are part of the instance's memory and go with it; handing them to the pool
    // would give it blocks it does not own.
    if (state & kPrtState_Carried) return;
    TFastParticlePacket** list = Packets();
    for (int32_t i = 0; i < packets; ++i) {
        ZU_ASSERT(((TFastParticlePacket**)(this + 1))[i]);
        if (list[i] != nullptr && gFastParticlePacketsPool != nullptr) VFXGlue_PoolFree(gFastParticlePacketsPool, list[i]);
        list[i] = nullptr;
    }
}

// Moves one particle in one of two ways. Fast and distortion particles are solved from their whole
// age in one go and ignore dt, so the record must still hold the birth position and velocity. The
// other types advance by dt from where the last call left them.
void TEffectParticleSystem::FstPart_AdvanceParticle(TFastParticlePacket* packet, int32_t slot, float dt) {
    TFastParticleBirth& rec = packet->birth[slot];
    uint32_t oldX;
    std::memcpy(&oldX, &rec.pos[0], 4);
    const float a = packet->age[slot];
    float terminal[3];
    VFXInitReadFloats(pPartB, TFastParticleInitPartB::terminal, terminal, 3);
    const float drag = ReadB<float>(TFastParticleInitPartB::drag);
    if (type == kParticleType_Fast || type == kParticleType_Distortion) {
        // f is the share of the velocity difference that is left: with drag 1 and age 1, g is 0.5
        // and f is 0.0625, so k is 0.9375 of dragDistance. With drag 0, f stays 1 and k is 0.
        const float g = 1.0f / (a * drag + 1.0f);
        const float f = g * g * g * g;
        const float k = (1.0f - f) * ReadB<float>(TFastParticleInitPartB::dragDistance);
        for (int i = 0; i < 3; ++i) {
            // Taken before vel is overwritten, because the position below needs the birth
            // difference too.
            const float d = rec.vel[i] - terminal[i];
            rec.vel[i] = terminal[i] + d * f;
            rec.pos[i] = rec.pos[i] + d * k + terminal[i] * a;
        }
    } else {
        if (type == kParticleType_Effect || type == kParticleType_Entity) {
            const float fade =
                a * ReadB<float>(TFastParticleInitPartB::alphaFade) + ReadB<float>(TFastParticleInitPartB::alphaStart);
            const float rate = a * packet->alphaRate[slot] + ReadB<float>(TFastParticleInitPartB::colourStart + 12);
            // The lower of the two lines wins, then it is held between the fourth floats of
            // colourMin and colourMax, 12 bytes in. With fade 0.8, rate 0.5 and limits 0 and 1, v
            // is 0.5 and is stored as 64, since 128 stands for 1.0.
            float v = std::min(fade, rate);
            v = std::max(std::min(v, ReadB<float>(TFastParticleInitPartB::colourMax + 12)),
                         ReadB<float>(TFastParticleInitPartB::colourMin + 12));
            packet->colour[slot] = static_cast<uint16_t>(FloatToInt(128.0f * v));
        }
        packet->size[slot] = std::min(packet->size[slot] + dt * ReadB<float>(TFastParticleInitPartB::sizeRate),
                                      ReadB<float>(TFastParticleInitPartB::sizeMax));
        float wind[3];
        VFXInitReadFloats(pPartB, TFastParticleInitPartB::wind, wind, 3);
        for (int i = 0; i < 3; ++i) {
            // Here `terminal` acts as an acceleration, not as the velocity approached in the
            // branch above. The position step uses the velocity just updated: from rest with
            // terminal -10, no drag and dt 0.1, vel becomes -1 and pos moves by -0.1.
            rec.vel[i] += (terminal[i] + (wind[i] - rec.vel[i]) * drag) * dt;
            rec.pos[i] += rec.vel[i] * dt;
        }
    }
    // The low 12 bits of x's float carry the particle's phase, which the motion has just
    // overwritten, so they are put back from the value saved at the top. For x between 1 and 2
    // this shifts the position by less than 0.0005.
    if (ReadA<uint32_t>(TFastParticleInitPartA::flags) & kPrtFlag_RandomPhase) {
        uint32_t x;
        std::memcpy(&x, &rec.pos[0], 4);
        x = (x & ~kPhaseBits) | (oldX & kPhaseBits);
        std::memcpy(&rec.pos[0], &x, 4);
    }
}
