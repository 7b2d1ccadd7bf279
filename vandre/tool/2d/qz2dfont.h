#pragma once

// 2D fonts: a map from character codes to glyphs. A bitmap font takes its
// glyphs from up to four textures (a rectangle of texture coordinates per
// glyph); an outline font holds one unlocked path per glyph. Fonts are read
// by name from text metrics files ("<name>.met") found along the font path,
// or from the font chunk of a stream; a dictionary keeps fonts by name for
// object strings.
//
// Single-threaded, like the rest of the toolkit; the mask-name buffer and the
// code table are shared scratch state of the reads.

#include <cstdint>

#include "vandre/src/qvvector.h"

struct QvStream;
struct QvTexture;
struct Qz2dBrush;
struct Qz2dFont;
struct Qz2dPath;

// The font chunk and its payload's markers.
constexpr uint32_t qz2dFONTCHUNK = 0x199;
constexpr int32_t QZ2D_STREAM_FONT = 1;
constexpr int32_t QZ2D_STREAM_FONT_BEGIN = 2;
constexpr int32_t QZ2D_STREAM_FONT_END = 3;
constexpr int32_t QZ2D_STREAM_FONT_PATH = 5;
constexpr int32_t QZ2D_STREAM_FONT_NOPATH = 6;

constexpr uint32_t qz2dFONTUNICODE = 2;  // fontFlags bit: strings are 16-bit units
constexpr int32_t qz2dFONTTEXTURES = 4;
constexpr int32_t qz2dFONTTEXNAME = 32;  // a texture name as the chunk stores it
// Codes are 16-bit; no font holds more glyphs than there are codes.
constexpr int32_t qz2dFONTMAXCODE = 0xFFFF;

// One glyph.
struct Qz2dFontChar {
    float width;            // advance in units of the text height
    QvTexture* texture;     // bitmap glyphs; the font holds the reference
    float uv[4];            // uLeft, vTop, uRight, vBottom
    Qz2dPath* path;         // outline glyphs: the unlocked outline, or none
    uint8_t textureIndex;   // of texture in the font's textures
};

typedef Qz2dFont* (*Qz2dFontShowFunc)(Qz2dFont* font, const void* string, float height,
                                     QvV2d* anchor, Qz2dBrush* brush);

struct Qz2dFont {
    int32_t isOutline;
    float height;      // glyph cell height in texture pixels; 1 for outlines
    float baseline;    // from the cell's bottom, as a fraction of height
    float intergap;    // extra advance after every glyph, in text heights
    uint32_t fontFlags;
    QvTexture* textures[qz2dFONTTEXTURES];
    int16_t asciiMap[128];
    int32_t mapFirstCode;
    int32_t mapCount;
    int16_t* codeMap;
    int32_t charCount;
    Qz2dFontChar* charMap;    // charCapacity entries, the first charCount used
    int32_t charCapacity;
    Qz2dFontShowFunc show;
};

struct Qz2dFontDictionaryNode {
    char* name;
    Qz2dFont* font;
    Qz2dFontDictionaryNode* next;
};

typedef Qz2dFont* (*Qz2dFontCallBackRead)(const char* name);

Qz2dFont* Qz2dFontRead(const char* name);
bool Qz2dFontSetReadCallBack(Qz2dFontCallBackRead fpCallBack);
Qz2dFontCallBackRead Qz2dFontGetReadCallBack();
// Directory prefixes separated by ';', each ending in its own separator.
const char* Qz2dFontSetPath(const char* path);
bool Qz2dFontDestroy(Qz2dFont* font);

// The font chunk: its size field holds the payload bytes written.
uint32_t Qz2dFontStreamGetSize(const Qz2dFont* font);
const Qz2dFont* Qz2dFontStreamWrite(const Qz2dFont* font, QvStream* stream);
// From a stream whose chunk header has been read; none after freeing the
// partly built font.
Qz2dFont* Qz2dFontStreamRead(QvStream* stream);

Qz2dFont* Qz2dFontSetIntergapSpacing(Qz2dFont* font, float gap);
bool Qz2dFontIsOutline(const Qz2dFont* font);
bool Qz2dFontIsUnicode(const Qz2dFont* font);
int32_t _qz2dFontGetCharacterSetCount(const Qz2dFont* font);
// Codes of every glyph (charCount of them): 0..127 ascending, then the map's.
int32_t _qz2dFontGetCharacterSet(const Qz2dFont* font, int32_t* codes);
// The glyph index of a code, -1 for none.
int32_t _qz2dFontGlyphIndex(const Qz2dFont* font, int32_t code);

struct QvTexDictionary;
QvTexDictionary* Qz2dFontTexDictionarySet(QvTexDictionary* dictionary);
QvTexDictionary* Qz2dFontTexDictionaryGet();

// The dictionary: newest entry first.
Qz2dFontDictionaryNode* _qz2dFontDictionaryLookup(const char* fontName);
Qz2dFont* _qz2dFontDictionaryAddFont(Qz2dFont* font, const char* fontName);
Qz2dFontDictionaryNode* _qz2dFontDictionaryAddNode(Qz2dFont* font, const char* fontName);
Qz2dFontDictionaryNode* _qz2dFontDictionaryFindNamedNode(const char* fontName);
Qz2dFontDictionaryNode* _qz2dFontDictionaryFindFontNode(const Qz2dFont* font,
                                                        Qz2dFontDictionaryNode** previous);
Qz2dFont* _qz2dFontDictionaryRemoveFont(Qz2dFont* font);
Qz2dFont* Qz2dFontGetFont(const char* fontName);

// Drawing and measuring (qz2dtext.cpp).
Qz2dFont* Qz2dFontShow(Qz2dFont* font, const void* string, float height, QvV2d* anchor,
                       Qz2dBrush* brush);
Qz2dFont* qz2dFontShowBitmap(Qz2dFont* font, const void* string, float height, QvV2d* anchor,
                             Qz2dBrush* brush);
Qz2dFont* qz2dFontShowOutline(Qz2dFont* font, const void* string, float height, QvV2d* anchor,
                              Qz2dBrush* brush);
