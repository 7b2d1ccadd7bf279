// Reading and writing BMP files.
#include "vandre/tool/bmp/qzbmp.h"

#include <algorithm>
#include <cstring>

#include "vandre/src/plcore/qvbytes.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvimage.h"
#include "vandre/src/qvstream.h"

namespace {

constexpr uint16_t bmpMagic = 0x4D42;  // "BM"
constexpr uint32_t fileHeaderSize = 14;
constexpr uint32_t coreHeaderSize = 12;
constexpr uint32_t infoHeaderSize = 40;
// The info header past its size field is read into a buffer of this size.
constexpr uint32_t headerBufferSize = 1024;
constexpr uint32_t compressionNone = 0;
constexpr uint32_t compressionRLE8 = 1;
constexpr uint32_t compressionRLE4 = 2;
constexpr uint32_t compressionBitFields = 3;
// The most pixels one byte of 8-bit run-length rows can give (255 per pair).
constexpr uint32_t maxRunPixelsPerByte = 128;
// The red, green and blue masks of bit-field pixels: inside headers from 52
// bytes on, at the offset where they follow a 40-byte header.
constexpr uint32_t masksOffset = infoHeaderSize;
constexpr uint32_t masksSize = 12;
constexpr uint32_t scratchHint = 0x10000 | qzBMPPLUGINID;

// Reports what is wrong with a file, naming it.
void Refuse(const char* name, const char* what) {
    QVMESSAGE("BMP file %s: %s", name, what);
    (void)name;
    (void)what;
}

bool ReadAll(QvStream* stream, void* buffer, uint32_t length) {
    return length == 0 || QvStreamRead(stream, buffer, length) == length;
}

// What the headers say.
struct Header {
    uint32_t pixelOffset;
    uint32_t headerSize;
    int32_t width;
    int32_t height;  // negative: rows stored top to bottom
    uint32_t bits;
    uint32_t compression;
    uint32_t coloursUsed;
    uint32_t spanBits;  // the row conversion: bits, or 15 for 16-bit 5-5-5 pixels
};

bool SupportedBits(uint32_t bits) {
    switch (bits) {
    case 1: case 4: case 8: case 15: case 16: case 24: case 32: return true;
    default: return false;
    }
}

void SetRGB(QvRGBA* pixel, uint8_t red, uint8_t green, uint8_t blue) {
    pixel->red = red;
    pixel->green = green;
    pixel->blue = blue;
    pixel->alpha = 255;
}

// Sets one image row from a file row of `bits` per pixel. `fileOrder` copies
// 24-bit pixels in file order instead of swapping them to red, green, blue.
// False (E_QV_INVIMAGEDEPTH) for a combination with no conversion.
bool BMPImageSetSpan(QvImage* image, int32_t row, const uint8_t* span, uint32_t bits,
                     bool fileOrder) {
    uint8_t* out = image->cpPixels + static_cast<int64_t>(row) * image->stride;
    QvRGBA* colours = reinterpret_cast<QvRGBA*>(out);
    const int32_t width = image->width;
    const bool indexed = image->depth == 4 || image->depth == 8;
    switch (bits) {
    case 1:
    case 4:
        if (!indexed && image->depth != 32) break;
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t index =
                bits == 1 ? (span[x >> 3] >> (7 - (x & 7))) & 1u : (span[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xFu;
            if (indexed) out[x] = static_cast<uint8_t>(index);
            else colours[x] = image->palette != nullptr ? image->palette[index] : QvRGBA{0, 0, 0, 255};
        }
        return true;
    case 8:
        if (image->depth == 8) {
            std::memcpy(out, span, static_cast<size_t>(width));
            return true;
        }
        if (image->depth != 32 || image->palette == nullptr) break;
        for (int32_t x = 0; x < width; ++x) colours[x] = image->palette[span[x]];
        return true;
    case 15:
    case 16:
        if (image->depth != 32) break;
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t p = LoadLE16(span + 2 * x);
            if (bits == 15)
                SetRGB(&colours[x], static_cast<uint8_t>(p >> 7 & 0xF8), static_cast<uint8_t>(p >> 2 & 0xF8),
                       static_cast<uint8_t>(p << 3));
            else
                SetRGB(&colours[x], static_cast<uint8_t>(p >> 8 & 0xF8), static_cast<uint8_t>(p >> 3 & 0xFC),
                       static_cast<uint8_t>(p << 3));
        }
        return true;
    case 24:
    case 32: {
        if (image->depth != 32) break;
        const uint32_t step = bits / 8;
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = span + static_cast<size_t>(x) * step;
            // Files store blue, green, red (and a spare byte at 32 bits).
            if (bits == 24 && fileOrder) SetRGB(&colours[x], p[0], p[1], p[2]);
            else SetRGB(&colours[x], p[2], p[1], p[0]);
        }
        return true;
    }
    default: break;
    }
    QVERROR(qzBMPPLUGINID, E_QV_INVIMAGEDEPTH);
    return false;
}

// The row conversion of 16-bit pixels: 5-5-5 unless masks say 5-6-5. 0 for
// masks with no conversion.
uint32_t SixteenBitSpan(const uint8_t* masks) {
    const uint32_t red = LoadLE32(masks), green = LoadLE32(masks + 4), blue = LoadLE32(masks + 8);
    if (red == 0xF800 && green == 0x07E0 && blue == 0x001F) return 16;
    if (red == 0x7C00 && green == 0x03E0 && blue == 0x001F) return 15;
    return 0;
}

// Reads the file and info headers (and the masks after a 40-byte header);
// false with a report when they are bad. `bytesRead` counts what was read.
bool ReadHeader(QvStream* stream, const char* name, Header* header, uint32_t* bytesRead) {
    uint8_t fileHeader[fileHeaderSize + 4];
    if (!ReadAll(stream, fileHeader, 4) || LoadLE16(fileHeader) != bmpMagic) {
        Refuse(name, "not a bitmap file");
        return false;
    }
    if (!ReadAll(stream, fileHeader + 4, fileHeaderSize)) {
        Refuse(name, "the file ends in its header");
        return false;
    }
    header->pixelOffset = LoadLE32(fileHeader + 10);
    header->headerSize = LoadLE32(fileHeader + 14);
    // Sizes between the core and the info header hold neither's fields.
    if (header->headerSize != coreHeaderSize && header->headerSize < infoHeaderSize) {
        QVERROR(qzBMPPLUGINID, E_QV_INVIMAGEFORMAT);
        Refuse(name, "unknown info header size");
        return false;
    }
    if (header->headerSize - 4 > headerBufferSize) {
        QVERROR(qzBMPPLUGINID, E_QV_INVIMAGEFORMAT);
        Refuse(name, "info header too large");
        return false;
    }
    uint8_t info[headerBufferSize];
    if (!ReadAll(stream, info, header->headerSize - 4)) {
        Refuse(name, "the file ends in its info header");
        return false;
    }
    if (header->headerSize == coreHeaderSize) {
        header->width = static_cast<int16_t>(LoadLE16(info));
        header->height = static_cast<int16_t>(LoadLE16(info + 2));
        header->bits = LoadLE16(info + 6);
        header->compression = compressionNone;
        header->coloursUsed = 0;
    } else {
        header->width = static_cast<int32_t>(LoadLE32(info));
        header->height = static_cast<int32_t>(LoadLE32(info + 4));
        header->bits = LoadLE16(info + 10);
        header->compression = LoadLE32(info + 12);
        header->coloursUsed = LoadLE32(info + 28);
    }
    *bytesRead = fileHeaderSize + header->headerSize;
    header->spanBits = header->bits == 16 ? 15 : header->bits;

    const char* wrong = nullptr;
    int32_t error = E_QV_INVIMAGEFORMAT;
    const int64_t rows = header->height < 0 ? -static_cast<int64_t>(header->height) : header->height;
    if (header->width <= 0 || header->height == 0) wrong = "a side of no pixels";
    else if (header->width > qzBMPMAXSIDE || rows > qzBMPMAXSIDE) wrong = "a side above 16384 pixels";
    else if (!SupportedBits(header->bits)) {
        wrong = "unsupported bits per pixel";
        error = E_QV_INVIMAGEDEPTH;
    } else if (header->compression == compressionRLE4) wrong = "4-bit run-length rows";
    else if (header->bits <= 16 && header->compression != compressionNone &&
             !(header->bits == 8 && header->compression == compressionRLE8) &&
             !(header->bits == 16 && header->compression == compressionBitFields))
        wrong = "an unsupported compression";
    if (wrong == nullptr && header->bits == 16 && header->compression == compressionBitFields) {
        const uint8_t* masks = info + masksOffset - 4;
        uint8_t following[masksSize];
        if (header->headerSize < masksOffset + masksSize) {
            if (!ReadAll(stream, following, masksSize)) {
                Refuse(name, "the file ends in its bit masks");
                return false;
            }
            *bytesRead += masksSize;
            masks = following;
        }
        header->spanBits = SixteenBitSpan(masks);
        if (header->spanBits == 0) wrong = "16-bit masks other than 5-5-5 and 5-6-5";
    }
    if (wrong != nullptr) {
        QVERROR(qzBMPPLUGINID, error);
        Refuse(name, wrong);
        return false;
    }
    if (header->bits <= 8) {
        const uint32_t entries = 1u << header->bits;
        if (header->coloursUsed < 1 || header->coloursUsed > entries) header->coloursUsed = entries;
    }
    return true;
}

// Reads the palette, which follows the header of the size the file states,
// into the image; the entries the file leaves out are 0.
bool ReadPalette(QvStream* stream, const char* name, const Header& header, QvImage* image,
                 uint32_t* bytesRead) {
    const uint32_t entrySize = header.headerSize == coreHeaderSize ? 3 : 4;
    std::memset(image->palette, 0, sizeof(QvRGBA) << image->depth);
    uint8_t entry[4];
    for (uint32_t i = 0; i < header.coloursUsed; ++i) {
        if (!ReadAll(stream, entry, entrySize)) {
            Refuse(name, "the file ends in its palette");
            return false;
        }
        SetRGB(&image->palette[i], entry[2], entry[1], entry[0]);
    }
    *bytesRead += entrySize * header.coloursUsed;
    return true;
}

// Reads 8-bit run-length rows; false with a report for a damaged stream.
// Writers that encode a row with its padding run past the image's width:
// runs and literals are clipped at the row's end.
bool ReadRLE8(QvStream* stream, const char* name, QvImage* image, uint8_t* row, bool topDown) {
    const int32_t width = image->width;
    for (int32_t r = 0; r < image->height; ++r) {
        std::memset(row, 0, static_cast<size_t>(width));
        int32_t column = 0;
        bool endOfImage = false;
        for (;;) {
            uint8_t pair[2];
            if (!ReadAll(stream, pair, 2)) {
                Refuse(name, "the file ends in its run-length rows");
                return false;
            }
            if (pair[0] > 0) {
                const int32_t kept = std::min<int32_t>(pair[0], width - column);
                std::memset(row + column, pair[1], static_cast<size_t>(kept));
                column += kept;
                continue;
            }
            if (pair[1] == 0) break;
            if (pair[1] == 1) {
                endOfImage = true;
                break;
            }
            if (pair[1] == 2) {
                Refuse(name, "a run-length delta");
                return false;
            }
            // The literal bytes and the pad byte that keeps pairs on even offsets.
            const uint32_t literal = pair[1];
            uint8_t bytes[256];
            if (!ReadAll(stream, bytes, literal + (literal & 1))) {
                Refuse(name, "the file ends in its run-length rows");
                return false;
            }
            const int32_t kept = std::min<int32_t>(static_cast<int32_t>(literal), width - column);
            std::memcpy(row + column, bytes, static_cast<size_t>(kept));
            column += kept;
        }
        BMPImageSetSpan(image, topDown ? r : image->height - 1 - r, row, 8, false);
        if (endOfImage) break;
    }
    return true;
}

// The bytes of one stored row: whole bytes, padded to a multiple of 4.
uint32_t FileRowLength(const Header& header) {
    return static_cast<uint32_t>(
        ((static_cast<uint64_t>(header.bits) * static_cast<uint64_t>(header.width) + 7) / 8 + 3) & ~3ull);
}

bool ReadPlainRows(QvStream* stream, const char* name, const Header& header, QvImage* image,
                   uint8_t* row, bool topDown) {
    const uint32_t rowLength = FileRowLength(header);
    for (int32_t r = 0; r < image->height; ++r) {
        if (!ReadAll(stream, row, rowLength)) {
            Refuse(name, "the file ends in its pixel rows");
            return false;
        }
        BMPImageSetSpan(image, topDown ? r : image->height - 1 - r, row, header.spanBits, false);
    }
    return true;
}

QvImage* ReadImage(QvStream* stream, const char* name) {
    Header header;
    uint32_t bytesRead = 0;
    if (!ReadHeader(stream, name, &header, &bytesRead)) return nullptr;

    const bool topDown = header.height < 0;
    const int32_t height = topDown ? -header.height : header.height;
    const bool runLength = header.compression == compressionRLE8 && header.bits == 8;
    // Stored rows must all be there: checked before the image is made, so a
    // header that lies about its size costs nothing.
    uint64_t needed = runLength ? 2 : static_cast<uint64_t>(FileRowLength(header)) * static_cast<uint64_t>(height);
    if (header.pixelOffset > bytesRead) needed += header.pixelOffset - bytesRead;
    const uint64_t left = _qvStreamBytesLeft(stream);
    if (needed > left) {
        Refuse(name, "the file ends before its last pixel row");
        return nullptr;
    }
    // A run pair gives at most 255 pixels for two bytes, so run-length rows
    // can fill at most 128 pixels a byte: a larger image would be made from
    // nothing (an early end of the bitmap), and its memory would not be
    // bounded by the file's size.
    if (runLength && static_cast<uint64_t>(header.width) * static_cast<uint64_t>(height) >
                         uint64_t{maxRunPixelsPerByte} * (left - (needed - 2))) {
        Refuse(name, "its run-length rows are too short to fill the image");
        return nullptr;
    }
    const int32_t depth = header.bits <= 4 ? 4 : header.bits == 8 ? 8 : 32;
    QvImage* image = QvImageCreate(header.width, height, depth);
    if (image == nullptr) return nullptr;
    if (QvImageAllocatePixels(image) == nullptr) {
        QvImageDestroy(image);
        return nullptr;
    }

    bool ok = header.bits > 8 || ReadPalette(stream, name, header, image, &bytesRead);
    if (ok && header.pixelOffset < bytesRead) {
        Refuse(name, "its pixels start inside its headers");
        ok = false;
    }
    if (ok && QvStreamSkip(stream, header.pixelOffset - bytesRead) == nullptr) {
        Refuse(name, "the file ends before its pixels");
        ok = false;
    }

    uint8_t* row = nullptr;
    if (ok) {
        // Whole bytes of every pixel, for rows rounded up to 8 pixels.
        const uint32_t rowBufferSize = static_cast<uint32_t>(((static_cast<uint32_t>(header.width) + 7) & ~7u) *
                                                             ((header.bits + 7) / 8));
        row = static_cast<uint8_t*>(QvMalloc(rowBufferSize, scratchHint));
        if (row == nullptr) {
            QVERROR(qzBMPPLUGINID, E_QV_NOMEM, static_cast<int32_t>(rowBufferSize));
            ok = false;
        } else {
            // A 15-bit row is stored in fewer bytes than its pixels are read from.
            std::memset(row, 0, rowBufferSize);
        }
    }
    if (ok) {
        if (runLength) {
            // Rows the stream leaves out are index 0.
            std::memset(image->cpPixels, 0, static_cast<size_t>(image->stride) * static_cast<size_t>(height));
            ok = ReadRLE8(stream, name, image, row, topDown);
        } else {
            ok = ReadPlainRows(stream, name, header, image, row, topDown);
        }
    }
    if (row != nullptr) QvFree(row);
    if (!ok) {
        QvImageDestroy(image);
        return nullptr;
    }
    return image;
}

}  // namespace

QvImage* QzBMPImageRead(const char* imageName) {
    QVASSERT(imageName);
    if (imageName == nullptr) return nullptr;
    QvStream* stream = QvStreamOpen(qvSTREAMFILENAME, qvSTREAMREAD, imageName);
    if (stream == nullptr) return nullptr;
    QvImage* image = ReadImage(stream, imageName);
    QvStreamClose(stream, nullptr);
    return image;
}

// Writing.

uint32_t BMPLenRGBTable(int32_t bits) { return bits <= 8 ? 4u << bits : 0u; }
uint32_t BMPOffBits(int32_t bits) { return fileHeaderSize + infoHeaderSize + BMPLenRGBTable(bits); }

uint64_t BMPLenLine(int32_t bits, int32_t width) {
    return ((static_cast<uint64_t>(width) * static_cast<uint64_t>(bits) + 31) & ~31ull) / 8;
}

uint64_t BMPLenFile(int32_t bits, int32_t width, int32_t height) {
    return BMPOffBits(bits) + BMPLenLine(bits, width) * static_cast<uint64_t>(height);
}

namespace {

// Counts what reaches the stream, so a short file can be told.
struct Writer {
    QvStream* stream;
    uint64_t written;

    void Put(const void* bytes, uint32_t length) {
        if (length != 0 && QvStreamWrite(stream, bytes, length) != nullptr) written += length;
    }
    void Put16(uint16_t value) {
        uint8_t bytes[2];
        StoreLE16(bytes, value);
        Put(bytes, 2);
    }
    void Put32(uint32_t value) {
        uint8_t bytes[4];
        StoreLE32(bytes, value);
        Put(bytes, 4);
    }
};

void BMPWriteFileHeader(Writer* out, int32_t bits, int32_t width, int32_t height) {
    out->Put("BM", 2);
    out->Put32(static_cast<uint32_t>(BMPLenFile(bits, width, height)));
    out->Put16(0);
    out->Put16(0);
    out->Put32(BMPOffBits(bits));
}

void BMPWriteInfoHeader(Writer* out, const QvImage* image, int32_t bits) {
    out->Put32(infoHeaderSize);
    out->Put32(static_cast<uint32_t>(image->width));
    out->Put32(static_cast<uint32_t>(image->height));
    out->Put16(1);
    out->Put16(static_cast<uint16_t>(bits));
    out->Put32(compressionNone);
    out->Put32(0);
    out->Put32(0);
    out->Put32(0);
    if (bits > 8) {
        out->Put32(0);
        out->Put32(0);
        return;
    }
    const uint32_t entries = 1u << bits;
    out->Put32(entries);
    out->Put32(entries);
    for (uint32_t i = 0; i < entries; ++i) {
        const QvRGBA& colour = image->palette[i];
        const uint8_t entry[4] = {colour.blue, colour.green, colour.red, 255};
        out->Put(entry, 4);
    }
}

void BMPWriteRow(Writer* out, const QvImage* image, int32_t y, int32_t bits, uint8_t* row) {
    const uint8_t* in = image->cpPixels + static_cast<int64_t>(y) * image->stride;
    const uint32_t lineLength = static_cast<uint32_t>(BMPLenLine(bits, image->width));
    std::memset(row, 0, lineLength);
    for (int32_t x = 0; x < image->width; ++x) {
        switch (bits) {
        case 4: row[x / 2] |= static_cast<uint8_t>((in[x] & 0xF) << ((x & 1) ? 0 : 4)); break;
        case 8: row[x] = in[x]; break;
        default: {
            const QvRGBA& colour = reinterpret_cast<const QvRGBA*>(in)[x];
            row[3 * x] = colour.blue;
            row[3 * x + 1] = colour.green;
            row[3 * x + 2] = colour.red;
        }
        }
    }
    out->Put(row, lineLength);
}

}  // namespace

QvImage* QzBMPImageWrite(QvImage* image, const char* imageName) {
    QVASSERT(image && imageName);
    if (image == nullptr || imageName == nullptr) return nullptr;
    // A file with a side of no pixels is refused by every reader, this one's too.
    if (image->width <= 0 || image->height <= 0) {
        QVERROR(qzBMPPLUGINID, E_QV_INVIMAGESIZE);
        Refuse(imageName, "an image with a side of no pixels is not written");
        return nullptr;
    }
    if (image->cpPixels == nullptr) return nullptr;
    const bool palettised = image->depth == 4 || image->depth == 8;
    // A palettised image without its palette has no colours to write.
    if ((palettised && image->palette == nullptr) || (!palettised && image->depth != 32)) {
        QVERROR(qzBMPPLUGINID, E_QV_INVIMAGEDEPTH);
        return nullptr;
    }
    const int32_t bits = palettised ? image->depth : 24;
    const uint64_t fileLength = BMPLenFile(bits, image->width, image->height);
    if (fileLength > UINT32_MAX) {
        QVERROR(qzBMPPLUGINID, E_QV_INVIMAGESIZE);
        return nullptr;
    }

    // Room for a 24-bit row with its padding, the largest row written.
    const uint32_t rowSize = static_cast<uint32_t>(BMPLenLine(24, image->width));
    uint8_t* row = static_cast<uint8_t*>(QvMalloc(rowSize != 0 ? rowSize : 1, scratchHint));
    if (row == nullptr) {
        QVERROR(qzBMPPLUGINID, E_QV_NOMEM, static_cast<int32_t>(rowSize));
        return nullptr;
    }
    QvStream* stream = QvStreamOpen(qvSTREAMFILENAME, qvSTREAMWRITE, imageName);
    if (stream == nullptr) {
        QvFree(row);
        return nullptr;
    }

    Writer out = {stream, 0};
    BMPWriteFileHeader(&out, bits, image->width, image->height);
    BMPWriteInfoHeader(&out, image, bits);
    for (int32_t y = image->height - 1; y >= 0; --y) BMPWriteRow(&out, image, y, bits, row);
    if (out.written != fileLength) QVMESSAGE("error - BMPEncode");

    QvFree(row);
    QvStreamClose(stream, nullptr);
    return image;
}
