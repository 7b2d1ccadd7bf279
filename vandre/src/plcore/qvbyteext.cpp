// Fixed-size byte extensions of engine objects.
#include "vandre/src/plcore/qvbyteext.h"

#include <algorithm>
#include <cstring>

#include "vandre/src/qvstream.h"

void* _qvByteExtConstruct(void* object, int32_t offset, int32_t size) {
    // The size test comes before the cast, because a negative size turned into size_t would become
    // a huge length. A null object is passed back as it came.
    if (object != nullptr && size > 0) std::memset(static_cast<char*>(object) + offset, 0, static_cast<size_t>(size));
    return object;
}

void* _qvByteExtCopy(void* dstObject, const void* srcObject, int32_t offset, int32_t size) {
    if (dstObject != nullptr && srcObject != nullptr && size > 0)
        std::memcpy(static_cast<char*>(dstObject) + offset, static_cast<const char*>(srcObject) + offset,
                    static_cast<size_t>(size));
    return dstObject;
}

QvStream* _qvByteExtRead(QvStream* stream, int32_t binaryLength, void* object, int32_t offset,
                         int32_t size) {
    // A null return tells the caller that the read failed; success returns the stream itself.
    if (stream == nullptr || object == nullptr || binaryLength < 0) return nullptr;
    // With binaryLength 12 and size 8, 8 bytes are read and 4 skipped; with binaryLength 4, 4 are
    // read and the last 4 of the slot are left as they were.
    const uint32_t wanted = static_cast<uint32_t>(std::min(binaryLength, std::max(size, 0)));
    if (QvStreamRead(stream, static_cast<char*>(object) + offset, wanted) != wanted) return nullptr;
    const uint32_t rest = static_cast<uint32_t>(binaryLength) - wanted;
    // Skipping the excess leaves the stream at the end of the extension, where the next reader
    // expects it.
    if (rest != 0 && QvStreamSkip(stream, rest) == nullptr) return nullptr;
    return stream;
}

QvStream* _qvByteExtWrite(QvStream* stream, int32_t binaryLength, const void* object,
                          int32_t offset, int32_t size) {
    if (stream == nullptr || object == nullptr || binaryLength != size || size <= 0) return nullptr;
    return QvStreamWrite(stream, static_cast<const char*>(object) + offset, static_cast<uint32_t>(size));
}

int32_t _qvByteExtGetSize(const void* /*object*/, int32_t /*offset*/, int32_t size) { return size; }
