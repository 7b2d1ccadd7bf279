// User data arrays on frames: the slot list and its arrays.
#include "vandre/plugin/userdata/qpuserdata.h"

#include <cstring>

#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvframe.h"

namespace {

constexpr uint32_t kObjectHint = qvMEMHINTOBJECT | qpUSERDATAPLUGINID;

struct UserDataList {
    int32_t numSlots;
    QpUserDataArray* slots;
};

struct UserDataModule {
    int32_t frameOffset = -1;
    int32_t numInstances = 0;
};
UserDataModule g_userData;

UserDataList* ListOf(const void* object) {
    return reinterpret_cast<UserDataList*>(reinterpret_cast<uintptr_t>(object) +
                                           uintptr_t(g_userData.frameOffset));
}

char* CopyText(const char* text) {
    if (text == nullptr) return nullptr;
    const size_t length = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(QvMalloc(uint32_t(length), kObjectHint));
    if (copy != nullptr) std::memcpy(copy, text, length);
    return copy;
}

void DestroySlot(QpUserDataArray& slot) {
    if (slot.format == qpSTRINGUSERDATA && slot.data != nullptr) {
        char** texts = static_cast<char**>(slot.data);
        for (int32_t i = 0; i < slot.numElements; ++i)
            if (texts[i] != nullptr) QvFree(texts[i]);
    }
    if (slot.data != nullptr) QvFree(slot.data);
    if (slot.name != nullptr) QvFree(slot.name);
    slot = QpUserDataArray{nullptr, qpNAUSERDATAFORMAT, 0, nullptr};
}

void DestroyList(UserDataList* list) {
    for (int32_t i = 0; i < list->numSlots; ++i) DestroySlot(list->slots[i]);
    if (list->slots != nullptr) QvFree(list->slots);
    *list = UserDataList{0, nullptr};
}

void* UserDataOpen(void* instance, int32_t, int32_t) {
    ++g_userData.numInstances;
    return instance;
}

void* UserDataClose(void* instance, int32_t, int32_t) {
    if (g_userData.numInstances > 0) --g_userData.numInstances;
    return instance;
}

void* UserDataConstruct(void* object, int32_t, int32_t) {
    *ListOf(object) = UserDataList{0, nullptr};
    return object;
}

void* UserDataDestruct(void* object, int32_t, int32_t) {
    DestroyList(ListOf(object));
    return object;
}

// Copies of frames start without user data: the arrays belong to the source.
void* UserDataCopy(void* destination, const void*, int32_t, int32_t) {
    DestroyList(ListOf(destination));
    return destination;
}

}  // namespace

bool QpUserDataPluginAttach() {
    if (QvEngineRegisterPlugin(0, qpUSERDATAPLUGINID, UserDataOpen, UserDataClose) < 0) return false;
    g_userData.frameOffset = QvFrameRegisterPlugin(sizeof(UserDataList), qpUSERDATAPLUGINID,
                                                   UserDataConstruct, UserDataDestruct, UserDataCopy);
    return g_userData.frameOffset >= 0;
}

int32_t QvFrameAddUserDataArray(QvFrame* frame, const char* name, QpUserDataFormat format,
                                int32_t numElements) {
    QVCHECK(frame && g_userData.frameOffset >= 0, -1);
    QVCHECK(0 < numElements, -1);
    QVCHECK(format >= qpINTUSERDATA && format <= qpSTRINGUSERDATA, -1);
    UserDataList* list = ListOf(frame);
    void* data = QvMalloc(uint32_t(numElements) * uint32_t(format == qpSTRINGUSERDATA ? sizeof(char*) : 4u),
                          kObjectHint);
    if (data == nullptr) return -1;
    std::memset(data, 0, size_t(numElements) * (format == qpSTRINGUSERDATA ? sizeof(char*) : 4u));
    int32_t index = 0;
    while (index < list->numSlots && list->slots[index].data != nullptr) ++index;
    if (index == list->numSlots) {
        auto* slots = static_cast<QpUserDataArray*>(
            QvMalloc(uint32_t(list->numSlots + 1) * uint32_t(sizeof(QpUserDataArray)), kObjectHint));
        if (slots == nullptr) {
            QvFree(data);
            return -1;
        }
        if (list->numSlots > 0) std::memcpy(slots, list->slots, size_t(list->numSlots) * sizeof(QpUserDataArray));
        if (list->slots != nullptr) QvFree(list->slots);
        list->slots = slots;
        ++list->numSlots;
    }
    list->slots[index] = QpUserDataArray{CopyText(name), format, numElements, data};
    return index;
}

QvFrame* QvFrameRemoveUserDataArray(QvFrame* frame, int32_t index) {
    QVCHECK(frame && g_userData.frameOffset >= 0, nullptr);
    UserDataList* list = ListOf(frame);
    if (index >= 0 && index < list->numSlots) DestroySlot(list->slots[index]);
    return frame;
}

int32_t QvFrameGetUserDataArrayCount(const QvFrame* frame) {
    QVCHECK(frame && g_userData.frameOffset >= 0, 0);
    return ListOf(frame)->numSlots;
}

QpUserDataArray* QvFrameGetUserDataArray(const QvFrame* frame, int32_t index) {
    QVCHECK(frame && g_userData.frameOffset >= 0, nullptr);
    const UserDataList* list = ListOf(frame);
    if (index < 0 || index >= list->numSlots) return nullptr;
    return &list->slots[index];
}

const char* QpUserDataArrayGetName(const QpUserDataArray* userData) {
    QVCHECK(userData, nullptr);
    return userData->name;
}

QpUserDataFormat QpUserDataArrayGetFormat(const QpUserDataArray* userData) {
    QVCHECK(userData, qpNAUSERDATAFORMAT);
    return userData->format;
}

int32_t QpUserDataArrayGetNumElements(const QpUserDataArray* userData) {
    QVCHECK(userData, 0);
    return userData->numElements;
}

const char* QpUserDataArrayGetString(const QpUserDataArray* userData, int32_t index) {
    QVCHECK(userData, nullptr);
    QVCHECK(index >= 0 && index < userData->numElements, nullptr);
    QVCHECK(userData->format == qpSTRINGUSERDATA && userData->data, nullptr);
    return static_cast<char* const*>(userData->data)[index];
}

void QpUserDataArraySetString(QpUserDataArray* userData, int32_t index, const char* text) {
    QVCHECK(userData);
    QVCHECK(index >= 0 && index < userData->numElements);
    QVCHECK(userData->format == qpSTRINGUSERDATA && userData->data);
    char** texts = static_cast<char**>(userData->data);
    if (texts[index] != nullptr) QvFree(texts[index]);
    texts[index] = CopyText(text);
}
