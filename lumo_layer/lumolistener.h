#pragma once

// The UI layer's listener registry, so far its input queue: the game's
// input handler posts {controller, button} for every button just pressed,
// and the pairs wait there until the registry is emptied. Nothing delivers
// them to listeners yet. The UI module owns the one registry. Main thread
// only.
//
// A full queue asserts "m_size < m_maxsize" and drops the pair.

#include <cstdint>

#include "common/assert.h"
#include "common/singleton.h"

class LumoListenerRegistry : public Singleton<LumoListenerRegistry> {
public:
    enum : uint32_t { MAX_INPUTS = 64 };
    struct Input {
        int32_t controller;
        int32_t button;
    };

    void PostInput(int32_t controller, int32_t button) {
        ZU_CHECK(m_size < m_maxsize, );
        m_inputs[m_size++] = Input{controller, button};
    }
    void ClearInput() { m_size = 0; }
    uint32_t GetNumInputs() const { return m_size; }
    // Null past the end.
    const Input* GetInput(uint32_t index) const { return index < m_size ? &m_inputs[index] : nullptr; }

private:
    Input m_inputs[MAX_INPUTS] = {};
    uint32_t m_size = 0;
    const uint32_t m_maxsize = MAX_INPUTS;
};
