#pragma once

// Loads bytes through a resource handler as the resource manager would:
// from a memory stream positioned at the first byte, with the resource's
// size (the whole buffer unless given).

#include <cstdint>
#include <vector>

#include "framework/core/resourcemanager/resourcehandler.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "common/guid.h"
#include "vandre/src/qvstream.h"

namespace test {

inline void* LoadResource(CResourceHandler& handler, const std::vector<uint8_t>& bytes, const char* name,
                          const char* type, int64_t size = -1, uint32_t* handlerData = nullptr) {
    QvMemoryBlock block = {const_cast<uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size())};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
    if (stream == nullptr) return nullptr;
    uint32_t word = 0;
    const uint32_t given = size >= 0 ? static_cast<uint32_t>(size) : static_cast<uint32_t>(bytes.size());
    void* object = handler.Load(name, type, "", stream, given, handlerData != nullptr ? handlerData : &word);
    QvStreamClose(stream, nullptr);
    return object;
}

// Uploads bytes into the resource manager under the GUID and type, as a
// stream's resource named "asset"; the object its handler made, or null.
inline void* UpLoadResource(const Guid& id, const char* type, const std::vector<uint8_t>& bytes) {
    QvMemoryBlock block = {const_cast<uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size())};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
    if (stream == nullptr) return nullptr;
    void* object = CResourceManager::UpLoad("asset", &id, type, "", stream, static_cast<uint32_t>(bytes.size()));
    QvStreamClose(stream, nullptr);
    return object;
}

}  // namespace test
