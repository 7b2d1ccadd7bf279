#pragma once

// Read-only access to a hand-to-hand data image (resource type "HTH"): a
// little-endian header of a combo array and six attack arrays, one per
// attack type, each given by a 32-bit offset from the start of the image and
// a count. The image's bytes are never changed: records are small views
// that point into them and load each field as it is asked for. Open
// validates the whole image first (every array inside the image and
// word-aligned, every existing move's bone one of the four), so a record
// reached through an open view is always inside its image. Animation
// indexes are the characters' state hashes: any 32-bit value, -1 for none.
// Main thread only.

#include <cstdint>

#include "common/byteorder.h"

namespace HthImage {

enum : uint32_t {
    kHeaderSize = 60,
    kComboSize = 176,
    kAttackSize = 48,
    kMoveStepSize = 24,
    kAttackTypeCount = 6,
    kBoneCount = 4,  // the hit-test bones a move may name
    kAlignment = 4,  // every record is made of words
};

// Header fields.
enum : uint32_t {
    kComboOffsetField = 4,
    kComboCountField = 8,
    kAttackOffsetFields = 12,
    kAttackCountFields = 36,
};

// Bit value 1 of a move step's flags: the move grabs its opponent.
enum : uint32_t { MOVE_FLAG_GRAB = 1 };

// The attacker animation index of a move that does not exist.
enum : int32_t { kNoAnimation = -1 };

}  // namespace HthImage

// One move step (24 bytes): a strike, a finishing move or an attack's move.
class HthMove {
public:
    explicit HthMove(const uint8_t* p = nullptr) : m_p(p) {}
    bool IsValid() const { return m_p != nullptr; }
    const uint8_t* GetBytes() const { return m_p; }

    float GetDamage() const { return LoadLEF32(m_p); }
    uint32_t GetFlags() const { return LoadLE32(m_p + 4); }
    bool IsGrab() const { return (GetFlags() & HthImage::MOVE_FLAG_GRAB) != 0; }
    uint32_t GetBone() const { return LoadLE32(m_p + 8); }
    int32_t GetAttackerAnim() const { return static_cast<int32_t>(LoadLE32(m_p + 12)); }
    int32_t GetDefenderSurviveAnim() const { return static_cast<int32_t>(LoadLE32(m_p + 16)); }
    int32_t GetDefenderDeathAnim() const { return static_cast<int32_t>(LoadLE32(m_p + 20)); }
    // A move whose attacker animation is -1 does not exist.
    bool Exists() const { return GetAttackerAnim() != HthImage::kNoAnimation; }

    bool operator==(const HthMove& other) const { return m_p == other.m_p; }

private:
    const uint8_t* m_p;
};

// One attack (48 bytes): weight, situation flags and its move.
class HthAttack {
public:
    explicit HthAttack(const uint8_t* p = nullptr) : m_p(p) {}
    bool IsValid() const { return m_p != nullptr; }
    const uint8_t* GetBytes() const { return m_p; }

    float GetWeight() const { return LoadLEF32(m_p); }
    uint32_t GetSituationFlags() const { return LoadLE32(m_p + 4); }
    HthMove GetMove() const { return HthMove(m_p + 24); }

    bool operator==(const HthAttack& other) const { return m_p == other.m_p; }

private:
    const uint8_t* m_p;
};

// One combo (176 bytes): weight, situation flags, the timing windows after
// strikes 1 and 2, three strikes and the finishing moves after strikes 1 and 2.
class HthCombo {
public:
    enum : uint32_t { kStrikeCount = 3, kWindowCount = 2 };

    explicit HthCombo(const uint8_t* p = nullptr) : m_p(p) {}
    bool IsValid() const { return m_p != nullptr; }
    const uint8_t* GetBytes() const { return m_p; }

    float GetWeight() const { return LoadLEF32(m_p); }
    uint32_t GetSituationFlags() const { return LoadLE32(m_p + 4); }
    // After strike n (1 or 2); callers check n.
    float GetChainOpen(uint32_t n) const { return LoadLEF32(m_p + 24 + 4 * (n - 1)); }
    float GetFinishOpen(uint32_t n) const { return LoadLEF32(m_p + 32 + 4 * (n - 1)); }
    float GetFinishClose(uint32_t n) const { return LoadLEF32(m_p + 40 + 4 * (n - 1)); }
    // Strike n (1-3).
    HthMove GetStrike(uint32_t n) const { return HthMove(m_p + 48 + HthImage::kMoveStepSize * (n - 1)); }
    // The finishing move after strike n (1 or 2).
    HthMove GetFinish(uint32_t n) const { return HthMove(m_p + 120 + HthImage::kMoveStepSize * (n - 1)); }

    bool operator==(const HthCombo& other) const { return m_p == other.m_p; }

private:
    const uint8_t* m_p;
};

class HthView {
public:
    HthView() = default;

    // Validates the whole image of `size` bytes and, when it is sound, makes
    // this view over it (the bytes must outlive the view and stay
    // unchanged). A refused image is reported once, naming `pName` and what
    // is wrong, and leaves the view as it was; answers whether it opened.
    bool Open(const char* pName, const uint8_t* pImage, uint32_t size);

    bool IsOpen() const { return m_pImage != nullptr; }
    const uint8_t* GetImage() const { return m_pImage; }
    uint32_t GetSize() const { return m_size; }

    uint32_t GetComboCount() const { return m_comboCount; }
    HthCombo GetCombo(uint32_t i) const;
    // Attack types above 5 have no attacks.
    uint32_t GetAttackCount(uint32_t type) const;
    HthAttack GetAttack(uint32_t type, uint32_t i) const;

private:
    const uint8_t* m_pImage = nullptr;
    uint32_t m_size = 0;
    uint32_t m_comboOffset = 0;
    uint32_t m_comboCount = 0;
    uint32_t m_attackOffset[HthImage::kAttackTypeCount] = {};
    uint32_t m_attackCount[HthImage::kAttackTypeCount] = {};
};
