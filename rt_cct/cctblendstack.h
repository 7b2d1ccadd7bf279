#pragma once

// The weights of the blend-tree branches being evaluated, innermost on top,
// each with the product of the weights below it; game movement reads the top.

#include <cstdint>

class CctBlendStack {
public:
    static constexpr int32_t c_maxEntries = 16;

    CctBlendStack() : m_top(0) {}

    // A full stack reports and stays as it is.
    void Push(float weight);
    // An empty stack reports and stays as it is.
    void Pop();
    // False on an empty stack.
    bool TopCumulative(float* out) const;
    bool IsNonEmpty() const { return m_top > 0; }

private:
    struct Entry {
        float weight;
        float cumulative;
    };
    int32_t m_top;
    Entry m_entries[c_maxEntries];
};
