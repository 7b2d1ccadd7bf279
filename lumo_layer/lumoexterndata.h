#pragma once

// Extern variables: named game variables that movie scripts read and write
// through the player's extern entries. A LumoExternData is a fixed-capacity
// table binding each name (at most 7 characters) to a game variable of one
// of four types; its storage comes from the UI allocator. A callback object
// owns one table and one movie, and the UI module attaches it while that
// movie plays in "_level0". Main thread only.
//
// Records point into game objects, which must outlive their registration.
// Unknown names are reported: reads answer the integer 0, writes change
// nothing. A string variable is registered with its buffer's capacity and a
// write is cut to fit it.

#include <cstdint>
#include <optional>
#include <vector>

#include "common/singleton.h"
#include "common/stdallocator.h"

class LumoValue;

class LumoExternData {
public:
    enum Type : uint32_t { TYPE_INT = 0, TYPE_BOOL = 1, TYPE_STRING = 2, TYPE_FLOAT = 3 };
    static constexpr uint32_t NAME_SIZE = 8;

    // Where the variable lives, by its type.
    union Value {
        int32_t* pInt;
        uint8_t* pBool;
        char* pString;
        float* pFloat;
        void* pAny;
    };
    struct Record {
        char name[NAME_SIZE];
        Value value;
        uint32_t type;
        // Bytes of the string buffer, its zero included; 0 for other types.
        uint32_t capacity;
    };

    // Without a UI allocator the failed check leaves a table that refuses
    // every variable.
    explicit LumoExternData(uint32_t capacity);
    ~LumoExternData();
    LumoExternData(const LumoExternData&) = delete;
    LumoExternData& operator=(const LumoExternData&) = delete;

    void Clear();
    // False for a name already present, a null name or one of 8 characters
    // or more. Past the capacity: a failed check, and the record is still
    // added.
    bool AddVariable(const char* name, Value value, uint32_t type, uint32_t capacity = 0);
    bool AddInt(const char* name, int32_t* value) { return AddVariable(name, Value{.pInt = value}, TYPE_INT); }
    bool AddBool(const char* name, uint8_t* value) { return AddVariable(name, Value{.pBool = value}, TYPE_BOOL); }
    // A buffer of `capacity` bytes (at least 1).
    bool AddString(const char* name, char* buffer, uint32_t capacity);
    bool AddFloat(const char* name, float* value) { return AddVariable(name, Value{.pFloat = value}, TYPE_FLOAT); }

    // Insertion order, exact and case-sensitive; -1 when absent.
    int32_t FindVariable(const char* name) const;
    const Record* GetRecord(const char* name) const;
    uint32_t GetCount() const { return m_ExternValues ? static_cast<uint32_t>(m_ExternValues->size()) : 0; }

    // Converts the text by the record's type and stores it: integers and
    // floats as decimal numbers (0 without one), booleans 1 exactly when the
    // text starts with '1', strings copied and cut to the buffer.
    void SetValue(const char* name, const char* text);
    // A new script value of the variable's current content.
    LumoValue* GetValue(const char* name) const;

private:
    using Records = std::vector<Record, StlIAllocatorAdapter<Record>>;
    std::optional<Records> m_ExternValues;
};

// A game object that owns one movie and its extern variables.
class LumoCallbackObject {
public:
    static constexpr uint32_t MOVIE_NAME_SIZE = 64;

    explicit LumoCallbackObject(uint32_t capacity) : m_ExternData(capacity) {}
    virtual ~LumoCallbackObject() = default;

    // An integer a script sent with the message handler's "SendMsg".
    virtual void HandleMessage(int32_t id) = 0;
    virtual void SetupInput() = 0;
    virtual void RegisterExterns() = 0;

    // SetupInput, RegisterExterns, then the movie into "_level0".
    void Load();
    // Empties the player's input queue and "_level0", switches the module's
    // input handler off (when there is one) and clears the extern table.
    void Unload();

    LumoExternData& GetExternData() { return m_ExternData; }
    const char* GetMovieName() const { return m_MovieName; }

protected:
    // Cut to fit the name's buffer.
    void SetMovieName(const char* name);

    LumoExternData m_ExternData;
    char m_MovieName[MOVIE_NAME_SIZE] = {};
};

// The layer's own callback object for its test configuration.
class LumoTestCallbackObject : public LumoCallbackObject, public Singleton<LumoTestCallbackObject> {
public:
    enum : int32_t { MSG_INCREMENT = 100, MSG_DECREMENT = 101 };
    static constexpr uint32_t STRING_SIZE = 10;

    LumoTestCallbackObject();
    ~LumoTestCallbackObject() override;

    void HandleMessage(int32_t id) override;
    // The input handler takes the buttons 14, 15, 1 and 2 only, and is on.
    void SetupInput() override;
    void RegisterExterns() override;

    int32_t mInt = 3;
    float mFloat = 3.14f;
    uint8_t mBool = 1;
    char* mStr;
};
