#include "vandre/src/qvrenderstate.h"

#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/qvengine.h"

bool QvRenderStateSet(QvRenderState state, void* value) {
    QVASSERT(QVSRCGLOBAL(curCamera));
    // Before the engine is opened there is no device to call.
    QvRenderStateSetFunction set = QVSRCGLOBAL(dOpenDevice).fpRenderStateSet;
    if (set == nullptr) return false;
    return set(state, value);
}

bool QvRenderStateGet(QvRenderState state, void* value) {
    QvRenderStateGetFunction get = QVSRCGLOBAL(dOpenDevice).fpRenderStateGet;
    if (get == nullptr) return false;
    return get(state, value);
}
