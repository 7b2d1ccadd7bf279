#pragma once

// Saving and restoring render states around a draw. A state's word is a
// number or, for the texture raster, a pointer: both travel as uintptr_t
// here, so callers need no casts and no word of the wrong width.
// Main thread only, like the states themselves.

#include <cstddef>
#include <cstdint>

#include "vandre/src/qvrenderstate.h"

// The state's word; 0 when the device refuses to read it.
inline uintptr_t GetRenderStateValue(QvRenderState state) {
    uintptr_t value = 0;
    QvRenderStateGet(state, &value);
    return value;
}

// False when the device refuses the state or the value.
inline bool SetRenderStateValue(QvRenderState state, uintptr_t value) {
    return QvRenderStateSet(state, reinterpret_cast<void*>(value));
}

struct RenderStateValue {
    QvRenderState state;
    uintptr_t value;
};

// Holds the words of N states and puts them back, last first, when it ends
// (or earlier at Restore; once either way). Made from states and values it
// sets them after reading; made from states alone it only reads, for callers
// that set the states one by one as they draw.
template <size_t N>
class RenderStateScope {
public:
    explicit RenderStateScope(const RenderStateValue (&wanted)[N]) {
        for (size_t i = 0; i < N; ++i) {
            m_saved[i] = {wanted[i].state, GetRenderStateValue(wanted[i].state)};
            SetRenderStateValue(wanted[i].state, wanted[i].value);
        }
    }
    explicit RenderStateScope(const QvRenderState (&states)[N]) {
        for (size_t i = 0; i < N; ++i) m_saved[i] = {states[i], GetRenderStateValue(states[i])};
    }
    ~RenderStateScope() { Restore(); }
    RenderStateScope(const RenderStateScope&) = delete;
    RenderStateScope& operator=(const RenderStateScope&) = delete;

    void Restore() {
        if (m_restored) return;
        m_restored = true;
        for (size_t i = N; i-- > 0;) SetRenderStateValue(m_saved[i].state, m_saved[i].value);
    }

private:
    RenderStateValue m_saved[N] = {};
    bool m_restored = false;
};
