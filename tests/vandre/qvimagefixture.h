#pragma once

// The image module opened for the life of one test without starting the
// engine: the memory functions (the host's table, or the C library's for
// null), the text functions, the plug-in registry, streams, and the image
// module in a slice of its own. Closed again in reverse order.

#include <cstddef>
#include <cstdint>

#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/plcore/qvplugin.h"
#include "vandre/src/plcore/qvstring.h"
#include "vandre/src/qvimage.h"
#include "vandre/src/qvstream.h"

namespace test {

class EngineImageModule {
public:
    explicit EngineImageModule(const QvMemoryFuncTable* memoryTable = nullptr) {
        m_memory = _qvMemoryOpen(memoryTable);
        if (!m_memory) return;
        _qvStringOpen();
        m_registry = _qvPluginRegistryOpen();
        m_streams = _qvStreamModuleOpen(&m_slice, offsetof(Slice, streams),
                                        static_cast<int32_t>(sizeof(QvStreamGlobals))) != nullptr;
    }

    ~EngineImageModule() {
        CloseImages();
        if (m_streams) _qvStreamModuleClose(&m_slice, offsetof(Slice, streams), 0);
        if (m_registry) _qvPluginRegistryClose();
        if (m_memory) {
            _qvStringClose();
            _qvMemoryClose();
        }
    }

    EngineImageModule(const EngineImageModule&) = delete;
    EngineImageModule& operator=(const EngineImageModule&) = delete;

    // Separate from construction, so that plug-ins can register first.
    bool OpenImages() {
        m_images = _qvImageOpen(&m_slice, offsetof(Slice, images),
                                static_cast<int32_t>(sizeof(QvImageGlobals))) != nullptr;
        return m_images;
    }

    void CloseImages() {
        if (m_images) _qvImageClose(&m_slice, offsetof(Slice, images), 0);
        m_images = false;
    }

    bool Opened() const { return m_memory && m_registry && m_streams; }

    QvImageGlobals& Images() { return m_slice.images; }

private:
    struct Slice {
        QvStreamGlobals streams;
        QvImageGlobals images;
    };
    Slice m_slice = {};
    bool m_memory = false;
    bool m_registry = false;
    bool m_streams = false;
    bool m_images = false;
};

}  // namespace test
