#pragma once

// Callbacks for a plug-in extension that is a fixed run of bytes: zeroed on
// construction, copied byte for byte, written whole and read from a stream.
// A stream extension shorter than the slot fills its start (the rest stays
// zero); a longer one fills the slot and the excess is skipped, so a record
// of another size never reads past its chunk or writes past the slot.

#include "vandre/src/plcore/qvplugin.h"

void* _qvByteExtConstruct(void* object, int32_t offset, int32_t size);
void* _qvByteExtCopy(void* dstObject, const void* srcObject, int32_t offset, int32_t size);
QvStream* _qvByteExtRead(QvStream* stream, int32_t binaryLength, void* object, int32_t offset,
                         int32_t size);
QvStream* _qvByteExtWrite(QvStream* stream, int32_t binaryLength, const void* object,
                          int32_t offset, int32_t size);
int32_t _qvByteExtGetSize(const void* object, int32_t offset, int32_t size);
