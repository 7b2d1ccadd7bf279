// The level's per-geometry extension.
#include "framework/mainloop/level.h"

#include "vandre/src/plcore/qvbyteext.h"
#include "vandre/world/qpgeometry.h"

// Registers a four-byte geometry extension with construct and copy callbacks and no destructor; a
// negative result becomes false.
bool CLevel::PluginAttach() {
    return QpGeometryRegisterPlugin(LEVEL_GEOMETRY_SIZE, LEVEL_GEOMETRY_PLUGIN_ID, _qvByteExtConstruct,
                                    nullptr, _qvByteExtCopy) >= 0;
}
