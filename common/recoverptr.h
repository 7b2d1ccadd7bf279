#pragma once

// Offsets in relocatable data images. An image stores each reference as a
// 32-bit offset from its own start, 0 meaning none. A loaded image is never
// patched: a reference is resolved when it is read, through a view that knows
// the image's base and size, and an offset that does not land inside the
// image gives null, never an address outside it.

#include <cstdint>

#include "common/assert.h"

// A read-only view of a loaded image.
class ImageView {
public:
    ImageView() : m_pBase(nullptr), m_size(0) {}
    ImageView(const void* pBase, uint32_t size)
        : m_pBase(static_cast<const uint8_t*>(pBase)), m_size(pBase ? size : 0) {}

    const uint8_t* GetBase() const { return m_pBase; }
    uint32_t GetSize() const { return m_size; }

    // True when `length` bytes from `offset` lie inside the image.
    bool Contains(uint32_t offset, uint32_t length) const {
        return m_pBase != nullptr && offset <= m_size && length <= m_size - offset;
    }

private:
    const uint8_t* m_pBase;
    uint32_t m_size;
};

class RecoverPtr {
public:
    RecoverPtr() = delete;

    // The offset of a pointer from the base for storing in an image: 0 for
    // null, and 0 (after the assertion) for a pointer that no 32-bit offset
    // from the base can reach.
    static uint32_t ToOffset(const void* pointer, const void* pBase) {
        if (pointer == nullptr) return 0;
        uintptr_t ptrToOffset = reinterpret_cast<uintptr_t>(pointer);
        uintptr_t ptrBase = reinterpret_cast<uintptr_t>(pBase);
        ZU_ASSERT(ptrToOffset >= ptrBase);
        if (ptrToOffset < ptrBase) return 0;
        uintptr_t offset = ptrToOffset - ptrBase;
        ZU_ASSERT_MSG(offset <= 0xFFFFFFFFu, "Offset 0x%llx does not fit in 32 bits",
                      static_cast<unsigned long long>(offset));
        if (offset > 0xFFFFFFFFu) return 0;
        return static_cast<uint32_t>(offset);
    }

    // The address inside the image that a stored offset designates: null for
    // 0, and null (after the assertion) unless `length` bytes from the offset
    // lie inside the image and the offset is a multiple of `alignment`.
    static const uint8_t* Recover(uint32_t field, const ImageView& image, uint32_t length = 1,
                                  uint32_t alignment = 1) {
        if (field == 0) return nullptr;
        if (length == 0) length = 1;
        ZU_ASSERT_MSG(image.Contains(field, length),
                      "Offset 0x%X (+%u bytes) lies outside an image of %u bytes", field, length,
                      image.GetSize());
        if (!image.Contains(field, length)) return nullptr;
        ZU_ASSERT_MSG(alignment == 0 || field % alignment == 0,
                      "Offset 0x%X is not aligned to %u", field, alignment);
        if (alignment != 0 && field % alignment != 0) return nullptr;
        return image.GetBase() + field;
    }

    // A zero-terminated text stored in the image: null for 0, and null (after
    // the assertion) unless the offset and the whole text, terminator included,
    // lie inside the image.
    static const char* RecoverText(uint32_t field, const ImageView& image) {
        if (field == 0) return nullptr;
        ZU_ASSERT_MSG(image.Contains(field, 1),
                      "Text offset 0x%X lies outside an image of %u bytes", field,
                      image.GetSize());
        if (!image.Contains(field, 1)) return nullptr;
        const uint8_t* pText = image.GetBase() + field;
        uint32_t room = image.GetSize() - field;
        uint32_t i = 0;
        while (i < room && pText[i] != 0) ++i;
        ZU_ASSERT_MSG(i < room, "Text at offset 0x%X runs past the end of the image", field);
        if (i == room) return nullptr;
        return reinterpret_cast<const char*>(pText);
    }
};
