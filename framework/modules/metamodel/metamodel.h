#pragma once

// Metamodel assets: one little-endian block that lists named states, each
// guarded by predicates over typed variables, each showing parts (models)
// and carrying named attributes for the code of the state.
//
// The block is never written. `FixupPointers` validates it whole and builds
// a `MetaModel` view beside it; `MetaModel` and the `MM_*` records resolve
// the block's u32 offsets (0 is none) against the block on every access, so
// the bytes stay as the file had them. What changes after loading (the
// resource bound to each asset) lives in the view, not in the block.
//
// A block is refused (null) when it is null or shorter than the 76-byte
// header (silently), when its cookie or version is wrong, or when any table,
// reference or text falls outside the block or off its table's records
// (each reported through ReportError, naming the block and the field).
//
// Accessors take an index below the table's count; a bad index asserts with
// the member's name and answers a null record, whose getters answer 0, null
// or false. Main thread only.

#include <cstdint>
#include <vector>

#include "common/guid.h"

class MetaModel;
class MM_Asset;
class MM_Variable;

enum MM_ValueType : uint32_t {
    MM_TYPE_BOOL = 1,
    MM_TYPE_UINT32 = 2,
    MM_TYPE_FLOAT = 4,
    MM_TYPE_STRING = 8,
    MM_TYPE_ASSET = 16,
};

enum MM_Operator : uint16_t {
    MM_OP_GREATER = 0,
    MM_OP_LESS = 1,
    MM_OP_GREATER_EQUAL = 2,
    MM_OP_LESS_EQUAL = 3,
    MM_OP_EQUAL = 4,
    MM_OP_NOT_EQUAL = 5,
};

enum : uint32_t {
    MM_VERSION = 5,
    MM_PART_TYPE_MODEL = 0,
};

// Whether `a op b` holds. Floats compare ordered: with a NaN only "!=" holds.
// An operator outside 0-5 asserts "Unknown predicate operator!" and fails.
bool MM_Compare(uint16_t op, bool a, bool b);
bool MM_Compare(uint16_t op, uint32_t a, uint32_t b);
bool MM_Compare(uint16_t op, float a, float b);

// A record of the block: the model it belongs to and its offset (0: none).
class MM_Record {
public:
    MM_Record() = default;
    MM_Record(const MetaModel* pModel, uint32_t offset) : m_pModel(offset != 0 ? pModel : nullptr), m_offset(offset) {}

    bool IsNull() const { return m_pModel == nullptr; }
    explicit operator bool() const { return m_pModel != nullptr; }
    uint32_t GetOffset() const { return m_offset; }
    const MetaModel* GetModel() const { return m_pModel; }
    friend bool operator==(const MM_Record& a, const MM_Record& b) {
        return a.m_pModel == b.m_pModel && a.m_offset == b.m_offset;
    }

protected:
    uint32_t Word(uint32_t at) const;
    uint16_t Half(uint32_t at) const;
    // The text named by the word at `at`, or null.
    const char* Text(uint32_t at) const;

    const MetaModel* m_pModel = nullptr;
    uint32_t m_offset = 0;
};

// The 8 value bytes of an attribute or a predicate. Only an attribute of type
// string or asset has its first word resolved; a predicate's never is.
class MM_Value : public MM_Record {
public:
    MM_Value() = default;
    MM_Value(const MetaModel* pModel, uint32_t offset, bool bResolved)
        : MM_Record(pModel, offset), m_bResolved(bResolved) {}

    bool GetBool(bool& out) const;
    bool GetUInt32(uint32_t& out) const;
    bool GetFloat(float& out) const;
    bool GetAsset(MM_Asset& out) const;
    // The text is null when the length is 0 (or the value is not resolved).
    bool GetString(const char*& pText, uint32_t& length) const;
    // byte 0, as stored.
    uint8_t GetByte() const;

    // "bool", "uint32_t", "float_t", "string_t", "MM_Asset*"; any other code
    // asserts "Unrecognized valuetype in MM_Value: %d\n" and answers null.
    static const char* GetTypeName(uint32_t type);

private:
    bool m_bResolved = false;
};

class MM_Asset : public MM_Record {
public:
    enum : uint32_t { SIZE = 36 };
    using MM_Record::MM_Record;
    const char* GetName() const { return Text(0); }
    const char* GetPath() const { return Text(4); }
    const char* GetTypeName() const { return Text(8); }
    uint32_t GetTypeHash() const { return Word(12); }
    // Copied out of the block when it loaded.
    const Guid* GetResourceId() const;
    void* GetResource() const;
    // Binds once: a second binding asserts "!m_pResource" and is refused.
    void SetResource(void* pResource) const;
    uint32_t GetIndex() const;
};

class MM_Variable : public MM_Record {
public:
    enum : uint32_t { SIZE = 12 };
    using MM_Record::MM_Record;
    const char* GetName() const { return Text(0); }
    uint32_t GetNameHash() const { return Word(4); }
    uint32_t GetType() const { return Half(8); }
};

class MM_Attribute : public MM_Record {
public:
    enum : uint32_t { SIZE = 16 };
    using MM_Record::MM_Record;
    const char* GetName() const { return Text(8); }
    uint32_t GetType() const { return Word(12); }
    MM_Value GetValue() const;
};

class MM_Predicate : public MM_Record {
public:
    enum : uint32_t { SIZE = 16 };
    using MM_Record::MM_Record;
    MM_Variable GetVariable() const;
    uint16_t GetOperator() const { return Half(12); }
    MM_Value GetValue() const { return MM_Value(m_pModel, m_offset, false); }
    // The operator's text; any other code asserts with its number and answers null.
    static const char* GetOperatorName(uint16_t op);
};

class MM_Part : public MM_Record {
public:
    enum : uint32_t { SIZE = 12 };
    using MM_Record::MM_Record;
    uint32_t GetPartType() const { return Word(0); }
    const char* GetName() const { return Text(4); }
    MM_Asset GetAsset() const;
};

class MM_State : public MM_Record {
public:
    enum : uint32_t { SIZE = 28 };
    using MM_Record::MM_Record;
    uint32_t GetStateClassId() const { return Word(0); }
    const char* GetName() const { return Text(12); }
    uint32_t GetNumParts() const { return Word(8); }
    MM_Part GetPart(uint32_t idx) const;
    uint32_t GetNumPredicates() const { return Half(24); }
    MM_Predicate GetPredicate(uint32_t idx) const;
    uint32_t GetNumAttributes() const { return Half(26); }
    MM_Attribute GetAttribute(uint32_t idx) const;
};

class MetaModel {
public:
    enum : uint32_t {
        COOKIE = 0x4d4d646c,
        HEADER_SIZE = 76,
        BLOCK_ALIGNMENT = 16,
    };

    // Validates the block and makes its view, or null (see the top of this
    // file). `pName` names the block in the reports. The block must stay
    // alive, unchanged, as long as the view.
    static MetaModel* FixupPointers(void* pBlock, uint32_t size, const char* pName = nullptr);
    // The block is never converted, so there is nothing to undo.
    static void FixupOffsets(MetaModel* pModel);
    // Frees the view (not the block).
    static void Destroy(MetaModel* pModel);

    const void* GetBlock() const { return m_pBlock; }
    uint32_t GetBlockSize() const { return m_size; }

    const char* GetName() const;
    const char* GetPath() const;
    uint32_t GetWord() const;
    const Guid* GetId() const { return &m_id; }
    uint32_t GetNumStates() const;
    MM_State GetState(uint32_t idx) const;
    uint32_t GetNumAssets() const;
    MM_Asset GetAsset(uint32_t idx) const;
    uint32_t GetNumVariables() const;
    MM_Variable GetVariable(uint32_t idx) const;

    // Writes the model as text through ReportDefaultPrintf.
    void Dump() const;

private:
    friend class MM_Record;
    friend class MM_Asset;
    friend class MM_Value;
    friend class MM_State;
    MetaModel(const uint8_t* pBlock, uint32_t size) : m_pBlock(pBlock), m_size(size) {}

    uint32_t HeaderWord(uint32_t at) const;
    uint16_t HeaderHalf(uint32_t at) const;

    const uint8_t* m_pBlock;
    uint32_t m_size;
    Guid m_id;
    // Per asset, in table order: its resource id and its bound resource.
    std::vector<Guid> m_assetIds;
    mutable std::vector<void*> m_resources;
};
