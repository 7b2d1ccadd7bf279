#pragma once

// Object strings: 2D objects that draw a text with a font of the font
// dictionary and a brush of their own. A string whose font cannot be had is
// still made, but is never drawn (and sets E_QV_FONTNOTFOUND).
//
// Single-threaded.

#include <cstdint>

#include "vandre/src/qvstream.h"

struct Qz2dBrush;
struct Qz2dObject;

constexpr uint32_t qz2dOBJECTSTRINGCHUNK = 0x1A7;

// Text and font name both or neither.
Qz2dObject* Qz2dObjectStringCreate(const char* textString, const char* fontName);
Qz2dObject* _qz2dObjectStringInit(Qz2dObject* object, const char* textString,
                                  const char* fontName);
bool Qz2dObjectStringDestroy(Qz2dObject* object);
bool _qz2dObjectStringDestruct(Qz2dObject* object);
Qz2dBrush* Qz2dObjectStringGetBrush(Qz2dObject* object);
const char* Qz2dObjectStringGetText(const Qz2dObject* object);
float Qz2dObjectStringGetHeight(const Qz2dObject* object);
const char* Qz2dObjectStringGetFont(const Qz2dObject* object);
// Copies colours, UVs, flags, texture and width into the string's brush.
Qz2dObject* Qz2dObjectStringSetBrush(Qz2dObject* object, const Qz2dBrush* brush);
// 16-bit units ending in a 0 unit for a Unicode font, bytes otherwise.
Qz2dObject* Qz2dObjectStringSetText(Qz2dObject* object, const char* text);
// Null when the dictionary cannot give the font (the string then has none).
Qz2dObject* Qz2dObjectStringSetFont(Qz2dObject* object, const char* fontName);
Qz2dObject* Qz2dObjectStringSetHeight(Qz2dObject* object, float height);
Qz2dObject* Qz2dObjectStringRender(Qz2dObject* object);

// The chunk's payload (the brush chunk included), the chunk, and a string
// from a stream whose chunk header was read.
uint32_t Qz2dObjectStringStreamGetSize(const Qz2dObject* object);
const Qz2dObject* Qz2dObjectStringStreamWrite(const Qz2dObject* object, QvStream* stream);
Qz2dObject* Qz2dObjectStringStreamRead(QvStream* stream);
uint32_t _qz2dObjectStringStreamGetSize(const Qz2dObject* object);
const Qz2dObject* _qz2dObjectStringStreamWrite(const Qz2dObject* object, QvStream* stream);
Qz2dObject* _qz2dObjectStringStreamReadTo(Qz2dObject* object, QvStream* stream);
