// Shapes from the classic chain of GST records. Each record begins with a
// word whose low byte is its type code and whose upper 24 bits are the
// offset to the next record (0 for the last):
//
//   texture   i16 width @4, i16 height @6, i16 centre x @8, i16 centre y @10,
//             u32 @12: bits 0-11 x and 16-27 y (signed 12-bit), bit 12 no
//             pixel data, bits 13 and 14 attributes 0x4000 and 0x8000,
//             bits 28-31 mip count; pixels from 16
//   clut      i16 entry count @4; entries from 16
//   0x7C      u32 spot count @4 (two entries a spot); spots from 8
//   0x6F      u32 text length @4; text from 8
//   0x69      i16 data size @4
//
// The chain comes from outside, so every record is checked against the
// buffer before anything is built, and data is copied only from inside the
// record it belongs to.

#include <cstring>

#include "trellis/shape/elementio.h"
#include "trellis/shape/graphobject.h"
#include "trellis/shape/shape.h"

namespace Trellis {

using namespace detail;

namespace {

int32_t SignExtend12(uint32_t v) {
    v &= 0xFFF;
    return (v & 0x800) != 0 ? static_cast<int32_t>(v) - 0x1000 : static_cast<int32_t>(v);
}

// Where a record's data starts and how many bytes its record holds from there.
struct RecordData {
    uint32_t offset = 0;
    uint32_t available = 0;
};

void ReportBadRecord(uint32_t offset, const char* reason) {
    ReportError("Shape::CreateFromGst - BAD GST RECORD AT OFFSET %u: %s\n", offset, reason);
}

}  // namespace

ShapeElement* Shape::CreateFromGst(const void* records, uint32_t size, uint32_t tag) {
    if (records == nullptr || size < 4) {
        ReportBadRecord(0, "no record");
        return nullptr;
    }
    const auto* base = static_cast<const uint8_t*>(records);
    createStruct record;
    RecordData pixels, clut, spots, comment;
    uint32_t clutBytes = 0;
    uint32_t spotBytes = 0;
    uint32_t seen = 0;  // kinds of the records met so far

    for (uint32_t pos = 0;;) {
        if (size - pos < 4) {
            ReportBadRecord(pos, "record starts past the end of the buffer");
            return nullptr;
        }
        const uint32_t word = LoadU32(base + pos);
        const uint32_t type = word & 0xFF;
        const uint32_t next = word >> 8;
        if (next != 0 && (next < 4 || next > size - pos)) {
            ReportBadRecord(pos, "next record offset leaves the buffer");
            return nullptr;
        }
        const uint32_t extent = next != 0 ? next : size - pos;
        const uint8_t* r = base + pos;
        const uint32_t kind = ShapeElement::KindOfType(type);
        uint32_t headerSize = 0;
        switch (kind) {
            case kElementTexture:
            case kElementClut: headerSize = 16; break;
            case kElementHotSpots:
            case kElementComment: headerSize = 8; break;
            case kElementZugl: headerSize = 6; break;
            default:
                ReportBadRecord(pos, "record type not supported");
                return nullptr;
        }
        if (extent < headerSize) {
            ReportBadRecord(pos, "record shorter than its header");
            return nullptr;
        }
        if ((seen & kind) != 0) {
            ReportBadRecord(pos, "second record of one kind");
            return nullptr;
        }
        seen |= kind;
        record.mElementMask |= kind;
        const RecordData data{pos + headerSize, extent - headerSize};
        switch (kind) {
            case kElementTexture: {
                record.mTextureType = type;
                record.mWidth = LoadI16(r + 4);
                record.mHeight = LoadI16(r + 6);
                const int32_t centreX = LoadI16(r + 8);
                const int32_t centreY = LoadI16(r + 10);
                const uint32_t packed = LoadU32(r + 12);
                record.mX = SignExtend12(packed);
                record.mY = SignExtend12(packed >> 16);
                record.mNoPixelData = (packed >> 12) & 1;
                record.mAttr4000 = (packed >> 13) & 1;
                record.mAttr8000 = (packed >> 14) & 1;
                record.mMipCount = static_cast<int32_t>(packed >> 28);
                if (centreX != 0 || centreY != 0) {
                    record.mElementMask |= kElementHotSpots;
                    record.mHotSpotX = centreX;
                    record.mHotSpotY = centreY;
                }
                pixels = data;
                break;
            }
            case kElementClut: {
                const int32_t count = LoadI16(r + 4);
                if (count < 0) {
                    ReportBadRecord(pos, "negative clut entry count");
                    return nullptr;
                }
                record.mClutType = type;
                record.mClutEntryCount = count;
                clutBytes = static_cast<uint32_t>(count) * 4;
                if (clutBytes > data.available) {
                    ReportBadRecord(pos, "clut entries run past the record");
                    return nullptr;
                }
                clut = data;
                break;
            }
            case kElementHotSpots: {
                const uint32_t count = LoadU32(r + 4);
                if (uint64_t(count) * 8 > data.available) {
                    ReportBadRecord(pos, "hot spots run past the record");
                    return nullptr;
                }
                record.mEntriesPerSpot = 2;
                record.mSpotCount = static_cast<int32_t>(count);
                spotBytes = count * 8;
                spots = data;
                break;
            }
            case kElementComment: {
                const uint32_t length = LoadU32(r + 4);
                if (length > data.available) {
                    ReportBadRecord(pos, "comment runs past the record");
                    return nullptr;
                }
                record.mCommentLength = static_cast<int32_t>(length);
                comment = data;
                break;
            }
            case kElementZugl: {
                const int32_t zuglSize = LoadI16(r + 4);
                if (zuglSize < 0) {
                    ReportBadRecord(pos, "negative zugl size");
                    return nullptr;
                }
                record.mZuglSize = zuglSize;
                break;
            }
            default: break;
        }
        if (next == 0) break;
        pos += next;
    }

    // The pixels the texture needs are known from its record alone: check them
    // against the record before the block is allocated and cleared, so a few
    // bytes claiming a huge texture cost nothing.
    uint32_t pixelBytes = 0;
    if ((seen & kElementTexture) != 0) {
        const uint32_t textureSize = CreateSizeOfKind(kElementTexture, record);
        if (textureSize == 0) return nullptr;  // reported
        pixelBytes = textureSize - HeaderSizeOfKind(kElementTexture);
        if (pixelBytes > pixels.available) {
            ReportBadRecord(pixels.offset - 16, "pixels run past the record");
            return nullptr;
        }
    }

    ShapeElement* shape = Create(record, tag);
    if (shape == nullptr) return nullptr;

    ShapeElement* texture = FindTextureElement(shape);
    if (pixelBytes != 0) std::memcpy(ShapeElement::GetData(texture), base + pixels.offset, pixelBytes);

    if (ShapeElement* e = FindClutElement(shape)) {
        const uint32_t n = ShapeElement::GetDataSize(e) < clutBytes ? ShapeElement::GetDataSize(e)
                                                                      : clutBytes;
        if (n != 0) std::memcpy(ShapeElement::GetData(e), base + clut.offset, n);
    }
    if (ShapeElement* e = FindHotSpotsElement(shape)) {
        if (spotBytes != 0) std::memcpy(ShapeElement::GetData(e), base + spots.offset, spotBytes);
    }
    if (ShapeElement* e = FindCommentElement(shape)) {
        const uint32_t length = static_cast<uint32_t>(record.mCommentLength);
        if (length != 0) std::memcpy(ShapeElement::GetData(e), base + comment.offset, length);
    }
    return shape;
}

}  // namespace Trellis
