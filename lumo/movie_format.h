#pragma once

// The stored layout of a movie image and of its constant file: record
// offsets and sizes, character and control types, the parent marker. Shared
// by the player's loader and the tools that write movies. Every field is a
// little-endian 32-bit word at a 4-byte aligned offset unless said; a
// reference is 0 (none) or an offset from its block's first byte below
// kMaxOffset. The blocks are read through these offsets, never overlaid.

#include <cstdint>

#include "lumo/lumoactionstream.h"

namespace LumoMovieFormat {

constexpr uint32_t kMaxOffset = LumoStream::kMaxOffset;
// What pParentAnim holds in a stored record.
constexpr uint32_t kParentMarker = 0x09876543;

// Image header: bytes 8 and 9 ':' and a digit give the movie version, else 6.
constexpr uint32_t kVersionMark = 8;
constexpr uint32_t kVersionDigit = 9;
constexpr int32_t kDefaultVersion = 6;

enum LumoCharacterType : uint32_t {
    LumoCharacterType_Shape = 1,
    LumoCharacterType_EditText = 2,
    LumoCharacterType_Font = 3,
    LumoCharacterType_Button = 4,
    LumoCharacterType_Sprite = 5,
    LumoCharacterType_Sound = 6,
    LumoCharacterType_Bitmap = 7,
    LumoCharacterType_MorphShape = 8,
    LumoCharacterType_Animation = 9,
    LumoCharacterType_StaticText = 10,
    LumoCharacterType_NotAllowed = 11,
    LumoCharacterType_Plain = 12,
};

enum LumoControlType : uint32_t {
    LumoControlType_Action = 1,
    LumoControlType_FrameLabel = 2,
    LumoControlType_PlaceObject2 = 3,
    LumoControlType_RemoveObject = 4,
    LumoControlType_BackgroundColour = 5,
    LumoControlType_StartSound = 6,
    LumoControlType_SoundStream = 7,
    LumoControlType_InitAction = 8,
};

// Every character record starts with these two words.
namespace Character {
constexpr uint32_t eType = 0, pParentAnim = 4;
}

// Timeline: at offset 8 of a sprite and of the main character.
namespace Timeline {
constexpr uint32_t nFrames = 8, aFrames = 12, phLabels = 16;
}

namespace Animation {
constexpr uint32_t nCharacters = 20, apCharacters = 24, nWidth = 28, nHeight = 32, nMsPerFrame = 36,
                   nImports = 40, aImports = 44, nExports = 48, aExports = 52, nCurrentConstantIndex = 56;
constexpr uint32_t kSize = 60;
}

namespace Export {
constexpr uint32_t szName = 0, nID = 4;
constexpr uint32_t kSize = 8;
}

namespace Import {
constexpr uint32_t szFile = 0, szName = 4, nID = 8, pFile = 12;
constexpr uint32_t kSize = 16;
}

// Shapes and static texts keep their rectangle (left, top, right, bottom
// floats) here.
namespace Bounds {
constexpr uint32_t rRect = 8;
}

namespace Shape {
constexpr uint32_t zID = 24;
constexpr uint32_t kSize = 28;
}
namespace EditText {
constexpr uint32_t rRect = 8, nFontIndex = 24, nAlignment = 28, nColour = 32, fFontHeight = 36, nMultiline = 44,
                   bWordWrap = 48, szInitialText = 52, szVariable = 56;
constexpr uint32_t kSize = 60;
}
namespace Font {
constexpr uint32_t szName = 8, nGlyphs = 12, apGlyphs = 16;
constexpr uint32_t kSize = 20;
}
namespace Button {
constexpr uint32_t mHitTestVertexTable = 36, mHitTestIndexTable = 40, nButtonRecords = 44, aButtonRecords = 48,
                   nActionConditions = 52, aActionConditions = 56, pButtonSound = 60;
constexpr uint32_t kSize = 64;
constexpr uint32_t kRecordSize = 68, kRecordStates = 0, kRecordCharacter = 4, kRecordMatrix = 12, kRecordColour = 36;
// Button states a record shows in: up, over, down, hit test.
constexpr uint32_t kStateUp = 1, kStateOver = 2, kStateDown = 4, kStateHitTest = 8;
constexpr uint32_t kConditionSize = 8, kConditionWord = 0, kConditionStream = 4;
// Four sound character indexes, 0 for none.
constexpr uint32_t kSoundRecordSize = 16, kSounds = 4;
}
namespace Sprite {
constexpr uint32_t kSize = 20;
}
namespace Sound {
constexpr uint32_t zID = 8;
constexpr uint32_t kSize = 12;
}
namespace Bitmap {
constexpr uint32_t zID = 8;
constexpr uint32_t kSize = 12;
}
namespace MorphShape {
constexpr uint32_t nStartShape = 8, nEndShape = 12;
constexpr uint32_t kSize = 16;
}
namespace StaticText {
constexpr uint32_t rRect = 8, mMatrix = 24, nRecords = 48, aRecords = 52;
constexpr uint32_t kSize = 56;
// A record: its font's character index, a colour transform of 8 floats, the
// pen's x and y and the glyph scale (floats), then its glyphs.
constexpr uint32_t kRecordSize = 56, kRecordFont = 0, kRecordColour = 4, kRecordX = 36, kRecordY = 40,
                   kRecordScale = 44, kRecordGlyphCount = 48, kRecordGlyphs = 52;
// A glyph: its index in the font (i16) and its advance in twips (i16).
constexpr uint32_t kGlyphSize = 4, kGlyphIndex = 0, kGlyphAdvance = 2;
}
namespace Plain {
constexpr uint32_t kSize = 8;
}

namespace Frame {
constexpr uint32_t nControls = 0, apControls = 4;
constexpr uint32_t kSize = 8;
}

namespace Control {
constexpr uint32_t eType = 0;
// action
constexpr uint32_t aActionStream = 4;
// frame label
constexpr uint32_t szLabel = 4;
// remove object, background colour, start sound: one word at 4
constexpr uint32_t nWord = 4;
// init action
constexpr uint32_t nInitSprite = 4, aInitActionStream = 8;
}

namespace PlaceObject2 {
constexpr uint32_t nFlags = 4, nDepth = 8, nCharacter = 12, mMatrix = 16, mColour = 40, fRatio = 48, szName = 52,
                   nClipDepth = 56, pActions = 60;
constexpr uint32_t kSize = 64;
constexpr uint32_t kMove = 0x01, kHasCharacter = 0x02, kHasMatrix = 0x04, kHasColour = 0x08, kHasRatio = 0x10,
                   kHasName = 0x20, kHasClipActions = 0x80;
}

// Clip action list {count, events}; an event is {flags, key code, stream}.
namespace ClipActions {
constexpr uint32_t nCount = 0, aEventActions = 4;
constexpr uint32_t kSize = 8;
constexpr uint32_t kEventSize = 12, kEventFlags = 0, kEventKey = 4, kEventStream = 8;
}

// The size of a control record of each type (index by type; 0 unknown).
constexpr uint32_t ControlSize(uint32_t type) {
    switch (type) {
        case LumoControlType_Action: case LumoControlType_FrameLabel: case LumoControlType_RemoveObject:
        case LumoControlType_BackgroundColour: case LumoControlType_StartSound: return 8;
        case LumoControlType_PlaceObject2: return PlaceObject2::kSize;
        case LumoControlType_SoundStream: return 4;
        case LumoControlType_InitAction: return 12;
        default: return 0;
    }
}

// The size of a character record of each type; 0 for a type outside 1 to 12.
constexpr uint32_t CharacterSize(uint32_t type) {
    switch (type) {
        case LumoCharacterType_Shape: return Shape::kSize;
        case LumoCharacterType_EditText: return EditText::kSize;
        case LumoCharacterType_Font: return Font::kSize;
        case LumoCharacterType_Button: return Button::kSize;
        case LumoCharacterType_Sprite: return Sprite::kSize;
        case LumoCharacterType_Sound: return Sound::kSize;
        case LumoCharacterType_Bitmap: return Bitmap::kSize;
        case LumoCharacterType_MorphShape: return MorphShape::kSize;
        case LumoCharacterType_Animation: return Animation::kSize;
        case LumoCharacterType_StaticText: return StaticText::kSize;
        case LumoCharacterType_NotAllowed: case LumoCharacterType_Plain: return Plain::kSize;
        default: return 0;
    }
}

// Constant file header: the main character's offset in the image and the
// constant table's offset in the constant file.
namespace ConstantFile {
constexpr uint32_t pMainCharacter = 20, aConstants = LumoStream::kConstantTableWord;
constexpr uint32_t kHeaderSize = 32;
}

}  // namespace LumoMovieFormat
