#pragma once

// The binary encoding of member values, shared by the binary reader and
// writer and by the XML reader (which turns each object into the same bytes,
// so one decoder checks and builds every object). Internal to the layer.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/physics/kitpacket.h"

namespace PhysicsKit {

// Little-endian output, 4-byte aligned.
class ByteWriter {
public:
    void U8(uint8_t v) { m_bytes.push_back(v); }
    void U32(uint32_t v);
    void F32(float v);
    // u16 length, bytes, NUL, padded to 4. False for a text longer than 65535.
    bool String(const std::string& text);
    void Bytes(const void* data, size_t size);
    void Pad4();
    std::vector<uint8_t>& Get() { return m_bytes; }
    size_t Size() const { return m_bytes.size(); }
    void PatchU32(size_t at, uint32_t v);

private:
    std::vector<uint8_t> m_bytes;
};

// Bounded little-endian input: every read checks what is left.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool U8(uint8_t& v);
    bool U32(uint32_t& v);
    bool F32(float& v);
    // A string as ByteWriter::String writes it; false when cut short or
    // without its NUL.
    bool String(std::string& text);
    bool Skip(size_t n);
    size_t Left() const { return m_size - m_pos; }
    size_t Position() const { return m_pos; }
    const uint8_t* Here() const { return m_data + m_pos; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Encodes a record's members in class order; pointers by `nameOf` (false for
// a pointer to an unnamed object: the encoding fails with `error`).
using NameOfFn = bool (*)(const void* context, const ReferencedObject* object, std::string& name);
bool EncodeRecord(const ClassInfo& info, const void* record, ByteWriter& out, NameOfFn nameOf,
                  const void* context, std::string& error);

// The smallest encoding of one element of `type` (for checking an array's
// count against what is left).
size_t MinEncodedSize(MemberType type, const ClassInfo* elementClass, int depth = 0);

// Floats as text that reads back to the same value.
std::string FormatFloat(float v);

}  // namespace PhysicsKit
