#pragma once

// Pooled integers, booleans and floats, the release list's vector and the
// value factory. A dropped number goes back to its kind's pool (newest
// first) instead of the allocator; pools are drained after collections and
// at shutdown. Single-threaded.

#include <cstdarg>
#include <cstdint>

#include "lumo/lumovalue.h"

// Puts a fresh value on the release list, or leaves it unlisted (flag clear)
// when there is no list or it is full.
void LumoJoinReleaseList(LumoValue* value);
// Takes a listed value off the release list (its flag cleared), for a value
// that native code keeps from construction; nothing for an unlisted one.
void LumoLeaveReleaseList(LumoValue* value);

// A primitive kind recycled through a singly linked pool headed by `Head`;
// `Derived::LinkOf` names the word that carries the link while pooled.
template <typename Derived, uint32_t Kind, Derived*& Head>
class LumoPooledPrimitive : public LumoPrimitive {
public:
    void Destroy() override { Recycle(); }
    void Delete() override { Recycle(); }

    // Frees every pooled value.
    static void Drain() {
        while (Derived* value = Head) {
            Head = Derived::LinkOf(value);
            value->DestroyGCPointers();
            delete value;
        }
    }

protected:
    LumoPooledPrimitive() : LumoPrimitive(Kind) {}

    // The newest pooled value put back on the release list, else a new one.
    static Derived* Take(const char* kindCheck, const char* countCheck) {
        Derived* value = Head;
        if (!value) return new Derived();
        Head = Derived::LinkOf(value);
        Derived::LinkOf(value) = nullptr;
        LUMO_ASSERT_MSG(value->getVtblIndex() == Kind, kindCheck);
        LUMO_ASSERT_MSG(value->getRefCount() == 0, countCheck);
        LumoJoinReleaseList(value);
        return value;
    }

private:
    void Recycle() {
        Derived* self = static_cast<Derived*>(this);
        self->OnRecycle();
        Derived::LinkOf(self) = Head;
        Head = self;
    }
};

class LumoInteger;
class LumoBoolean;
class LumoFloat;
extern LumoInteger* spFreeIntegers;
extern LumoBoolean* spFreeBooleans;
extern LumoFloat* spFreeFloats;

class LumoInteger : public LumoPooledPrimitive<LumoInteger, LumoVFT_Integer, spFreeIntegers> {
public:
    int32_t GetValue() const { return mnValue; }
    static LumoInteger* New(int32_t value);
    // Only for a value whose one reference its holder owns: nobody else sees it change.
    void SetValue(int32_t value) { mnValue = value; }
    static LumoInteger*& LinkOf(LumoInteger* v) { return v->mpNextFree; }
    void OnRecycle() {}

private:
    union {
        int32_t mnValue;
        LumoInteger* mpNextFree;
    };
};

class LumoBoolean : public LumoPooledPrimitive<LumoBoolean, LumoVFT_Boolean, spFreeBooleans> {
public:
    bool GetValue() const { return mbValue != 0; }
    static LumoBoolean* New(bool value);
    // Only for a value whose one reference its holder owns: nobody else sees it change.
    void SetValue(bool value) { mbValue = value ? 1 : 0; }
    static LumoBoolean*& LinkOf(LumoBoolean* v) { return v->mpNextFree; }
    void OnRecycle() {}

private:
    union {
        uint8_t mbValue;
        LumoBoolean* mpNextFree;
    };
};

class LumoFloat : public LumoPooledPrimitive<LumoFloat, LumoVFT_Float, spFreeFloats> {
public:
    float GetValue() const { return mfValue; }
    static LumoFloat* New(float value);
    // Only for a value whose one reference its holder owns: nobody else sees it change.
    void SetValue(float value) { mfValue = value; }
    static LumoFloat*& LinkOf(LumoFloat* v) { return v->mpNextFree; }
    void OnRecycle() {}

private:
    union {
        float mfValue;
        LumoFloat* mpNextFree;
    };
};

// New values with count 0, on the release list.
LumoValue* LumoNewInteger(int32_t value);
LumoValue* LumoNewBoolean(bool value);
LumoValue* LumoNewFloat(float value);

void DrainIntegerPool();
void DrainBooleanPool();
void DrainFloatPool();

// A fixed-capacity vector of value pointers; the release list is one.
class LumoValueVector {
public:
    explicit LumoValueVector(uint32_t capacity);
    ~LumoValueVector();
    LumoValueVector(const LumoValueVector&) = delete;
    LumoValueVector& operator=(const LumoValueVector&) = delete;

    // The vector lives in counted general memory.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* p, size_t size);

    // Appends a flagged value; a full vector clears the flag instead.
    void Add(LumoValue* pValue);
    // The last value, removed; null after a report when empty.
    LumoValue* Pop();
    int32_t GetNumValues() const { return mCurrentNum; }
    bool IsFull() const { return mCurrentNum >= static_cast<int32_t>(mMaxNum); }
    uint32_t GetPeakNum() const { return mPeakNum; }
    // Null after a report when out of range.
    LumoValue* Get(int32_t iPos) const;
    // Out of range: reported, nothing changes.
    void RemoveAt(int32_t iPos);
    // Destroys every listed value whose count is 0 and unflags the others.
    void ReleaseAll();

private:
    uint32_t mMaxNum;
    int32_t mCurrentNum;
    LumoValue** mpValues;
    uint32_t mPeakNum;
};

// How the game's extern-data handler makes values.
class LumoValueFactory {
public:
    static LumoValue* CreateString(const char* szValue);
    static LumoValue* CreateInteger(int32_t value);
    static LumoValue* CreateFloat(float value);
    static LumoValue* CreateBoolean(bool value);
    static LumoValue* CreateFormattedString(const char* szFormat, ...) __attribute__((format(printf, 1, 2)));
};
