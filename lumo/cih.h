#pragma once

// Character instance handles (kinds 12 to 19): the script-side value of an
// instance on the stage. The movie runtime owns the instance and fills these
// fields; the script engine reads them through the handle tests and
// accessors below. A removed instance's handle stays as an undefined value.

#include <cstdint>

#include "lumo/lumovalue.h"
#include "lumo/string/zustring.h"

class LumoDisplayList;

// Multipliers alpha, red, green, blue (1.0 = 100 %), then offsets alpha,
// red, green, blue in 0..1 units (value / 255). The game reads the eight
// floats in this order.
struct LumoColourTransform {
    float m[8] = {1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
};

// a, b, c, d, tx, ty: (x, y) maps to (a x + c y + tx, b x + d y + ty).
struct LumoMatrix2D {
    float m[6] = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
};

class LumoCIH : public LumoGCValue {
public:
    static constexpr uint32_t kZombieMask = 0xFFFF;
    static constexpr uint32_t kChangedBit = 1u << 16;
    static constexpr uint32_t kLifetimeShift = 18;
    static constexpr uint32_t kLifetimeMask = 3u << kLifetimeShift;
    static constexpr int32_t kNumProperties = 22;

    // Never on the release list; the owner clears mbIsDefined when the instance goes.
    LumoCIH(uint32_t kind, const ZuString& name, LumoCIH* parent);
    ~LumoCIH() override;
    // The member table lives with the instance's data on the stage.
    LumoNativeHash* GetPropertyTable() override;
    bool ContainsNativeHashVirtual() override { return GetPropertyTable() != nullptr; }
    void MarkReferences() override;

    bool isShapeInst() const;
    bool isSpriteInst(bool bUndefOK = false) const;
    bool isCharacterInst() const;
    bool isTextInst() const;
    bool isMorphInst() const;
    bool isAnimationInst(bool bUndefOK = false) const;
    bool isLevelInst() const;
    bool isSpriteInstBase(bool bUndefOK = false) const;

    // The instance data, null after the assertion when the test fails.
    void* AsCharacterInst();
    void* AsSpriteInst();
    void* AsSpriteInstBase();
    void* AsMorphInst();
    void* AsAnimationInst();

    uint32_t GetRemovalState() const { return (mnState & kLifetimeMask) >> kLifetimeShift; }
    void SetRemovalState(uint32_t state);
    uint32_t GetZombieCount() const { return mnState & kZombieMask; }
    // The count of script functions that still hold this movie; while it is
    // not 0 the runtime keeps a removed movie usable. A count at its limit
    // or at 0 is reported and left.
    void AddZombie();
    void RemoveZombie();
    bool GetChangedByScript() const { return (mnState & kChangedBit) != 0; }
    void SetChangedByScript() { mnState |= kChangedBit; }

    // The nearest animation or level instance up the parent links (itself when one).
    LumoCIH* GetMovie();
    // The topmost instance above this one.
    LumoCIH* GetTop();

    ZuString mName;
    LumoMatrix2D mMatrix;
    LumoColourTransform mColour;
    float maPropertyCache[kNumProperties] = {};
    LumoCIH* mpParent;          // not counted: the display list owns instances
    void* mpInstanceData = nullptr;
    LumoCIH* mpPrevSibling = nullptr;
    LumoCIH* mpNextSibling = nullptr;
    int32_t mnDepth = 0;        // a signed 17-bit field in the display list
    uint32_t mnState = 0;       // zombie count, changed flag, lifetime state
};
