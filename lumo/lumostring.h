#pragma once

// String values: the primitive kind that holds a ZuString. Dropped string
// values go back to a pool of their own, keeping a small text buffer for
// reuse; the pool is drained after collections and at shutdown.
// Single-threaded.

#include "lumo/lumovaluepools.h"
#include "lumo/string/zustring.h"

class LumoString;
extern LumoString* spFreeStrings;

class LumoString : public LumoPooledPrimitive<LumoString, LumoVFT_StringValue, spFreeStrings> {
public:
    // Buffers above this capacity are released when the value is pooled.
    static constexpr uint32_t kKeptBufferCapacity = 33;

    static LumoString* New();
    // `length` and the shared method values; null for any other name, after
    // a report when it differs from a member only in letter case.
    LumoValue* GetNativeMember(LumoValue* context, const ZuString* name) override;
    // Releases the method values; the next lookup makes them again.
    static void ReleaseStatics();
    void SetText(const ZuString& text) { mText = text; }
    void SetText(const char* text);
    const ZuString& GetText() const { return mText; }
    ZuString& GetTextRef() { return mText; }

    static LumoString*& LinkOf(LumoString* v) { return v->mpNextFree; }
    void OnRecycle();

    // The next entry of the string pool's bucket while the value is interned.
    LumoString*& NextInterned() { return mpNextInterned; }

private:
    ZuString mText;
    LumoString* mpNextFree = nullptr;
    LumoString* mpNextInterned = nullptr;
};

// A new string value with count 0 on the release list; empty, or with the text.
LumoValue* LumoNewString();
LumoValue* LumoNewString(const char* text);

void DrainStringPool();
