// Number pools, the release list's vector and the value factory.
#include "lumo/lumovaluepools.h"

#include "lumo/lumomemstats.h"
#include "lumo/lumostring.h"

// Creates and recycles small number values and keeps the vector of values awaiting release. A New
// call goes through Take, which unlinks the head of its kind's pool and lists the value again, or
// allocates when the pool is empty. ReleaseAll later pops the listed values and calls Destroy on
// those with count 0, which for a number links it back into its pool. A value's release flag and
// its place in the vector are changed together, so code touching one must keep the other in step.
LumoInteger* spFreeIntegers = nullptr;
LumoBoolean* spFreeBooleans = nullptr;
LumoFloat* spFreeFloats = nullptr;

void LumoJoinReleaseList(LumoValue* value) {
    // The flag goes up before Add because Add asserts it. Add lowers it again itself if the vector
    // is full.
    value->setReleaseAtEnd();
    if (gpReleaseAtEndVector)
        gpReleaseAtEndVector->Add(value);
    else
        value->clearReleaseAtEnd();
}

void LumoLeaveReleaseList(LumoValue* value) {
    if (!value->IsReleaseAtEnd()) return;
    value->clearReleaseAtEnd();
    if (!gpReleaseAtEndVector) return;
    // A fresh value is nearly always the last one listed.
    for (int32_t i = gpReleaseAtEndVector->GetNumValues() - 1; i >= 0; --i)
        if (gpReleaseAtEndVector->Get(i) == value) {
            gpReleaseAtEndVector->RemoveAt(i);
            return;
        }
}

LumoInteger* LumoInteger::New(int32_t value) {
    LumoInteger* pNewInt = Take("pNewInt->getVtblIndex() == LumoVFT_Integer", "pNewInt->getRefCount() == 0");
    // The value shares a union with the pool link, so this write is only right once Take has
    // unlinked the object.
    if (pNewInt) pNewInt->mnValue = value;
    return pNewInt;
}

LumoBoolean* LumoBoolean::New(bool value) {
    LumoBoolean* pNewBool =
        Take("pNewBool->getVtblIndex() == LumoVFT_Boolean", "pNewBool->getRefCount() == 0");
    if (pNewBool) pNewBool->mbValue = value ? 1 : 0;
    return pNewBool;
}

LumoFloat* LumoFloat::New(float value) {
    LumoFloat* pNewFloat = Take("pNewFloat->getVtblIndex() == LumoVFT_Float", "pNewFloat->getRefCount() == 0");
    if (pNewFloat) pNewFloat->mfValue = value;
    return pNewFloat;
}

LumoValue* LumoNewInteger(int32_t value) { return LumoInteger::New(value); }
LumoValue* LumoNewBoolean(bool value) { return LumoBoolean::New(value); }
LumoValue* LumoNewFloat(float value) { return LumoFloat::New(value); }

// Draining frees only values linked in the pool; numbers still in use are not reachable from its
// head.
void DrainIntegerPool() { LumoInteger::Drain(); }
void DrainBooleanPool() { LumoBoolean::Drain(); }
void DrainFloatPool() { LumoFloat::Drain(); }

void* LumoValueVector::operator new(size_t size) noexcept {
    // Since this operator is noexcept, a null result makes the new expression yield null without
    // running the constructor.
    LUMO_CHECK(gpNonGCPoolManager, nullptr);
    void* memory = gpNonGCPoolManager->Allocate(static_cast<uint32_t>(size));
    if (memory) LumoMemStats::CountAlloc(static_cast<uint32_t>(size));
    return memory;
}

void LumoValueVector::operator delete(void* p, size_t size) {
    if (!p || !gpNonGCPoolManager) return;
    LumoMemStats::CountFree(static_cast<uint32_t>(size));
    gpNonGCPoolManager->Deallocate(p, static_cast<uint32_t>(size));
}

LumoValueVector::LumoValueVector(uint32_t capacity)
    : mMaxNum(0), mCurrentNum(0), mpValues(nullptr), mPeakNum(0) {
    // The product is taken in 64 bits so it cannot wrap: with 8-byte pointers, a capacity of
    // 536870912 needs 4294967296 bytes, which would be 0 in 32 bits.
    const uint64_t bytes = uint64_t{capacity} * sizeof(LumoValue*);
    if (gpNonGCPoolManager && bytes <= UINT32_MAX / 2) {
        mpValues = static_cast<LumoValue**>(gpNonGCPoolManager->Allocate(static_cast<uint32_t>(bytes)));
        if (mpValues) LumoMemStats::CountAlloc(static_cast<uint32_t>(bytes));
    }
    LUMO_ASSERT(mpValues != NULL);
    // Without storage the capacity stays 0, so IsFull is true and Add never writes through the
    // null pointer.
    if (mpValues) mMaxNum = capacity;
}

LumoValueVector::~LumoValueVector() {
    LUMO_ASSERT(GetNumValues() == 0);
    if (mpValues) {
        // Rebuilds the byte count the constructor allocated, keeping the memory statistics
        // balanced.
        const uint32_t bytes = mMaxNum * static_cast<uint32_t>(sizeof(LumoValue*));
        LumoMemStats::CountFree(bytes);
        gpNonGCPoolManager->Deallocate(mpValues, bytes);
    }
}

void LumoValueVector::Add(LumoValue* pValue) {
    LUMO_CHECK(pValue != NULL, );
    LUMO_ASSERT(pValue->IsReleaseAtEnd());
    if (IsFull()) {
        pValue->clearReleaseAtEnd();
        return;
    }
    mpValues[mCurrentNum++] = pValue;
    // The peak only rises; Pop and RemoveAt leave it alone.
    if (static_cast<uint32_t>(mCurrentNum) > mPeakNum) mPeakNum = static_cast<uint32_t>(mCurrentNum);
}

LumoValue* LumoValueVector::Pop() {
    LUMO_CHECK(mCurrentNum > 0, nullptr);
    LumoValue* value = mpValues[--mCurrentNum];
    mpValues[mCurrentNum] = nullptr;
    return value;
}

LumoValue* LumoValueVector::Get(int32_t iPos) const {
    LUMO_CHECK(iPos >= 0 && iPos < mCurrentNum, nullptr);
    return mpValues[iPos];
}

void LumoValueVector::RemoveAt(int32_t iPos) {
    LUMO_CHECK(iPos >= 0 && iPos < mCurrentNum, );
    // Closes the gap and keeps the order: removing position 1 from A, B, C moves C down, nulls
    // slot 2 and leaves a count of 2.
    for (int32_t i = iPos; i + 1 < mCurrentNum; ++i) mpValues[i] = mpValues[i + 1];
    mpValues[--mCurrentNum] = nullptr;
}

void LumoValueVector::ReleaseAll() {
    while (mCurrentNum > 0) {
        // The value leaves the vector before Destroy runs, and the count is read afresh each
        // round, so entries added meanwhile are handled too.
        LumoValue* value = Pop();
        if (value->getRefCount() == 0)
            value->Destroy();
        else
            value->clearReleaseAtEnd();
    }
    LUMO_ASSERT(mCurrentNum == 0);
}

LumoValue* LumoValueFactory::CreateString(const char* szValue) {
    LUMO_CHECK(szValue != NULL, nullptr);
    return LumoNewString(szValue);
}

LumoValue* LumoValueFactory::CreateInteger(int32_t value) { return LumoNewInteger(value); }
LumoValue* LumoValueFactory::CreateFloat(float value) { return LumoNewFloat(value); }
LumoValue* LumoValueFactory::CreateBoolean(bool value) { return LumoNewBoolean(value); }

LumoValue* LumoValueFactory::CreateFormattedString(const char* szFormat, ...) {
    LUMO_CHECK(szFormat != NULL, nullptr);
    LumoString* value = LumoString::New();
    // Returning before va_start means no va_end is owed on this path.
    if (!value) return nullptr;
    va_list args;
    va_start(args, szFormat);
    value->GetTextRef().FormatV(szFormat, args);
    va_end(args);
    return value;
}
