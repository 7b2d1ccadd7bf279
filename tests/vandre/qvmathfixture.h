#pragma once

// The engine's math modules opened for the life of one test without starting
// the engine: the memory functions (the host's table, or the C library's for
// null), then vectors, colours and matrices in a slice of their own, as the
// engine's start opens them. Closed again in reverse order.

#include <xmmintrin.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvcolor.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvvector.h"

namespace test {

class EngineMathModules {
public:
    explicit EngineMathModules(const QvMemoryFuncTable* memoryTable = nullptr) {
        m_memory = _qvMemoryOpen(memoryTable);
        if (!m_memory) return;
        m_vectors = _qvVectorOpen(&m_slice, offsetof(Slice, vectors),
                                  static_cast<int32_t>(sizeof(QvVectorGlobals))) != nullptr;
        m_colours = _qvColorOpen(&m_slice, 0, 0) != nullptr;
        m_matrices = _qvMatrixOpen(&m_slice, offsetof(Slice, matrices),
                                   static_cast<int32_t>(sizeof(QvMatrixGlobals))) != nullptr;
    }

    ~EngineMathModules() {
        if (m_matrices) _qvMatrixClose(&m_slice, offsetof(Slice, matrices), 0);
        if (m_colours) _qvColorClose(&m_slice, 0, 0);
        if (m_vectors) _qvVectorClose(&m_slice, offsetof(Slice, vectors), 0);
        if (m_memory) _qvMemoryClose();
    }

    EngineMathModules(const EngineMathModules&) = delete;
    EngineMathModules& operator=(const EngineMathModules&) = delete;

    bool Opened() const { return m_memory && m_vectors && m_colours && m_matrices; }

    QvVectorGlobals& Vectors() { return m_slice.vectors; }
    QvMatrixGlobals& Matrices() { return m_slice.matrices; }

private:
    struct Slice {
        QvVectorGlobals vectors;
        QvMatrixGlobals matrices;
    };
    Slice m_slice = {};
    bool m_memory = false;
    bool m_vectors = false;
    bool m_colours = false;
    bool m_matrices = false;
};

// The conditions of the ASSERT reports, in order: each report line is
// "file(line): ASSERT: function: condition".
inline std::vector<std::string> AssertConditions(const std::vector<std::string>& lines) {
    std::vector<std::string> conditions;
    for (const std::string& line : lines) {
        size_t at = line.find(": ASSERT: ");
        if (at == std::string::npos) continue;
        at = line.find(": ", at + 10);
        conditions.push_back(at == std::string::npos ? line : line.substr(at + 2));
    }
    return conditions;
}

// Whether the call did arithmetic on a denormal operand, which the processor
// records in its status word (and does slowly).
template <typename Call>
bool TouchesDenormals(Call&& call) {
    const unsigned int saved = _mm_getcsr();
    _mm_setcsr(saved & ~_MM_EXCEPT_MASK);
    call();
    const bool touched = (_mm_getcsr() & _MM_EXCEPT_DENORM) != 0;
    _mm_setcsr(saved);
    return touched;
}

}  // namespace test
