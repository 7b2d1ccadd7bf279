// The metamodel block: validation, the record views, comparisons and the dump.
#include "framework/modules/metamodel/metamodel.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <string>

#include "common/assert.h"
#include "common/report.h"
#include "vandre/src/plcore/qvbytes.h"

namespace {

// Header fields.
enum : uint32_t {
    // Gives access to a packed little-endian block without unpacking it. FixupPointers checks the
    // header, lets Validator follow the references, and then makes a MetaModel that points at the
    // block and holds asset ids and resource slots beside it. The record views are a model pointer
    // plus an offset and read the block on each call, so block and model must stay in place as
    // long as views are used. Accessors rely on the validation instead of repeating it, so a new
    // reference field needs a check in Validator too. Dump walks the same views to print the
    // model.
    H_COOKIE = 0,
    H_VERSION = 4,
    H_WORD = 8,
    H_ID = 16,
    H_NAME = 32,
    H_PATH = 36,
    // The six table offsets are consecutive words in the order of enum Table, so table t has its
    // offset at 40 + 4 * t: the parts, t = 5, at 60.
    H_ASSETS = 40,
    H_STATES = 44,
    H_VARIABLES = 48,
    H_ATTRIBUTES = 52,
    H_PREDICATES = 56,
    H_PARTS = 60,
    H_COUNTS = 64,  // six u16 counts, in the order of the tables above
    TABLE_COUNT = 6,
    REFERENCE_SIZE = 4,
    GUID_SIZE = 16,
};

// These values index the header's offsets and counts as well as the two arrays below, so the order
// must be the same in all of them.
enum Table : uint32_t { T_ASSETS, T_STATES, T_VARIABLES, T_ATTRIBUTES, T_PREDICATES, T_PARTS };

constexpr const char* kTableNames[TABLE_COUNT] = {"m_assetArr", "m_stateArr", "variable table",
                                                  "attribute table", "predicate table", "part table"};
constexpr uint32_t kRecordSizes[TABLE_COUNT] = {MM_Asset::SIZE, MM_State::SIZE, MM_Variable::SIZE,
                                                MM_Attribute::SIZE, MM_Predicate::SIZE, MM_Part::SIZE};

Guid LoadGuid(const uint8_t* bytes) {
    return Guid(LoadLE32(bytes), LoadLE32(bytes + 4), LoadLE32(bytes + 8), LoadLE32(bytes + 12));
}

// Checks a block whole before any view is made of it. Every check is O(1)
// but the reference arrays, which together may hold no more entries than the
// block has words, so a block of n bytes costs O(n).
class Validator {
public:
    // The header is read here without a size test, so the block must hold at least HEADER_SIZE
    // bytes, which FixupPointers checks first.
    Validator(const uint8_t* pBlock, uint32_t size, const char* pName)
        : m_p(pBlock), m_size(size), m_pName(pName != nullptr ? pName : "(unnamed)") {
        // A text is whole when a zero byte lies at or after its start.
        for (uint32_t i = size; i-- > 0;)
            if (m_p[i] == 0) {
                // The scan runs backwards and stops at the last zero byte. With that one position
                // known, a text check needs a single comparison instead of a walk along the
                // string.
                m_lastNul = i;
                break;
            }
        for (uint32_t t = 0; t < TABLE_COUNT; ++t) {
            m_tableOffset[t] = LoadLE32(m_p + H_ASSETS + 4 * t);
            m_tableCount[t] = LoadLE16(m_p + H_COUNTS + 2 * t);
        }
    }

    // The tables come before the records, because the record loops read at offsets that only
    // CheckTable has shown to lie in the block. The first failure ends the run.
    bool Run() {
        if (!Text(H_NAME, "m_pName") || !Text(H_PATH, "m_pPath")) return false;
        for (uint32_t t = 0; t < TABLE_COUNT; ++t)
            if (!CheckTable(t)) return false;
        for (uint32_t i = 0; i < m_tableCount[T_ASSETS]; ++i) {
            const uint32_t at = Record(T_ASSETS, i);
            if (!Text(at, "m_pAssetName") || !Text(at + 4, "m_pAssetPath") || !Text(at + 8, "asset type name"))
                return false;
        }
        for (uint32_t i = 0; i < m_tableCount[T_STATES]; ++i)
            if (!CheckState(Record(T_STATES, i))) return false;
        for (uint32_t i = 0; i < m_tableCount[T_VARIABLES]; ++i)
            if (!Text(Record(T_VARIABLES, i), "variable m_pName")) return false;
        for (uint32_t i = 0; i < m_tableCount[T_ATTRIBUTES]; ++i)
            if (!CheckAttribute(Record(T_ATTRIBUTES, i))) return false;
        // A predicate must name a variable, since its value has no type of its own and is read in
        // the variable's type.
        for (uint32_t i = 0; i < m_tableCount[T_PREDICATES]; ++i)
            if (!OnRecord(LoadLE32(m_p + Record(T_PREDICATES, i) + 8), T_VARIABLES, "m_pVariable", false))
                return false;
        for (uint32_t i = 0; i < m_tableCount[T_PARTS]; ++i) {
            const uint32_t at = Record(T_PARTS, i);
            // A Model part shows its asset, so it must name one.
            const bool bModel = LoadLE32(m_p + at) == MM_PART_TYPE_MODEL;
            if (!Text(at + 4, "part m_pName") || !OnRecord(LoadLE32(m_p + at + 8), T_ASSETS, "m_pAsset", !bModel))
                return false;
        }
        return true;
    }

private:
    // Callers return this result as their own verdict, so a refusal is reported and passed up in
    // one step.
    bool Fail(const char* field, uint32_t value) {
        return ReportRefusedInput(ReportDefaultCode | REPORT_ERROR, "ERROR: MetaModel", m_pName,
                                  "%s (0x%X) is outside the %u-byte block or off its table", field, value, m_size);
    }

    // The sum can't wrap once CheckTable has accepted the table, because its end is then within
    // the block's 32-bit size.
    uint32_t Record(uint32_t table, uint32_t idx) const {
        return m_tableOffset[table] + idx * kRecordSizes[table];
    }

    bool CheckTable(uint32_t t) {
        const uint32_t offset = m_tableOffset[t];
        // An absent table has offset 0 and count 0. Offset 0 with a count above 0 goes on and
        // fails the test against HEADER_SIZE.
        if (offset == 0 && m_tableCount[t] == 0) return true;
        // The end is computed in 64 bits: offset 0xFFFFFFF0 plus 32 bytes would wrap to 0x10 in 32
        // bits and look as if it were inside.
        const uint64_t end = uint64_t{offset} + uint64_t{m_tableCount[t]} * kRecordSizes[t];
        if (offset < MetaModel::HEADER_SIZE || offset % REFERENCE_SIZE != 0 || end > m_size)
            return Fail(kTableNames[t], offset);
        return true;
    }

    // The word at `at` is 0 or the start of a text that ends inside the block.
    bool Text(uint32_t at, const char* field) {
        const uint32_t offset = LoadLE32(m_p + at);
        // If the last zero byte is at 199, a text may start at 180 or 199 but not at 200. The
        // UINT32_MAX mark needs a test of its own, because no offset is greater than it.
        if (offset != 0 && (m_lastNul == UINT32_MAX || offset > m_lastNul)) return Fail(field, offset);
        return true;
    }

    // `offset` is the start of a record of the table (or 0 when allowed).
    bool OnRecord(uint32_t offset, uint32_t table, const char* field, bool bZeroAllowed) {
        // Zero stands for no reference and is accepted only where the field is optional.
        if (offset == 0) return bZeroAllowed ? true : Fail(field, offset);
        const uint32_t base = m_tableOffset[table];
        // Testing offset < base first keeps the subtraction from wrapping. With base 200, a record
        // size of 16 and 3 records, 216 is accepted, 220 is refused as lying inside a record, and
        // 248 as index 3, past the end.
        if (offset < base || base == 0 || (offset - base) % kRecordSizes[table] != 0 ||
            (offset - base) / kRecordSizes[table] >= m_tableCount[table])
            return Fail(field, offset);
        return true;
    }

    // An array of `count` u32 references inside the block, 4-aligned.
    bool ArrayInside(uint32_t offset, uint64_t count, const char* field) {
        // The offset of an empty array is never followed, so it may hold any value.
        if (count == 0) return true;
        if (offset < MetaModel::HEADER_SIZE || offset % REFERENCE_SIZE != 0 ||
            uint64_t{offset} + count * REFERENCE_SIZE > m_size)
            return Fail(field, offset);
        m_references += count;
        // The total runs over the arrays of all states. A 4000-byte block allows 1000 references
        // altogether, so many states that share one long array can't make the check take quadratic
        // time.
        if (m_references > m_size / REFERENCE_SIZE) return Fail(field, offset);
        return true;
    }

    // A state refers to its parts and attributes through arrays of offsets, but to its predicates
    // as a run of neighbouring records. Each array is bounds-checked before its entries are read.
    bool CheckState(uint32_t at) {
        const uint32_t partArr = LoadLE32(m_p + at + 4);
        const uint32_t nParts = LoadLE32(m_p + at + 8);
        const uint32_t firstPredicate = LoadLE32(m_p + at + 16);
        const uint32_t attributeArr = LoadLE32(m_p + at + 20);
        const uint32_t nPredicates = LoadLE16(m_p + at + 24);
        const uint32_t nAttributes = LoadLE16(m_p + at + 26);
        if (!Text(at + 12, "state m_pName")) return false;
        if (!ArrayInside(partArr, nParts, "m_pPartArr")) return false;
        for (uint32_t i = 0; i < nParts; ++i)
            if (!OnRecord(LoadLE32(m_p + partArr + uint64_t{i} * REFERENCE_SIZE), T_PARTS, "m_pPartArr[idx]", false))
                return false;
        if (nPredicates != 0) {
            if (!OnRecord(firstPredicate, T_PREDICATES, "m_predicateArr", false)) return false;
            // The first predicate's offset becomes an index, so that the whole run can be compared
            // with the table. In a table of 5, a run of 2 from index 3 fits and a run of 3 does
            // not.
            const uint32_t first = (firstPredicate - m_tableOffset[T_PREDICATES]) / MM_Predicate::SIZE;
            if (uint64_t{first} + nPredicates > m_tableCount[T_PREDICATES]) return Fail("m_nPredicates", nPredicates);
        }
        if (!ArrayInside(attributeArr, nAttributes, "m_pAttributeArr")) return false;
        for (uint32_t i = 0; i < nAttributes; ++i)
            if (!OnRecord(LoadLE32(m_p + attributeArr + uint64_t{i} * REFERENCE_SIZE), T_ATTRIBUTES,
                          "m_pAttributeArr[idx]", false))
                return false;
        return true;
    }

    // The word at the start of the record is a reference only for assets and strings. For other
    // types it is plain data, so any value passes.
    bool CheckAttribute(uint32_t at) {
        if (!Text(at + 8, "attribute m_pName")) return false;
        const uint32_t type = LoadLE32(m_p + at + 12);
        const uint32_t word = LoadLE32(m_p + at);
        // An asset attribute may be empty; GetAsset readers must expect that.
        if (type == MM_TYPE_ASSET) return OnRecord(word, T_ASSETS, "asset value", true);
        if (type == MM_TYPE_STRING && word != 0) {
            const uint32_t length = LoadLE32(m_p + at + 4);
            // Both the length and the zero byte are checked, because GetString hands out a length
            // with the text while ValueText reads up to the zero.
            if (uint64_t{word} + length > m_size || !Text(at, "string value")) return Fail("string value", word);
        }
        return true;
    }

    const uint8_t* m_p;
    uint32_t m_size;
    const char* m_pName;
    // UINT32_MAX means that no zero byte was found, in which case any text reference other than 0
    // is refused.
    uint32_t m_lastNul = UINT32_MAX;
    uint32_t m_tableOffset[TABLE_COUNT];
    uint32_t m_tableCount[TABLE_COUNT];
    // Counts references across the whole run and is not reset between states.
    uint64_t m_references = 0;
};

}  // namespace

// ---- comparisons ----

namespace {

// An unknown operator asserts and compares as false, so a condition using it does not hold.
template <typename T>
bool Compare(uint16_t op, T a, T b) {
    switch (op) {
        case MM_OP_GREATER: return a > b;
        case MM_OP_LESS: return a < b;
        case MM_OP_GREATER_EQUAL: return a >= b;
        case MM_OP_LESS_EQUAL: return a <= b;
        case MM_OP_EQUAL: return a == b;
        case MM_OP_NOT_EQUAL: return a != b;
        default: ZU_ASSERT_MSG(false, "Unknown predicate operator!"); return false;
    }
}

}  // namespace

// The values become 0 and 1, which gives the ordering operators a meaning: true > false holds.
bool MM_Compare(uint16_t op, bool a, bool b) { return Compare<uint8_t>(op, a ? 1 : 0, b ? 1 : 0); }
bool MM_Compare(uint16_t op, uint32_t a, uint32_t b) { return Compare(op, a, b); }
// The built-in float comparisons are already ordered: with a NaN only != holds.
bool MM_Compare(uint16_t op, float a, float b) { return Compare(op, a, b); }

// ---- records ----

uint32_t MM_Record::Word(uint32_t at) const {
    // A view without a model reads as 0. Accessors built on Word thus give zero or null for an
    // empty view without testing for it.
    return m_pModel != nullptr ? LoadLE32(m_pModel->m_pBlock + m_offset + at) : 0;
}

uint16_t MM_Record::Half(uint32_t at) const {
    return m_pModel != nullptr ? LoadLE16(m_pModel->m_pBlock + m_offset + at) : 0;
}

// Offset 0 means there is no text. An empty view also reads 0 here, so the null model is not
// dereferenced below.
const char* MM_Record::Text(uint32_t at) const {
    const uint32_t offset = Word(at);
    return offset != 0 ? reinterpret_cast<const char*>(m_pModel->m_pBlock + offset) : nullptr;
}

// In little-endian order this is the lowest byte of the value's word, so a stored word of 0x100
// reads as 0, and GetBool gives false.
uint8_t MM_Value::GetByte() const { return m_pModel != nullptr ? m_pModel->m_pBlock[m_offset] : 0; }

bool MM_Value::GetBool(bool& out) const {
    out = GetByte() != 0;
    return true;
}

// The getters do not look at the stored type and return true for whatever is there. The caller has
// to pick the getter that fits the attribute's or variable's type.
bool MM_Value::GetUInt32(uint32_t& out) const {
    out = Word(0);
    return true;
}

bool MM_Value::GetFloat(float& out) const {
    out = m_pModel != nullptr ? LoadReal(m_pModel->m_pBlock + m_offset) : 0.0f;
    return true;
}

bool MM_Value::GetAsset(MM_Asset& out) const {
    // Only a resolved value has had its word checked as a reference. Otherwise the word is just a
    // number, and following it could lead outside the block, so an empty asset is given.
    out = m_bResolved ? MM_Asset(m_pModel, Word(0)) : MM_Asset();
    return true;
}

bool MM_Value::GetString(const char*& pText, uint32_t& length) const {
    length = Word(4);
    // The text is null for an unresolved value and for length 0. The length is set in both cases,
    // so a caller must test the pointer and not the length.
    pText = m_bResolved && length != 0 ? Text(0) : nullptr;
    return true;
}

// An unknown type asserts and gives null, so printing code has to be ready for null.
const char* MM_Value::GetTypeName(uint32_t type) {
    switch (type) {
        case MM_TYPE_BOOL: return "bool";
        case MM_TYPE_UINT32: return "uint32_t";
        case MM_TYPE_FLOAT: return "float_t";
        case MM_TYPE_STRING: return "string_t";
        case MM_TYPE_ASSET: return "MM_Asset*";
        default: ZU_ASSERT_MSG(false, "Unrecognized valuetype in MM_Value: %d\n", static_cast<int32_t>(type)); return nullptr;
    }
}

// The position in the asset table, from the distance to its start: a record 2 * SIZE bytes after
// it has index 2. An empty view also gives 0, so the callers here test the model before using the
// index.
uint32_t MM_Asset::GetIndex() const {
    if (m_pModel == nullptr) return 0;
    return (m_offset - m_pModel->HeaderWord(H_ASSETS)) / SIZE;
}

// The pointer leads into the model's own array and ends with the model.
const Guid* MM_Asset::GetResourceId() const {
    return m_pModel != nullptr ? &m_pModel->m_assetIds[GetIndex()] : nullptr;
}

void* MM_Asset::GetResource() const { return m_pModel != nullptr ? m_pModel->m_resources[GetIndex()] : nullptr; }

void MM_Asset::SetResource(void* pResource) const {
    if (m_pModel == nullptr) return;
    // The slot belongs to the model, not to the view, so views of the same asset all see the
    // resource.
    void*& slot = m_pModel->m_resources[GetIndex()];
    ZU_ASSERT_MSG(!slot, "!m_pResource");
    // The first resource stays: a second call trips the assert and changes nothing.
    if (slot == nullptr) slot = pResource;
}

MM_Value MM_Attribute::GetValue() const {
    const uint32_t type = GetType();
    // Strings and assets are marked as resolved, because CheckAttribute has checked their words as
    // references. Plain values need no mark.
    return MM_Value(m_pModel, m_offset, type == MM_TYPE_STRING || type == MM_TYPE_ASSET);
}

MM_Variable MM_Predicate::GetVariable() const {
    const MM_Variable variable(m_pModel, Word(8));
    ZU_ASSERT_MSG(m_pModel == nullptr || variable, "m_pVariable");
    return variable;
}

const char* MM_Predicate::GetOperatorName(uint16_t op) {
    switch (op) {
        case MM_OP_GREATER: return ">";
        case MM_OP_LESS: return "<";
        case MM_OP_GREATER_EQUAL: return ">=";
        case MM_OP_LESS_EQUAL: return "<=";
        case MM_OP_EQUAL: return "==";
        case MM_OP_NOT_EQUAL: return "!=";
        default: ZU_ASSERT_MSG(false, "Unknown predicate operator %d", op); return nullptr;
    }
}

// Validation lets a part of another type go without an asset, so this is meant for Model parts;
// Dump tests the type before calling it.
MM_Asset MM_Part::GetAsset() const {
    const MM_Asset asset(m_pModel, Word(8));
    ZU_ASSERT_MSG(m_pModel == nullptr || asset, "m_pAsset");
    return asset;
}

MM_Part MM_State::GetPart(uint32_t idx) const {
    ZU_ASSERT_MSG(idx < GetNumParts(), "idx < m_nParts");
    if (m_pModel == nullptr || idx >= GetNumParts()) return MM_Part();
    // There are two steps: the word at 4 locates the state's array, and entry idx in it holds the
    // offset of the part's record. This way several states can share a part.
    return MM_Part(m_pModel, LoadLE32(m_pModel->m_pBlock + Word(4) + uint64_t{idx} * REFERENCE_SIZE));
}

MM_Predicate MM_State::GetPredicate(uint32_t idx) const {
    ZU_ASSERT_MSG(idx < GetNumPredicates(), "idx < m_nPredicates");
    if (m_pModel == nullptr || idx >= GetNumPredicates()) return MM_Predicate();
    // Predicates lie side by side, so the offset is computed directly, with no array of references
    // between.
    return MM_Predicate(m_pModel, Word(16) + idx * MM_Predicate::SIZE);
}

MM_Attribute MM_State::GetAttribute(uint32_t idx) const {
    ZU_ASSERT_MSG(idx < GetNumAttributes(), "idx < m_nAttributes");
    if (m_pModel == nullptr || idx >= GetNumAttributes()) return MM_Attribute();
    return MM_Attribute(m_pModel, LoadLE32(m_pModel->m_pBlock + Word(20) + uint64_t{idx} * REFERENCE_SIZE));
}

// ---- the model ----

MetaModel* MetaModel::FixupPointers(void* pBlock, uint32_t size, const char* pName) {
    // The size test must precede the header reads below. This refusal is silent, while a wrong
    // cookie or version is reported.
    if (pBlock == nullptr || size < HEADER_SIZE) return nullptr;
    const auto* p = static_cast<const uint8_t*>(pBlock);
    const uint32_t cookie = LoadLE32(p + H_COOKIE);
    if (cookie != COOKIE) {
        ReportError("ERROR: Ill-formed MetaModel found with bogus cookie 0x%X\n", cookie);
        return nullptr;
    }
    const uint32_t version = LoadLE32(p + H_VERSION);
    if (version != MM_VERSION) {
        ReportError("ERROR: MetaModel found with version %d. Expecting MM_VERSION %d\n", static_cast<int32_t>(version),
                    static_cast<int32_t>(MM_VERSION));
        return nullptr;
    }
    // This must pass before a model exists, since the views made from the model follow offsets
    // without checking them again.
    if (!Validator(p, size, pName).Run()) return nullptr;

    MetaModel* pModel = new (std::nothrow) MetaModel(p, size);
    if (pModel == nullptr) return nullptr;
    pModel->m_id = LoadGuid(p + H_ID);
    const uint32_t nAssets = LoadLE16(p + H_COUNTS);
    const uint32_t assets = LoadLE32(p + H_ASSETS);
    pModel->m_assetIds.reserve(nAssets);
    // The ids are copied out so that GetResourceId can return a pointer to a Guid. Within an asset
    // record the id fills bytes 16 to 31, so GUID_SIZE serves here as its offset too.
    for (uint32_t i = 0; i < nAssets; ++i)
        pModel->m_assetIds.push_back(LoadGuid(p + assets + i * MM_Asset::SIZE + GUID_SIZE));
    // One empty slot per asset, in table order, so GetIndex fits both this array and m_assetIds.
    pModel->m_resources.assign(nAssets, nullptr);
    return pModel;
}

// Nothing to undo: FixupPointers leaves offsets in the block and does not write pointers into it.
void MetaModel::FixupOffsets(MetaModel* /*pModel*/) {}

// Null is accepted, as delete ignores it. Views of the model must not be used afterwards.
void MetaModel::Destroy(MetaModel* pModel) { delete pModel; }

uint32_t MetaModel::HeaderWord(uint32_t at) const { return LoadLE32(m_pBlock + at); }
uint16_t MetaModel::HeaderHalf(uint32_t at) const { return LoadLE16(m_pBlock + at); }

const char* MetaModel::GetName() const {
    const uint32_t offset = HeaderWord(H_NAME);
    return offset != 0 ? reinterpret_cast<const char*>(m_pBlock + offset) : nullptr;
}

const char* MetaModel::GetPath() const {
    const uint32_t offset = HeaderWord(H_PATH);
    return offset != 0 ? reinterpret_cast<const char*>(m_pBlock + offset) : nullptr;
}

uint32_t MetaModel::GetWord() const { return HeaderWord(H_WORD); }
// The counts are 16-bit values from offset 64 on: the states, table 1, have theirs at 66.
uint32_t MetaModel::GetNumStates() const { return HeaderHalf(H_COUNTS + 2 * T_STATES); }
uint32_t MetaModel::GetNumAssets() const { return HeaderHalf(H_COUNTS + 2 * T_ASSETS); }
uint32_t MetaModel::GetNumVariables() const { return HeaderHalf(H_COUNTS + 2 * T_VARIABLES); }

MM_State MetaModel::GetState(uint32_t idx) const {
    ZU_ASSERT_MSG(HeaderWord(H_STATES) != 0 && idx < GetNumStates(), "m_stateArr");
    // Testing the index is enough here, since validation refuses a table that has records but no
    // offset.
    if (idx >= GetNumStates()) return MM_State();
    return MM_State(this, HeaderWord(H_STATES) + idx * MM_State::SIZE);
}

MM_Asset MetaModel::GetAsset(uint32_t idx) const {
    ZU_ASSERT_MSG(HeaderWord(H_ASSETS) != 0 && idx < GetNumAssets(), "m_assetArr");
    if (idx >= GetNumAssets()) return MM_Asset();
    return MM_Asset(this, HeaderWord(H_ASSETS) + idx * MM_Asset::SIZE);
}

MM_Variable MetaModel::GetVariable(uint32_t idx) const {
    ZU_CHECK_MSG(idx < GetNumVariables(), MM_Variable(), "u < m_nVariables");
    return MM_Variable(this, HeaderWord(H_VARIABLES) + idx * MM_Variable::SIZE);
}

// ---- dump ----

namespace {

// Names may be null, and passing null for %s or to a std::string is undefined, so the dump sends
// such texts through here.
const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

// A value as the dump shows it, read in the type given.
std::string ValueText(const MM_Value& value, uint32_t type) {
    // Large enough for both formats: %d needs at most 11 characters, and %g at its default
    // precision is about as short, as in -1.17549e-38.
    char number[32];
    switch (type) {
        // This is stricter than GetBool: a byte other than 0 or 1 counts as true there but is
        // shown as illegal here.
        case MM_TYPE_BOOL:
            if (value.GetByte() == 1) return "true";
            if (value.GetByte() == 0) return "false";
            break;
        case MM_TYPE_UINT32: {
            uint32_t u = 0;
            value.GetUInt32(u);
            // The number is printed as signed, so 0xFFFFFFFF appears as -1.
            std::snprintf(number, sizeof number, "%d", static_cast<int32_t>(u));
            return number;
        }
        case MM_TYPE_FLOAT: {
            float f = 0.0f;
            value.GetFloat(f);
            std::snprintf(number, sizeof number, "%g", static_cast<double>(f));
            return number;
        }
        case MM_TYPE_STRING: {
            const char* pString = nullptr;
            uint32_t length = 0;
            value.GetString(pString, length);
            // A null text, as for length 0 or an unresolved value, falls through to the marker at
            // the end.
            if (pString != nullptr) return pString;
            break;
        }
        case MM_TYPE_ASSET: {
            MM_Asset asset;
            value.GetAsset(asset);
            ZU_ASSERT_MSG(asset, "pAsset");
            if (!asset) break;
            return std::string("(Asset: ") + OrEmpty(asset.GetTypeName()) + " : " + OrEmpty(asset.GetName()) +
                   ", path " + OrEmpty(asset.GetPath()) + ")";
        }
        default: break;
    }
    // Reached by an unknown type and by values that can't be shown in the type asked for.
    return "#ILLEGAL#";
}

}  // namespace

void MetaModel::Dump() const {
    ReportDefaultPrintf("MetaModel: \"%s\" : \"%s\"\n", OrEmpty(GetName()), OrEmpty(GetPath()));
    ReportDefaultPrintf("\t%d States\n", static_cast<int32_t>(GetNumStates()));
    for (uint32_t s = 0; s < GetNumStates(); ++s) {
        const MM_State state = GetState(s);
        ReportDefaultPrintf("\t\t%d : \"%s\" : %d parts : %d predicates\n", static_cast<int32_t>(s),
                            OrEmpty(state.GetName()), static_cast<int32_t>(state.GetNumParts()),
                            static_cast<int32_t>(state.GetNumPredicates()));
        for (uint32_t i = 0; i < state.GetNumPredicates(); ++i) {
            const MM_Predicate predicate = state.GetPredicate(i);
            // The variable supplies the type in which the predicate's value is printed. Attributes
            // carry their own type, so the next loop needs no such lookup.
            const MM_Variable variable = predicate.GetVariable();
            ReportDefaultPrintf("\t\t\tPredicate %d : var \"%s\" : type %s : value %s : Operator %s\n",
                                static_cast<int32_t>(i), OrEmpty(variable.GetName()),
                                OrEmpty(MM_Value::GetTypeName(variable.GetType())),
                                ValueText(predicate.GetValue(), variable.GetType()).c_str(),
                                OrEmpty(MM_Predicate::GetOperatorName(predicate.GetOperator())));
        }
        for (uint32_t i = 0; i < state.GetNumAttributes(); ++i) {
            const MM_Attribute attribute = state.GetAttribute(i);
            ReportDefaultPrintf("\t\t\tAttribute %d : var \"%s\" : type %s : value %s\n", static_cast<int32_t>(i),
                                OrEmpty(attribute.GetName()), OrEmpty(MM_Value::GetTypeName(attribute.GetType())),
                                ValueText(attribute.GetValue(), attribute.GetType()).c_str());
        }
        for (uint32_t i = 0; i < state.GetNumParts(); ++i) {
            const MM_Part part = state.GetPart(i);
            // The asset is fetched only in this branch, because parts of other types may have
            // none.
            if (part.GetPartType() == MM_PART_TYPE_MODEL)
                ReportDefaultPrintf("\t\t\tPart %d : \"%s\" : type Model : path \"%s\"\n", static_cast<int32_t>(i),
                                    OrEmpty(part.GetName()), OrEmpty(part.GetAsset().GetPath()));
            else
                ReportDefaultPrintf("\t\t\tPart %d : \"%s\" : type UNSUPPORTED\n", static_cast<int32_t>(i),
                                    OrEmpty(part.GetName()));
        }
    }
}
