// Object strings: a text, a font of the font dictionary and a brush of the
// string's own; their chunk.
#include "vandre/tool/2d/qz2dstr.h"

#include <cstring>

#include "vandre/src/plcore/qvbytes.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvchunk.h"
#include "vandre/tool/2d/qz2d.h"
#include "vandre/tool/2d/qz2dbrush.h"
#include "vandre/tool/2d/qz2dfont.h"
#include "vandre/tool/2d/qz2dobject.h"
#include "vandre/tool/2d/qz2dpriv.h"

// The null test comes first, so type is never read through a null pointer. The macro expands
// object twice, so pass a plain variable and not a call. The trailing argument is handed on as the
// result for a failed check.
#define QZ2DSTRING(object, ...)                                                              \
    QZ2DCHECK((object) != nullptr && (object)->type == qz2DOBJECTTYPEOBJECTSTRING,          \
              "qz2DOBJECTTYPEOBJECTSTRING == object->type", __VA_ARGS__)

namespace {

// Zero bytes a read text buffer carries past the text's own terminator
// byte: a 16-bit scan of a text of any length then ends inside the buffer.
constexpr uint32_t kReadPadding = 3;

// A string without a font counts as bytes. Measuring, copying and streaming ask here, so they
// agree on where a text ends.
bool IsUnicode(const Qz2dObject* object) {
    const Qz2dFontDictionaryNode* font = object->data.objectString.font;
    return font != nullptr && Qz2dFontIsUnicode(font->font);
}

// Bytes without the terminator: 2 per 16-bit unit up to the 0x0000 unit.
uint32_t wchar_strlen(const char* text) {
    // Each step reads two bytes, so the text needs a zero pair at an even offset. The bytes 41 00
    // 42 00 00 00 give 4: the zero high byte of a unit does not end the scan while its low byte is
    // set.
    uint32_t length = 0;
    while (text[length] != 0 || text[length + 1] != 0) length += 2;
    return length;
}

uint32_t TextLength(const char* text, bool unicode) {
    return unicode ? wchar_strlen(text) : static_cast<uint32_t>(std::strlen(text));
}

bool WriteWord(QvStream* stream, int32_t value) {
    return QvStreamWriteInt32(stream, &value, sizeof value) != nullptr;
}

}  // namespace

Qz2dObject* Qz2dObjectStringCreate(const char* textString, const char* fontName) {
    // With neither argument the string starts with a brush and height 1, and can be given its font
    // and text later.
    QZ2DCHECK((textString && fontName) || (!textString && !fontName),
              "(textString && font) || ((!textString) && (!font))", nullptr);
    Qz2dObject* object = _qz2dObjectCreate();
    if (object == nullptr) return nullptr;
    _qz2dObjectInit(object, qz2DOBJECTTYPEOBJECTSTRING);
    // A failed init leaves neither text nor brush in the string data, so the cleanup below meets
    // no stale pointer.
    if (_qz2dObjectStringInit(object, textString, fontName) == nullptr) {
        _qz2dObjectDestroyAfterRealloc(object);
        return nullptr;
    }
    return object;
}

Qz2dObject* _qz2dObjectStringInit(Qz2dObject* object, const char* textString, const char* fontName) {
    QZ2DSTRING(object, nullptr);
    qz2dObjectStringData& data = object->data.objectString;
    // Old pointers are dropped here, not freed: an object that already holds a text or a brush
    // must go through _qz2dObjectStringDestruct first.
    data = qz2dObjectStringData{};
    data.height = 1.0f;
    object->flag &= ~Qz2dObjectIsLocked;
    data.brush = Qz2dBrushCreate();
    if (data.brush == nullptr) return nullptr;
    // A failed lookup does not end the setup. The text is still stored, measured as bytes because
    // there is no font, and the flag set here makes Qz2dObjectStringRender skip the string.
    if (fontName != nullptr && Qz2dObjectStringSetFont(object, fontName) == nullptr) {
        QVMESSAGE("Unable to load font:");
        QVMESSAGE("%s", fontName);
        _qz2dErrorSet(E_QV_FONTNOTFOUND, __func__);
        object->flag |= qz2dOBJECTSTRINGNOFONT;
    }
    if (textString == nullptr) return object;
    // Must come after the font step, since the font decides whether the text is read as 16-bit
    // units or as bytes.
    const bool unicode = IsUnicode(object);
    const uint32_t length = TextLength(textString, unicode);
    // Room for the terminator: "Hi" takes 2 + 1 = 3 bytes for a byte font, and 4 + 2 = 6 as 16-bit
    // units.
    const uint32_t bytes = length + (unicode ? 2 : 1);
    data.textString = static_cast<char*>(QvMalloc(bytes, qz2dHINTSTRING));
    if (data.textString == nullptr) {
        Qz2dBrushDestroy(data.brush);
        data = qz2dObjectStringData{};
        return nullptr;
    }
    std::memcpy(data.textString, textString, bytes);
    // Capacity counts text bytes without the terminator, the same measure Qz2dObjectStringSetText
    // compares with its new length.
    data.textCapacity = static_cast<int32_t>(length);
    return object;
}

bool Qz2dObjectStringDestroy(Qz2dObject* object) {
    QZ2DSTRING(object, false);
    return _qz2dObjectDestroy(object);
}

// Resetting the data lets a second call find nothing to free and return false. The result comes
// from the brush alone and says nothing about the text.
bool _qz2dObjectStringDestruct(Qz2dObject* object) {
    QZ2DSTRING(object, false);
    qz2dObjectStringData& data = object->data.objectString;
    if (data.textString != nullptr) QvFree(data.textString);
    const bool freed = data.brush != nullptr && Qz2dBrushDestroy(data.brush);
    data = qz2dObjectStringData{};
    return freed;
}

// Hands out the string's own brush without adding a reference. Changes made through it show at the
// next render, and the pointer must not be used as an owned one.
Qz2dBrush* Qz2dObjectStringGetBrush(Qz2dObject* object) {
    QZ2DSTRING(object, nullptr);
    return object->data.objectString.brush;
}

// Points into the string's buffer, which a later, longer Qz2dObjectStringSetText frees. Null until
// a text is set.
const char* Qz2dObjectStringGetText(const Qz2dObject* object) {
    QZ2DSTRING(object, nullptr);
    return object->data.objectString.textString;
}

float Qz2dObjectStringGetHeight(const Qz2dObject* object) {
    QZ2DSTRING(object, 0.0f);
    return object->data.objectString.height;
}

const char* Qz2dObjectStringGetFont(const Qz2dObject* object) {
    QZ2DSTRING(object, nullptr);
    const Qz2dFontDictionaryNode* font = object->data.objectString.font;
    return font != nullptr ? font->name : nullptr;
}

// Copies field by field into the existing brush instead of keeping the caller's pointer, so later
// changes to the caller's colours, flags or width do not reach the string.
Qz2dObject* Qz2dObjectStringSetBrush(Qz2dObject* object, const Qz2dBrush* brush) {
    QZ2DSTRING(object, nullptr);
    QZ2DCHECK(brush != nullptr, "brush", nullptr);
    Qz2dBrush* own = object->data.objectString.brush;
    QZ2DCHECK(own != nullptr, "object->data.objectString.brush", nullptr);
    if (own == brush) return object;
    Qz2dBrushSetTexture(own, brush->texture);
    own->shadeA = brush->shadeA;
    own->shadeADelta = brush->shadeADelta;
    own->shadeB = brush->shadeB;
    own->shadeBDelta = brush->shadeBDelta;
    own->flatColor = brush->flatColor;
    own->flag = brush->flag;
    own->halfWidth = brush->halfWidth;
    return object;
}

Qz2dObject* Qz2dObjectStringSetText(Qz2dObject* object, const char* text) {
    QZ2DSTRING(object, nullptr);
    QZ2DCHECK(text != nullptr, "text", nullptr);
    qz2dObjectStringData& data = object->data.objectString;
    // The current font decides how the text is measured, so set the font before a text meant for
    // it.
    const bool unicode = IsUnicode(object);
    const uint32_t length = TextLength(text, unicode);
    const uint32_t bytes = length + (unicode ? 2 : 1);
    // A text that fits reuses the buffer: with capacity 10, a text of 4 bytes is copied in place
    // and the capacity stays 10. When it must grow, the new buffer is obtained before the old one
    // is freed, so a failed allocation leaves the old text standing.
    if (data.textString == nullptr || length > static_cast<uint32_t>(data.textCapacity)) {
        auto* grown = static_cast<char*>(QvMalloc(bytes, qz2dHINTSTRING));
        if (grown == nullptr) return nullptr;
        if (data.textString != nullptr) QvFree(data.textString);
        data.textString = grown;
        data.textCapacity = static_cast<int32_t>(length);
    }
    // The source may lie inside the string's own buffer, for instance the tail of what
    // Qz2dObjectStringGetText returned, so the ranges can overlap.
    std::memmove(data.textString, text, bytes);
    return object;
}

Qz2dObject* Qz2dObjectStringSetFont(Qz2dObject* object, const char* fontName) {
    QZ2DSTRING(object, nullptr);
    QZ2DCHECK(fontName != nullptr, "fontName", nullptr);
    Qz2dFontDictionaryNode* node = _qz2dFontDictionaryLookup(fontName);
    // Stored even when null: a failed lookup also takes away the font the string had before.
    object->data.objectString.font = node;
    return node != nullptr ? object : nullptr;
}

Qz2dObject* Qz2dObjectStringSetHeight(Qz2dObject* object, float height) {
    QZ2DSTRING(object, nullptr);
    object->data.objectString.height = height;
    return object;
}

Qz2dObject* Qz2dObjectStringRender(Qz2dObject* object) {
    QZ2DSTRING(object, nullptr);
    qz2dObjectStringData& data = object->data.objectString;
    // Having nothing to draw is not an error: the object is returned before the transform stack or
    // the brush is touched.
    if (!(object->flag & Qz2dObjectVisible) || data.font == nullptr ||
        (object->flag & qz2dOBJECTSTRINGNOFONT) || data.textString == nullptr || data.brush == nullptr)
        return object;
    bool rebuilt = false;
    // A successful push is paired with the Qz2dCTMPop below, so do not add a return between the
    // two.
    if (!_qz2dObjectPushTransform(object, &rebuilt)) return object;
    Qz2dBrush* brush = data.brush;
    // The string's own colour transform only; inherited ones do not apply.
    const qz2dBrushColours saved = _qz2dBrushSaveColours(brush);
    // The transformed colours are written into the string's own brush, computed from the saved
    // ones. Without the restore at the end they would compound: a multiplier of 0.5 would draw at
    // 0.5, then at 0.25 on the next render.
    _qz2dBrushTransformRGBARealDirect(brush, &saved.a, &saved.aDelta, &saved.b, &saved.bDelta,
                                      &object->colorMult, &object->colorOffs);
    // The object's transform places the text, so it starts at the origin. The show function may
    // advance the anchor; that advance is dropped.
    QvV2d anchor = {0.0f, 0.0f};
    Qz2dFontShow(data.font->font, data.textString, data.height, &anchor, brush);
    Qz2dCTMPop();
    _qz2dBrushRestoreColours(brush, saved);
    return object;
}

// Must follow _qz2dObjectStringStreamWrite field by field, because the chunk header carries this
// sum. Between base and brush come the text length and height (8), the text and one zero byte, the
// name length (4), and the name with its terminator. "Hi" in a byte font named "main" gives 8 + 3
// + 4 + 5 = 20.
uint32_t _qz2dObjectStringStreamGetSize(const Qz2dObject* object) {
    QZ2DSTRING(object, 0);
    const qz2dObjectStringData& data = object->data.objectString;
    const char* name = Qz2dObjectStringGetFont(object);
    uint64_t size = _qz2dObjectBaseStreamGetSize(object) + 8;
    size += (data.textString != nullptr ? TextLength(data.textString, IsUnicode(object)) : 0) + 1;
    size += 4 + (name != nullptr ? std::strlen(name) + 1 : 0);
    if (data.brush != nullptr) size += Qz2dBrushStreamGetSize(data.brush);
    return static_cast<uint32_t>(size);
}

const Qz2dObject* _qz2dObjectStringStreamWrite(const Qz2dObject* object, QvStream* stream) {
    QZ2DSTRING(object, nullptr);
    QZ2DCHECK(stream != nullptr, "stream", nullptr);
    const qz2dObjectStringData& data = object->data.objectString;
    QZ2DCHECK(data.brush != nullptr, "object->data.objectString.brush", nullptr);
    if (_qz2dObjectBaseStreamWrite(object, stream) == nullptr) return nullptr;
    const char* text = data.textString != nullptr ? data.textString : "";
    const uint32_t length = TextLength(text, data.textString != nullptr && IsUnicode(object));
    uint8_t height[4];
    StoreReal(height, data.height);
    // The stored length leaves out the terminator, yet length + 1 bytes follow. A 16-bit text also
    // gets just one zero byte here; the reader's padding supplies the rest of its terminator.
    if (!WriteWord(stream, static_cast<int32_t>(length)) ||
        QvStreamWrite(stream, height, sizeof height) == nullptr ||
        QvStreamWrite(stream, text, length + 1) == nullptr)
        return nullptr;
    const char* name = Qz2dObjectStringGetFont(object);
    const uint32_t nameLength = name != nullptr ? static_cast<uint32_t>(std::strlen(name)) : 0;
    // Length 0 stands for no font, and then not even a terminator byte follows. The reader skips
    // the name on the same condition.
    if (!WriteWord(stream, static_cast<int32_t>(nameLength))) return nullptr;
    if (name != nullptr && QvStreamWrite(stream, name, nameLength + 1) == nullptr) return nullptr;
    return Qz2dBrushStreamWrite(data.brush, stream) != nullptr ? object : nullptr;
}

Qz2dObject* _qz2dObjectStringStreamReadTo(Qz2dObject* object, QvStream* stream) {
    QZ2DSTRING(object, nullptr);
    QZ2DCHECK(stream != nullptr, "stream", nullptr);
    // Emptied first, so that a failure at any later step leaves no old pointer for the caller's
    // cleanup. Nothing is freed here: the object must not own a text or brush yet.
    object->data.objectString = qz2dObjectStringData{};
    int32_t length = 0, nameLength = 0;
    uint8_t height[4];
    char* text = nullptr;
    char* name = nullptr;
    bool ok = QvStreamReadInt32(stream, &length, sizeof length) != nullptr &&
              QvStreamRead(stream, height, sizeof height) == sizeof height;
    // The length is checked against the stream before it sizes an allocation, and its sign before
    // the cast to unsigned.
    if (ok && (length < 0 || !_qvStreamCanGive(stream, uint64_t{static_cast<uint32_t>(length)} + 1,
                                                "Qz2dObjectString text"))) {
        QVMESSAGE("Qz2dObjectString chunk: text length %d does not fit the chunk\n", length);
        ok = false;
    }
    if (ok) {
        const uint32_t bytes = static_cast<uint32_t>(length) + 1;
        // Padding matters for an odd length in a Unicode font. With length 5 the buffer has 9
        // bytes: the scan passes offset 4, stops at the zero pair at 6, and the copy in
        // _qz2dObjectStringInit takes 8 bytes.
        text = static_cast<char*>(QvMalloc(bytes + kReadPadding, qz2dHINTSTRINGREAD));
        ok = text != nullptr;
        if (ok) {
            std::memset(text, 0, bytes + kReadPadding);
            ok = QvStreamRead(stream, text, bytes) == bytes;
            text[length] = 0;
        }
    }
    ok = ok && QvStreamReadInt32(stream, &nameLength, sizeof nameLength) != nullptr;
    if (ok && nameLength != 0) {
        if (nameLength < 0 || !_qvStreamCanGive(stream, uint64_t{static_cast<uint32_t>(nameLength)} + 1,
                                                "Qz2dObjectString font name")) {
            QVMESSAGE("Qz2dObjectString chunk: font-name length %d does not fit the chunk\n", nameLength);
            ok = false;
        } else {
            const uint32_t bytes = static_cast<uint32_t>(nameLength) + 1;
            name = static_cast<char*>(QvMalloc(bytes, qz2dHINTSTRINGREAD));
            ok = name != nullptr && QvStreamRead(stream, name, bytes) == bytes;
            if (name != nullptr) name[nameLength] = 0;
        }
    }
    // Init copies the text, so both read buffers can be freed below on success and failure alike.
    // It also makes the brush that the brush chunk is then read into, hence this order.
    ok = ok && _qz2dObjectStringInit(object, text, name) != nullptr;
    if (ok && (!QvStreamFindChunk(stream, qz2dBRUSHCHUNK, nullptr, nullptr) ||
               _qz2dBrushStreamReadTo(object->data.objectString.brush, stream) == nullptr)) {
        _qz2dObjectStringDestruct(object);
        ok = false;
    }
    // Applied last because _qz2dObjectStringInit sets the height to 1.
    if (ok) object->data.objectString.height = LoadReal(height);
    if (text != nullptr) QvFree(text);
    if (name != nullptr) QvFree(name);
    return ok ? object : nullptr;
}

uint32_t Qz2dObjectStringStreamGetSize(const Qz2dObject* object) {
    return _qz2dObjectStringStreamGetSize(object);
}

const Qz2dObject* Qz2dObjectStringStreamWrite(const Qz2dObject* object, QvStream* stream) {
    QZ2DSTRING(object, nullptr);
    QZ2DCHECK(stream != nullptr, "stream", nullptr);
    if (_qvStreamWriteVersionedChunkHeader(stream, qz2dOBJECTSTRINGCHUNK,
                                           Qz2dObjectStringStreamGetSize(object),
                                           qvLIBRARYCURRENTVERSION, qvLIBRARYBUILDNUMBER) == nullptr)
        return nullptr;
    return _qz2dObjectStringStreamWrite(object, stream);
}

Qz2dObject* Qz2dObjectStringStreamRead(QvStream* stream) {
    QZ2DCHECK(stream != nullptr, "stream", nullptr);
    Qz2dObject* object = _qz2dObjectCreate();
    if (object == nullptr) return nullptr;
    _qz2dObjectInit(object, qz2DOBJECTTYPEOBJECTSTRING);
    // The type is tested again once the base has been read, before the string data is touched.
    if (_qz2dObjectBaseStreamReadTo(object, stream) == nullptr ||
        object->type != qz2DOBJECTTYPEOBJECTSTRING ||
        _qz2dObjectStringStreamReadTo(object, stream) == nullptr) {
        _qz2dObjectDestroyAfterRealloc(object);
        return nullptr;
    }
    return object;
}
