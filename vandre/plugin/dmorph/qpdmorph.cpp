// The delta-morph plug-in's attachment to the engine and its open and close.
#include "vandre/plugin/dmorph/qpdmorph.h"

#include "vandre/plugin/dmorph/qpdmorphmodule.h"
#include "vandre/plugin/dmorph/xbox/dmorphpipelines.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/qvengine.h"

// Ties the console pipelines to the number of open engine instances: the first open creates them,
// the last close destroys them. Attachment has to precede any open and registers the engine,
// geometry and atomic extensions in that order, stopping at the first failure.
QpDMorphModule qpDMorphModule;

namespace {

void* DMorphOpen(void* instance, int32_t /*offset*/, int32_t /*size*/) {
    // On failure the count stays 0, so a later open tries again.
    if (qpDMorphModule.numInstances == 0 && !_qpDMorphPipelinesCreate(qpDMORPHTYPEGENERIC))
        return nullptr;
    ++qpDMorphModule.numInstances;
    return instance;
}

void* DMorphClose(void* instance, int32_t /*offset*/, int32_t /*size*/) {
    if (qpDMorphModule.numInstances > 0 && --qpDMorphModule.numInstances == 0)
        _qpDMorphPipelinesDestroy();
    return instance;
}

}  // namespace

bool QpDMorphPluginAttach() {
    QVASSERT(qpDMorphModule.numInstances == 0);
    if (qpDMorphModule.numInstances != 0) return false;
    return QvEngineRegisterPlugin(0, qpDMORPHPLUGINID, DMorphOpen, DMorphClose) >= 0 &&
           _qpDMorphGeometryPluginAttach() && _qpDMorphAtomicPluginAttach();
}
