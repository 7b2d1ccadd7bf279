#pragma once

// An object type of the fuzz targets' own with two plug-ins, for EXTENSION
// chunks: one reads its data back with the stream callbacks below, the other
// has no callbacks, so its data is passed over. The seed writer writes with
// the same registry.

#include <cstdint>
#include <vector>

#include "vandre/src/plcore/qvplugin.h"

namespace fuzz {

// Registers both plug-ins (once: between the engine's init and open); the
// registry of the object type.
QvPluginRegistry* FuzzPluginRegistry();
inline void RegisterPlugins() { FuzzPluginRegistry(); }

// A constructed object of the type, destroyed with its plug-ins' data.
class FuzzPluginObject {
public:
    FuzzPluginObject();
    ~FuzzPluginObject();
    void* Get() { return m_bytes.data(); }
    bool Valid() const { return m_valid; }

private:
    std::vector<uint8_t> m_bytes;
    bool m_valid;
};

}  // namespace fuzz
