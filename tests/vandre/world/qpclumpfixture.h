#pragma once

// What the clump tests share: a clump's atomics in list order.

#include <vector>

#include "vandre/world/qpclump.h"

namespace test {

inline std::vector<QpAtomic*> AtomicsOf(QpClump* clump) {
    std::vector<QpAtomic*> atomics;
    QpClumpForAllAtomics(
        clump,
        [](QpAtomic* atomic, void* data) {
            static_cast<std::vector<QpAtomic*>*>(data)->push_back(atomic);
            return atomic;
        },
        &atomics);
    return atomics;
}

}  // namespace test
