#pragma once

// The engine's error record as it stands, for tests that check which error
// a call set.

#include "vandre/src/plcore/qverror.h"

namespace test {

inline QvError TakeError() {
    QvError error;
    QvErrorGet(&error);
    return error;
}

}  // namespace test
