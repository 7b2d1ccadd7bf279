// The binary encoding of member values: bounded reads, record decoding and
// encoding.
#include "platform/physics/kitcodec.h"

#include <cstdio>
#include <cstring>

namespace PhysicsKit {

// Shifting out the low byte first fixes the byte order whatever the host's own order: 0x01020304
// is stored as 04 03 02 01. F32 goes through here too, so ByteReader::U32 and F32 undo exactly
// this.
void ByteWriter::U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) m_bytes.push_back(uint8_t(v >> (8 * i)));
}

void ByteWriter::F32(float v) {
    uint32_t bits;
    // Copying the bits instead of converting the value keeps every float exact, negative zero and
    // NaN included.
    std::memcpy(&bits, &v, 4);
    U32(bits);
}

bool ByteWriter::String(const std::string& text) {
    // The length travels in two bytes, so a longer text would be cut without notice. The check
    // comes before the first push, and a refused text leaves the buffer as it was.
    if (text.size() > 0xFFFF) return false;
    m_bytes.push_back(uint8_t(text.size()));
    m_bytes.push_back(uint8_t(text.size() >> 8));
    m_bytes.insert(m_bytes.end(), text.begin(), text.end());
    // "abc" takes 2 length bytes, 3 characters and this NUL, 6 in all, and Pad4 brings it to 8.
    // Pad4 rounds the whole buffer, not the string alone, so the string must start on a multiple
    // of 4 for the reader to find the same size.
    m_bytes.push_back(0);
    Pad4();
    return true;
}

void ByteWriter::Bytes(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), p, p + size);
}

void ByteWriter::Pad4() {
    while (m_bytes.size() % 4 != 0) m_bytes.push_back(0);
}

// Overwrites four bytes already in the buffer, for a value known only after what follows it was
// written. Nothing is checked or grown here: at + 4 must not exceed Size().
void ByteWriter::PatchU32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) m_bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
}

bool ByteReader::U8(uint8_t& v) {
    if (Left() < 1) return false;
    v = m_data[m_pos++];
    return true;
}

bool ByteReader::U32(uint32_t& v) {
    if (Left() < 4) return false;
    v = 0;
    // The cast comes before the shift because a plain uint8_t would be promoted to a signed int,
    // and a top byte of 0x80 or more would then be shifted into its sign bit.
    for (int i = 0; i < 4; ++i) v |= uint32_t(m_data[m_pos + size_t(i)]) << (8 * i);
    m_pos += 4;
    return true;
}

bool ByteReader::F32(float& v) {
    // U32 does the bounds check, so a failed read leaves both v and the position alone.
    uint32_t bits;
    if (!U32(bits)) return false;
    std::memcpy(&v, &bits, 4);
    return true;
}

bool ByteReader::String(std::string& text) {
    if (Left() < 2) return false;
    const size_t length = size_t(m_data[m_pos]) | (size_t(m_data[m_pos + 1]) << 8);
    // Length, text and NUL rounded up to a multiple of 4, as ByteWriter::String leaves them. For
    // "abc" that is (2 + 3 + 1 + 3) & ~3 = 8, for six characters 12.
    const size_t whole = (2 + length + 1 + 3) & ~size_t(3);
    // The size test must come first, since it is what keeps the look at the NUL inside the data.
    if (Left() < whole || m_data[m_pos + 2 + length] != 0) return false;
    text.assign(reinterpret_cast<const char*>(m_data + m_pos + 2), length);
    // A NUL inside the text would shorten it later, because DecodeValue hands names and strings on
    // by c_str(). The position moves only after this last test, so a failed read consumes nothing.
    if (text.find('\0') != std::string::npos) return false;
    m_pos += whole;
    return true;
}

bool ByteReader::Skip(size_t n) {
    // Comparing with what is left, not with m_pos + n, cannot wrap for a huge n. It also keeps
    // m_pos at or below m_size, on which the subtraction in Left() depends.
    if (Left() < n) return false;
    m_pos += n;
    return true;
}

// Adds up the least each member can take, so the result is a lower bound and never refuses a count
// that could fit. A struct of a real and a Vector4 gives 4 + 16 = 20, which lets at most 5
// elements into 100 bytes.
size_t MinEncodedSize(MemberType type, const ClassInfo* elementClass, int depth) {
    switch (type) {
        case kTypeVector4:
        case kTypeQuaternion: return 16;
        case kTypeRotation: return 48;
        case kTypeTransform: return 64;
        case kTypeStruct: {
            // The depth limit ends the recursion for a class that contains itself. Any value above
            // zero will do here, because DecodeMembers refuses such nesting, and DecodeValue a
            // missing class, with a proper error.
            if (elementClass == nullptr || depth > kMaxRecordDepth) return 4;
            size_t n = 0;
            for (int32_t i = 0; i < elementClass->memberCount; ++i) {
                const ClassMember& m = elementClass->members[i];
                n += MinEncodedSize(m.type, m.elementClass, depth + 1);
            }
            // DecodeMembers divides by this result, so a class without members must not give 0.
            // With 1, the count of such elements is still held to the bytes left.
            return n > 0 ? n : 1;
        }
        // An empty string also comes to 4: two length bytes, the NUL and one byte of padding.
        default: return 4;  // scalars, pointers and strings (a name), array counts
    }
}

std::string FormatFloat(float v) {
    char text[32];
    // Nine significant digits are enough to tell any two 32-bit floats apart; 0.1f becomes
    // 0.100000001. The longest results, such as -1.17549435e-38, fit the buffer easily.
    std::snprintf(text, sizeof text, "%.9g", double(v));
    return text;
}

// ---- decoding ----

namespace {

// Declared ahead because DecodeValue calls it for a nested struct, while it calls DecodeValue for
// each member.
bool DecodeMembers(const ClassInfo& info, ByteReader& in, const PointerResolver& resolve,
                   uint8_t* record, int depth, std::string& error);

// May fail with part of `out` filled. The callers read into a local array first, so a value cut
// short never reaches the record half written.
bool Floats(ByteReader& in, float* out, int n) {
    for (int i = 0; i < n; ++i) {
        if (!in.F32(out[i])) return false;
    }
    return true;
}

// Decodes one value into the storage at `at`, which is either a member's place in the record or an
// element of an array. Arrays themselves are handled in DecodeMembers and end in the default case
// here, so an array cannot directly hold arrays.
bool DecodeValue(const char* member, MemberType type, const ClassInfo* elementClass, ByteReader& in,
                 const PointerResolver& resolve, uint8_t* at, int depth, std::string& error) {
    const char* cut = "cut short";
    switch (type) {
        case kTypeBool: {
            uint32_t v;
            // The comma expression sets the error text and yields false, which keeps each failure
            // on one line.
            if (!in.U32(v)) return (error = cut, false);
            if (v > 1) return (error = "a bool is neither 0 nor 1", false);
            *reinterpret_cast<bool*>(at) = v != 0;
            return true;
        }
        case kTypeInt32:
        case kTypeEnum:
        case kTypeUint32: {
            uint32_t v;
            if (!in.U32(v)) return (error = cut, false);
            // The three types share one four-byte form, so -1 travels as 0xFFFFFFFF. An enum's
            // value is not compared with its known names here.
            std::memcpy(at, &v, 4);
            return true;
        }
        case kTypeReal: {
            float v;
            if (!in.F32(v)) return (error = cut, false);
            *reinterpret_cast<float*>(at) = v;
            return true;
        }
        case kTypeVector4: {
            float f[4];
            if (!Floats(in, f, 4)) return (error = cut, false);
            *reinterpret_cast<Vector4*>(at) = {f[0], f[1], f[2], f[3]};
            return true;
        }
        case kTypeQuaternion: {
            float f[4];
            if (!Floats(in, f, 4)) return (error = cut, false);
            *reinterpret_cast<Quaternion*>(at) = {f[0], f[1], f[2], f[3]};
            return true;
        }
        case kTypeRotation:
        case kTypeTransform: {
            float f[16];
            const int n = type == kTypeRotation ? 12 : 16;
            if (!Floats(in, f, n)) return (error = cut, false);
            Rotation r;
            // Each column has four floats, its w included: column 1 takes f[4] to f[7]. A
            // transform's translation follows in f[12] to f[15].
            for (int c = 0; c < 3; ++c) r.col[c] = {f[4 * c], f[4 * c + 1], f[4 * c + 2], f[4 * c + 3]};
            if (type == kTypeRotation) {
                *reinterpret_cast<Rotation*>(at) = r;
            } else {
                *reinterpret_cast<Transform*>(at) = Transform{r, {f[12], f[13], f[14], f[15]}};
            }
            return true;
        }
        case kTypePointer: {
            std::string name;
            if (!in.String(name)) return (error = "a reference name is cut short or has no NUL", false);
            ReferencedObject* object = nullptr;
            // An empty name stands for a null pointer, so the resolver is not asked. When it is
            // asked and fails, the error is the one it was given to fill in.
            if (!name.empty() && !resolve.Resolve(member, name.c_str(), elementClass, object, error)) return false;
            *reinterpret_cast<ReferencedObject**>(at) = object;
            return true;
        }
        case kTypeString: {
            std::string text;
            if (!in.String(text)) return (error = "a string is cut short or has no NUL", false);
            AssignString(*reinterpret_cast<char**>(at), text.c_str());
            return true;
        }
        case kTypeStruct:
            if (elementClass == nullptr) return (error = "a struct member without its class", false);
            // A nested struct lies inside its parent, so its member offsets count from `at`. The
            // added level is tested on entry to DecodeMembers.
            return DecodeMembers(*elementClass, in, resolve, at, depth + 1, error);
        default:
            error = "a member of a type that cannot be stored";
            return false;
    }
}

// The bytes carry no member names or types, only values in class order, so changing the order or
// type of members changes the format. The record must be initialised beforehand, as its arrays are
// looked at before they are replaced. On failure the members already decoded keep their new
// values.
bool DecodeMembers(const ClassInfo& info, ByteReader& in, const PointerResolver& resolve,
                   uint8_t* record, int depth, std::string& error) {
    if (depth > kMaxRecordDepth) return (error = "structs nest too deeply", false);
    for (int32_t i = 0; i < info.memberCount; ++i) {
        const ClassMember& m = info.members[i];
        uint8_t* at = record + m.offset;
        bool ok;
        if (m.type == kTypeArray) {
            RecordArray& array = *reinterpret_cast<RecordArray*>(at);
            uint32_t count;
            if (!in.U32(count)) {
                ok = false;
                error = "cut short";
            } else if (m.elementType == kTypeArray || m.elementType == kTypeVoid) {
                ok = false;
                error = "an array of a type that cannot be stored";
            } else if (count > in.Left() / MinEncodedSize(m.elementType, m.elementClass)) {
                // The count is tested by division, which cannot overflow, and before any memory is
                // taken. With 40 bytes left and 16-byte vectors 40 / 16 = 2, so a count of 3 stops
                // here.
                ok = false;
                error = "an array count past its packet";
            } else {
                // The record may hold a default array: replace it.
                if (array.data != nullptr) {
                    // FreeRecord works on a whole record, so the array is dressed up as one: a
                    // class with this single member at offset 0. That leaves the record's other
                    // members untouched.
                    ClassMember one = m;
                    one.offset = 0;
                    ClassInfo single{info.name, nullptr, sizeof(RecordArray), &one, 1};
                    FreeRecord(single, &array);
                }
                // The distance between elements in memory, which need not match their encoded
                // size: a bool takes four bytes in the encoding.
                const size_t step = NativeSize(m.elementType, m.elementClass);
                AllocateArray(array, count, step);
                ok = true;
                // The array already has its full size here, so when an element fails it stays in
                // the record for the record's owner to free. An array adds no nesting level; a
                // struct element does.
                for (uint32_t e = 0; ok && e < count; ++e) {
                    ok = DecodeValue(m.name, m.elementType, m.elementClass, in, resolve,
                                     static_cast<uint8_t*>(array.data) + size_t(e) * step, depth, error);
                }
            }
        } else {
            ok = DecodeValue(m.name, m.type, m.elementClass, in, resolve, at, depth, error);
        }
        if (!ok) {
            // Each level puts its own member in front as the failure travels outwards, giving a
            // path such as member 'outer': member 'inner': cut short.
            error = std::string("member '") + m.name + "': " + error;
            return false;
        }
    }
    return true;
}

// ---- encoding ----

bool EncodeMembers(const ClassInfo& info, const uint8_t* record, ByteWriter& out, NameOfFn nameOf,
                   const void* context, int depth, std::string& error);

// The counterpart of DecodeValue: each case must write the same fields in the same order as that
// one reads them. Bytes already written stay in `out` when a later value fails.
bool EncodeValue(MemberType type, const ClassInfo* elementClass, const uint8_t* at, ByteWriter& out,
                 NameOfFn nameOf, const void* context, int depth, std::string& error) {
    switch (type) {
        // Written as exactly 1 or 0, since the decoder refuses any other number.
        case kTypeBool: out.U32(*reinterpret_cast<const bool*>(at) ? 1 : 0); return true;
        case kTypeInt32:
        case kTypeEnum:
        case kTypeUint32: {
            uint32_t v;
            std::memcpy(&v, at, 4);
            out.U32(v);
            return true;
        }
        case kTypeReal: out.F32(*reinterpret_cast<const float*>(at)); return true;
        case kTypeVector4:
        case kTypeQuaternion: {
            const float* f = reinterpret_cast<const float*>(at);
            for (int i = 0; i < 4; ++i) out.F32(f[i]);
            return true;
        }
        case kTypeRotation:
        case kTypeTransform: {
            const Rotation& r = *reinterpret_cast<const Rotation*>(at);
            for (const Vector4& c : r.col) {
                out.F32(c.x), out.F32(c.y), out.F32(c.z), out.F32(c.w);
            }
            if (type == kTypeTransform) {
                const Vector4& t = reinterpret_cast<const Transform*>(at)->translation;
                out.F32(t.x), out.F32(t.y), out.F32(t.z), out.F32(t.w);
            }
            return true;
        }
        case kTypePointer: {
            std::string name;
            // The callback alone decides what is written for a pointer, null included; an empty
            // name reads back as null.
            if (!nameOf(context, *reinterpret_cast<ReferencedObject* const*>(at), name)) {
                error = "refers to an object that has not been written";
                return false;
            }
            return out.String(name) || (error = "a name is too long", false);
        }
        case kTypeString: {
            const char* text = *reinterpret_cast<char* const*>(at);
            // A null text is written as an empty one, so the two cannot be told apart in the
            // encoding.
            return out.String(text != nullptr ? text : "") || (error = "a string is too long", false);
        }
        case kTypeStruct:
            if (elementClass == nullptr) return (error = "a struct member without its class", false);
            return EncodeMembers(*elementClass, at, out, nameOf, context, depth + 1, error);
        default:
            error = "a member of a type that cannot be stored";
            return false;
    }
}

bool EncodeMembers(const ClassInfo& info, const uint8_t* record, ByteWriter& out, NameOfFn nameOf,
                   const void* context, int depth, std::string& error) {
    if (depth > kMaxRecordDepth) return (error = "structs nest too deeply", false);
    for (int32_t i = 0; i < info.memberCount; ++i) {
        const ClassMember& m = info.members[i];
        const uint8_t* at = record + m.offset;
        bool ok = true;
        if (m.type == kTypeArray) {
            const RecordArray& array = *reinterpret_cast<const RecordArray*>(at);
            // The count goes first because the decoder needs it to size the array before it reads
            // an element.
            out.U32(uint32_t(array.size));
            const size_t step = NativeSize(m.elementType, m.elementClass);
            for (int32_t e = 0; ok && e < array.size; ++e) {
                ok = EncodeValue(m.elementType, m.elementClass,
                                 static_cast<const uint8_t*>(array.data) + size_t(e) * step, out, nameOf,
                                 context, depth, error);
            }
        } else {
            ok = EncodeValue(m.type, m.elementClass, at, out, nameOf, context, depth, error);
        }
        if (!ok) {
            error = std::string("member '") + m.name + "': " + error;
            return false;
        }
    }
    return true;
}

}  // namespace

bool DecodeRecord(const ClassInfo& info, const uint8_t* data, uint32_t size,
                  const PointerResolver& resolve, void* record, std::string& error) {
    ByteReader in(data, size);
    if (!DecodeMembers(info, in, resolve, static_cast<uint8_t*>(record), 0, error)) return false;
    // Leftover bytes mean that data and class disagree, even if each member decoded without
    // complaint. The record is already filled at this point, so the caller must go by the result.
    if (in.Left() != 0) {
        error = "bytes left over after the last member";
        return false;
    }
    return true;
}

bool EncodeRecord(const ClassInfo& info, const void* record, ByteWriter& out, NameOfFn nameOf,
                  const void* context, std::string& error) {
    return EncodeMembers(info, static_cast<const uint8_t*>(record), out, nameOf, context, 0, error);
}

}  // namespace PhysicsKit
