#pragma once

// The shape library's least form: the manager the effect manager makes, with
// its table of 25 shapes, and the built-in test shapes. It keeps shape names
// only; every call is recorded in the back end's log for the callers' tests.
// Main thread only.

#include <cstdint>

class ShapeManager {
public:
    static constexpr int32_t kCapacity = 25;

    ShapeManager();
    ~ShapeManager();
    ShapeManager(const ShapeManager&) = delete;
    ShapeManager& operator=(const ShapeManager&) = delete;

    // The current manager (null clears it).
    static void SetInstance(ShapeManager* manager);
    static ShapeManager* GetInstance();

    // The shape of that name, or null.
    const char* FindResource(const char* name) const;
    // Adds a named shape while there is room; false when full.
    bool CreateContainer(const char* name);
    void Update();
    int32_t NumShapes() const { return m_count; }
    int32_t Capacity() const { return m_capacity; }

private:
    int32_t m_capacity;
    int32_t m_count;
    const char** m_table;
};

// The built-in test shapes, made once the data has arrived, and released
// before the library closes.
void CreateBuiltinShapes();
void ReleaseBuiltinShapes();
