// The engine's start for the fuzz targets.
#include "tests/fuzz/enginefuzz.h"

#include "vandre/src/plcore/qverror.h"
#include "vandre/src/qvengine.h"

namespace fuzz {

bool StartEngine(void (*registerExtensions)()) {
    const QvEngineOpenArgs args = {0};
    if (!QvEngineInit(nullptr, 0, 0)) return false;
    if (registerExtensions != nullptr) registerExtensions();
    return QvEngineOpen(&args) && QvEngineStart();
}

// Undoes StartEngine's three steps in reverse order, so it belongs after a start that succeeded.
void StopEngine() {
    QvEngineStop();
    QvEngineClose();
    QvEngineTerm();
}

// Reading the error is what clears it; the copy is simply thrown away.
void ClearEngineError() {
    QvError error;
    QvErrorGet(&error);
}

}  // namespace fuzz
