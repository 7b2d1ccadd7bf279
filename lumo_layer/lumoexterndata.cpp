// Extern variable tables, callback objects and the layer's test object.

#include "lumo_layer/lumoexterndata.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/assert.h"
#include "lumo/lumoplayer.h"
#include "lumo/lumostring.h"
#include "lumo/lumovaluepools.h"
#include "lumo_layer/lumoauxcallbacks.h"
#include "lumo_layer/lumomanager.h"

namespace {

// The decimal integer the text starts with, clamped to 32 bits; 0 without one.
int32_t DecimalInt(const char* text) {
    // Parsing skips leading white space and stops at the first character that is not a digit, so
    // "12abc" gives 12. Where long has 64 bits, the two comparisons do the clamping: "3000000000"
    // becomes 2147483647. Where it has 32 bits, strtol has already saturated.
    const long value = std::strtol(text, nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

}  // namespace

// When the check fails, m_ExternValues stays empty, which is the state that Clear, AddVariable and
// FindVariable test before they touch the vector.
LumoExternData::LumoExternData(uint32_t capacity) {
    IAllocator* allocator = LumoAuxMemory::CurrentAllocator();
    ZU_CHECK_MSG(allocator != 0, , "LumoAuxMemory needs an allocator before LumoExternData can be instanced");
    AllocParam params;
    m_ExternValues.emplace(StlIAllocatorAdapter<Record>(allocator, &params));
    // Reserved up front so that additions within the capacity do not move the records, and a
    // pointer from GetRecord survives them.
    m_ExternValues->reserve(capacity);
}

LumoExternData::~LumoExternData() { Clear(); }

// The records go but the vector keeps its storage, so a later RegisterExterns fills it again
// without allocating. The game variables themselves are left as they are.
void LumoExternData::Clear() {
    if (m_ExternValues) m_ExternValues->clear();
}

// A name needs room for its terminator in the 8 bytes of Record::name: "counter" (7) fits,
// "counters" (8) is refused.
bool LumoExternData::AddVariable(const char* name, Value value, uint32_t type, uint32_t capacity) {
    if (!m_ExternValues || name == nullptr) return false;
    if (FindVariable(name) >= 0) return false;
    if (std::strlen(name) >= NAME_SIZE) return false;
    // The vector's reserved storage serves as the limit. Going past it makes push_back reallocate,
    // which invalidates pointers that GetRecord returned earlier.
    ZU_ASSERT_MSG(m_ExternValues->capacity() != m_ExternValues->size(),
                  "Trying to add to many variables to this ExternData.");
    Record record = {};
    std::strcpy(record.name, name);
    record.value = value;
    record.type = type;
    record.capacity = capacity;
    m_ExternValues->push_back(record);
    return true;
}

// Zero must be refused here because SetValue computes capacity - 1 in unsigned arithmetic: 0 would
// wrap to 4294967295 and the cut would no longer limit the copy.
bool LumoExternData::AddString(const char* name, char* buffer, uint32_t capacity) {
    ZU_CHECK(buffer != nullptr && capacity > 0, false);
    return AddVariable(name, Value{.pString = buffer}, TYPE_STRING, capacity);
}

int32_t LumoExternData::FindVariable(const char* name) const {
    if (!m_ExternValues || name == nullptr) return -1;
    for (size_t i = 0; i < m_ExternValues->size(); ++i)
        if (std::strcmp((*m_ExternValues)[i].name, name) == 0) return static_cast<int32_t>(i);
    return -1;
}

const LumoExternData::Record* LumoExternData::GetRecord(const char* name) const {
    const int32_t index = FindVariable(name);
    return index < 0 ? nullptr : &(*m_ExternValues)[static_cast<size_t>(index)];
}

// The write goes through the record's pointer straight into the game variable. A null text acts as
// an empty one: numbers become 0, booleans 0 and strings empty.
void LumoExternData::SetValue(const char* name, const char* text) {
    const Record* record = GetRecord(name);
    ZU_CHECK_MSG(record != nullptr, ,
                 "Unable to find the exteranl variable while attempting to give it a new value.");
    if (text == nullptr) text = "";
    switch (record->type) {
        case TYPE_INT: *record->value.pInt = DecimalInt(text); break;
        // Only the first character counts, so "10" stores 1 while "true" and " 1" store 0.
        case TYPE_BOOL: *record->value.pBool = text[0] == '1' ? 1 : 0; break;
        case TYPE_STRING: {
            // The buffer holds capacity bytes: longer texts are cut.
            const size_t length = std::min<size_t>(std::strlen(text), record->capacity - 1);
            // One byte is kept for the terminator: with a capacity of 10, a text of 12 characters
            // has 9 copied and the zero goes to index 9.
            std::memcpy(record->value.pString, text, length);
            record->value.pString[length] = '\0';
            break;
        }
        case TYPE_FLOAT: *record->value.pFloat = static_cast<float>(std::strtod(text, nullptr)); break;
        default: break;
    }
}

// An unknown name still yields an integer value, so the calling script gets something to work with
// instead of null.
LumoValue* LumoExternData::GetValue(const char* name) const {
    const Record* record = GetRecord(name);
    ZU_CHECK_MSG(record != nullptr, LumoNewInteger(0), "Lumo Extern Variable not found.");
    switch (record->type) {
        case TYPE_INT: return LumoNewInteger(*record->value.pInt);
        case TYPE_BOOL: return LumoNewBoolean(*record->value.pBool != 0);
        case TYPE_STRING: return LumoNewString(record->value.pString);
        case TYPE_FLOAT: return LumoNewFloat(*record->value.pFloat);
        default: break;
    }
    // Reached only when a record was added with a type outside the four of the enum, which
    // AddVariable does not test.
    ZU_ASSERT_MSG(false, "Expected to find the var type for this extern variable.");
    return LumoNewInteger(0);
}

// ---- callback objects ----

void LumoCallbackObject::SetMovieName(const char* name) {
    // The last byte is written separately because strncpy adds no zero when the name fills the
    // count of 63. A null name becomes the empty one.
    std::strncpy(m_MovieName, name != nullptr ? name : "", MOVIE_NAME_SIZE - 1);
    m_MovieName[MOVIE_NAME_SIZE - 1] = '\0';
}

// The table is filled before the movie is requested, so the names are already bound when its
// scripts first ask for them.
void LumoCallbackObject::Load() {
    SetupInput();
    RegisterExterns();
    LumoLoadMovie(m_MovieName, "_level0");
}

// The extern table is cleared last, so names still resolve while "_level0" is being emptied.
void LumoCallbackObject::Unload() {
    LumoClearInputQueue();
    LumoLoadMovie("", "_level0");
    if (LumoModule* module = LumoModule::GetSingletonPtr()) {
        // The downcast relies on the INPUT slot being filled through SetInputHandler, which takes
        // a LumoInputInterface.
        if (auto* input = static_cast<LumoInputInterface*>(module->GetHandler(LumoModule::INPUT))) {
            input->DisableAllButtons();
            input->Disable();
        }
    }
    m_ExternData.Clear();
}

LumoTestCallbackObject::LumoTestCallbackObject() : LumoCallbackObject(32), mStr(new char[STRING_SIZE]) {
    std::strcpy(mStr, "Good");
    SetMovieName("geometry_all");
}

// The extern table may still hold mStr at this point. That is harmless to the base destructor,
// which drops the records without following their pointers.
LumoTestCallbackObject::~LumoTestCallbackObject() { delete[] mStr; }

void LumoTestCallbackObject::HandleMessage(int32_t id) {
    if (id == MSG_INCREMENT) ++mInt;
    if (id == MSG_DECREMENT) --mInt;
}

// All buttons go off first, so none that an earlier user enabled stays on beside the four.
void LumoTestCallbackObject::SetupInput() {
    LumoModule* module = LumoModule::GetSingletonPtr();
    auto* input = module != nullptr ? static_cast<LumoInputInterface*>(module->GetHandler(LumoModule::INPUT)) : nullptr;
    if (input == nullptr) return;
    static constexpr uint32_t kButtons[] = {14, 15, 1, 2};
    input->DisableAllButtons();
    for (uint32_t button : kButtons) input->EnableButton(button);
    input->Enable();
}

// The table must be empty of these names, since AddVariable refuses duplicates; Unload sees to
// that between two loads. A script's write to mStr keeps at most 9 characters.
void LumoTestCallbackObject::RegisterExterns() {
    m_ExternData.AddInt("mInt", &mInt);
    m_ExternData.AddFloat("mFloat", &mFloat);
    m_ExternData.AddBool("mBool", &mBool);
    m_ExternData.AddString("mStr", mStr, STRING_SIZE);
}
