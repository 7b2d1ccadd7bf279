// The movie image writer.
#include "tools/lumoasm/movieimagebuilder.h"

#include <bit>
#include <cstring>

namespace lumoasm {

namespace F = LumoMovieFormat;

// Builds a complete movie image in memory from parts that are described first and laid out only in
// Finish. The MovieControl factories each describe one timeline command, and the character methods
// append a description and return its index, by which other parts refer to it. Finish reserves the
// character records, then writes timelines and contents behind them in the same buffer, putting
// the offset of each nested block back into its owner. Positions are kept as offsets because the
// buffer may move as it grows. All action streams of one image share one constant pool.
MovieControl MovieControl::Action(StreamWriter actions) {
    MovieControl c;
    c.type = F::LumoControlType_Action;
    c.actions = std::move(actions);
    return c;
}

MovieControl MovieControl::Label(const std::string& label) {
    MovieControl c;
    c.type = F::LumoControlType_FrameLabel;
    c.text = label;
    return c;
}

MovieControl MovieControl::Place(int32_t depth, int32_t character, const std::string& name,
                                 std::vector<MovieClipEvent> events) {
    MovieControl c;
    c.type = F::LumoControlType_PlaceObject2;
    // The flags follow from what was passed: a character with no name and no events gets
    // kHasCharacter alone. They are worked out before events is moved from, and must agree with
    // what WriteControl stores.
    c.flags = F::PlaceObject2::kHasCharacter | (name.empty() ? 0 : F::PlaceObject2::kHasName) |
              (events.empty() ? 0 : F::PlaceObject2::kHasClipActions);
    c.depth = depth;
    c.character = character;
    c.text = name;
    c.events = std::move(events);
    return c;
}

// Controls with a single value share the word field, which the default case of WriteControl
// stores. A negative depth keeps its bit pattern.
MovieControl MovieControl::Remove(int32_t depth) {
    MovieControl c;
    c.type = F::LumoControlType_RemoveObject;
    c.word = static_cast<uint32_t>(depth);
    return c;
}

MovieControl MovieControl::Background(uint32_t colour) {
    MovieControl c;
    c.type = F::LumoControlType_BackgroundColour;
    c.word = colour;
    return c;
}

MovieControl MovieControl::StartSound(int32_t sound) {
    MovieControl c;
    c.type = F::LumoControlType_StartSound;
    c.word = static_cast<uint32_t>(sound);
    return c;
}

MovieControl MovieControl::SoundStream() {
    MovieControl c;
    c.type = F::LumoControlType_SoundStream;
    return c;
}

// Carries both a word and a stream, so WriteControl has a case of its own for it.
MovieControl MovieControl::InitAction(int32_t sprite, StreamWriter actions) {
    MovieControl c;
    c.type = F::LumoControlType_InitAction;
    c.word = static_cast<uint32_t>(sprite);
    c.actions = std::move(actions);
    return c;
}

// Slot 0 is taken by the main animation at once. MainFrames and Finish depend on that, and the
// first character added gets index 1.
MovieImageBuilder::MovieImageBuilder(uint32_t width, uint32_t height, uint32_t msPerFrame, int32_t version)
    : m_width(width), m_height(height), m_msPerFrame(msPerFrame), m_version(version) {
    Character main;
    main.type = F::LumoCharacterType_Animation;
    m_characters.push_back(std::move(main));
}

MovieImageBuilder& MovieImageBuilder::MainFrames(std::vector<MovieFrame> frames) {
    m_characters[0].frames = std::move(frames);
    return *this;
}

// The index is the position in the list, so entries must not be removed or reordered once an index
// has been handed out.
int32_t MovieImageBuilder::Add(Character character) {
    m_characters.push_back(std::move(character));
    return static_cast<int32_t>(m_characters.size() - 1);
}

int32_t MovieImageBuilder::Shape() { return Add(Of(F::LumoCharacterType_Shape)); }

// text1 and text2 have no fixed meaning; WriteCharacter reads them back by type, here as initial
// text and variable.
int32_t MovieImageBuilder::EditText(const std::string& initialText, const std::string& variable,
                                    const MovieTextLayout& layout) {
    Character c = Of(F::LumoCharacterType_EditText);
    c.layout = layout;
    c.text1 = initialText;
    c.text2 = variable;
    return Add(std::move(c));
}

int32_t MovieImageBuilder::Font(const std::string& name, std::vector<int32_t> glyphs) {
    Character c = Of(F::LumoCharacterType_Font);
    c.text1 = name;
    c.indexes = std::move(glyphs);
    return Add(std::move(c));
}

// indexes holds the character of each button record here, but glyphs for a font and the two shapes
// for a morph.
int32_t MovieImageBuilder::Button(std::vector<int32_t> records, std::vector<MovieButtonCondition> conditions,
                                  std::vector<int32_t> sounds) {
    Character c = Of(F::LumoCharacterType_Button);
    c.indexes = std::move(records);
    c.conditions = std::move(conditions);
    c.sounds = std::move(sounds);
    return Add(std::move(c));
}

int32_t MovieImageBuilder::Sprite(std::vector<MovieFrame> frames) {
    Character c = Of(F::LumoCharacterType_Sprite);
    c.frames = std::move(frames);
    return Add(std::move(c));
}

int32_t MovieImageBuilder::Sound() { return Add(Of(F::LumoCharacterType_Sound)); }
int32_t MovieImageBuilder::Bitmap() { return Add(Of(F::LumoCharacterType_Bitmap)); }

int32_t MovieImageBuilder::Morph(int32_t start, int32_t end) {
    Character c = Of(F::LumoCharacterType_MorphShape);
    c.indexes = {start, end};
    return Add(std::move(c));
}

int32_t MovieImageBuilder::StaticText(std::vector<std::vector<uint8_t>> records) {
    Character c = Of(F::LumoCharacterType_StaticText);
    c.records = std::move(records);
    return Add(std::move(c));
}

int32_t MovieImageBuilder::Plain(uint32_t type) { return Add(Of(type)); }
// Type 0 takes up an index without a record: Finish leaves its table entry at 0.
int32_t MovieImageBuilder::Empty() { return Add(Of(0)); }

// The import gets an empty slot, so timelines can use its index like any other although the image
// holds no character for it.
int32_t MovieImageBuilder::Import(const std::string& file, const std::string& name) {
    const int32_t index = Empty();
    m_imports.push_back({file, name, index});
    return index;
}

MovieImageBuilder& MovieImageBuilder::Export(const std::string& name, int32_t index) {
    m_exports.push_back({name, index});
    return *this;
}

// Grows the block when the word would reach past its end, and stores it in the byte order of the
// host. The sum is made in size_t so that a large offset does not wrap where size_t is wider than
// 32 bits.
void MovieImageBuilder::Patch(std::vector<uint8_t>& block, uint32_t at, uint32_t value) {
    if (block.size() < size_t{at} + 4) block.resize(size_t{at} + 4);
    std::memcpy(block.data() + at, &value, 4);
}

// A word not wholly inside the block reads as 0, and the block is not grown.
uint32_t MovieImageBuilder::Word(const std::vector<uint8_t>& block, uint32_t at) {
    uint32_t value = 0;
    if (size_t{at} + 4 <= block.size()) std::memcpy(&value, block.data() + at, 4);
    return value;
}

uint32_t MovieImageBuilder::Raw(std::vector<uint8_t>& block, const std::vector<uint8_t>& bytes) {
    while (block.size() % 4) block.push_back(0);
    const uint32_t at = static_cast<uint32_t>(block.size());
    block.insert(block.end(), bytes.begin(), bytes.end());
    return at;
}

// Pads to a multiple of four, then reserves zeroed space, so a field nobody writes reads as 0.
// With 21 bytes in the buffer, Alloc(8) returns 24 and leaves 32. Alloc(0) only aligns and returns
// the end.
uint32_t MovieImageBuilder::Alloc(uint32_t size) {
    while (m_out.size() % 4) m_out.push_back(0);
    const uint32_t at = static_cast<uint32_t>(m_out.size());
    m_out.resize(m_out.size() + size, 0);
    return at;
}

// Texts are appended unaligned with a closing zero byte; the next Alloc restores the alignment.
// Equal texts are stored again each time.
uint32_t MovieImageBuilder::Text(const std::string& text) {
    const uint32_t at = static_cast<uint32_t>(m_out.size());
    m_out.insert(m_out.end(), text.begin(), text.end());
    m_out.push_back(0);
    return at;
}

// The writer runs during Finish, and again on each further Finish, so whatever it captures must
// still be alive then. An empty writer gives a stream with just the end action.
uint32_t MovieImageBuilder::Stream(const StreamWriter& writer) {
    ActionAssembler a(m_pool);
    if (writer) writer(a);
    a.End();
    // The start must be aligned and known before a.Finish, which is given it as the stream's place
    // in the image. Nothing may be appended between this line and the insert.
    const uint32_t at = Alloc(0);
    const std::vector<uint8_t> bytes = a.Finish(at);
    m_out.insert(m_out.end(), bytes.begin(), bytes.end());
    return at;
}

uint32_t MovieImageBuilder::WriteControl(const MovieControl& control) {
    const uint32_t size = F::ControlSize(control.type);
    // A type with no listed size still gets one word.
    const uint32_t at = Alloc(size ? size : 4);
    // Collects offsets in writing order: the main timeline first, then the sprites by index.
    m_controlAt.push_back(at);
    Put(at + F::Control::eType, control.type);
    switch (control.type) {
        case F::LumoControlType_Action: Put(at + F::Control::aActionStream, Stream(control.actions)); break;
        case F::LumoControlType_FrameLabel: Put(at + F::Control::szLabel, Text(control.text)); break;
        case F::LumoControlType_PlaceObject2: {
            namespace P = F::PlaceObject2;
            Put(at + P::nFlags, control.flags);
            Put(at + P::nDepth, static_cast<uint32_t>(control.depth));
            Put(at + P::nCharacter, static_cast<uint32_t>(control.character));
            // Put takes whole words, so each float is copied bit for bit instead of being
            // converted to an integer.
            for (uint32_t i = 0; i < 6; ++i) {
                uint32_t bits;
                std::memcpy(&bits, &control.matrix[i], 4);
                Put(at + P::mMatrix + 4 * i, bits);
            }
            Put(at + P::nClipDepth, static_cast<uint32_t>(control.clipDepth));
            Put(at + P::mColour, control.colour[0]);
            Put(at + P::mColour + 4, control.colour[1]);
            // Without a name the offset stays 0, in step with the missing kHasName flag.
            if (!control.text.empty()) Put(at + P::szName, Text(control.text));
            if (!control.events.empty()) {
                namespace C = F::ClipActions;
                const uint32_t list = Alloc(C::kSize);
                Put(at + P::pActions, list);
                const uint32_t count = static_cast<uint32_t>(control.events.size());
                // The whole event array is reserved before any stream is written. Streams are
                // appended to the same buffer, and one written in between would break up the
                // array.
                const uint32_t events = Alloc(count * C::kEventSize);
                Put(list + C::nCount, count);
                Put(list + C::aEventActions, events);
                for (uint32_t i = 0; i < count; ++i) {
                    const MovieClipEvent& e = control.events[i];
                    Put(events + i * C::kEventSize + C::kEventFlags, e.flags);
                    Put(events + i * C::kEventSize + C::kEventKey, e.key);
                    Put(events + i * C::kEventSize + C::kEventStream, Stream(e.actions));
                }
            }
            break;
        }
        case F::LumoControlType_InitAction:
            Put(at + F::Control::nInitSprite, control.word);
            Put(at + F::Control::aInitActionStream, Stream(control.actions));
            break;
        case F::LumoControlType_SoundStream: break;
        default: Put(at + F::Control::nWord, control.word); break;
    }
    return at;
}

// Serves the main animation and sprites alike, since both records use the same timeline offsets.
// With no frames, only the zero count is written.
void MovieImageBuilder::WriteTimeline(uint32_t record, const std::vector<MovieFrame>& frames) {
    const uint32_t count = static_cast<uint32_t>(frames.size());
    Put(record + F::Timeline::nFrames, count);
    if (count == 0) return;
    const uint32_t array = Alloc(count * F::Frame::kSize);
    Put(record + F::Timeline::aFrames, array);
    for (uint32_t f = 0; f < count; ++f) {
        const uint32_t controls = static_cast<uint32_t>(frames[f].size());
        Put(array + f * F::Frame::kSize + F::Frame::nControls, controls);
        if (controls == 0) continue;
        // One word per control, reserved before the controls themselves: three controls take 12
        // bytes here, and their records follow behind.
        const uint32_t table = Alloc(controls * 4);
        Put(array + f * F::Frame::kSize + F::Frame::apControls, table);
        for (uint32_t c = 0; c < controls; ++c) Put(table + 4 * c, WriteControl(frames[f][c]));
    }
}

// Fills in a record that Finish has already reserved and given its type. Types without a case keep
// just those common fields.
void MovieImageBuilder::WriteCharacter(uint32_t record, const Character& c) {
    // The index comes from the address, so c must be the element inside m_characters; a copy would
    // give a meaningless number.
    const uint32_t index = static_cast<uint32_t>(&c - m_characters.data());
    switch (c.type) {
        case F::LumoCharacterType_Shape: Put(record + F::Shape::zID, index); break;
        case F::LumoCharacterType_Sound: Put(record + F::Sound::zID, index); break;
        case F::LumoCharacterType_Bitmap: Put(record + F::Bitmap::zID, index); break;
        case F::LumoCharacterType_EditText:
            // Written even when empty, so the field points at a zero byte and is not 0, unlike the
            // name of a placed object.
            Put(record + F::EditText::szInitialText, Text(c.text1));
            Put(record + F::EditText::szVariable, Text(c.text2));
            for (uint32_t i = 0; i < 4; ++i)
                Put(record + F::EditText::rRect + 4 * i, std::bit_cast<uint32_t>(c.layout.rect[i]));
            Put(record + F::EditText::nFontIndex, static_cast<uint32_t>(c.layout.font));
            Put(record + F::EditText::nAlignment, static_cast<uint32_t>(c.layout.alignment));
            Put(record + F::EditText::nColour, c.layout.colour);
            Put(record + F::EditText::fFontHeight, std::bit_cast<uint32_t>(c.layout.fontHeight));
            Put(record + F::EditText::nMultiline, static_cast<uint32_t>(c.layout.multiline));
            Put(record + F::EditText::bWordWrap, static_cast<uint32_t>(c.layout.wordWrap));
            break;
        case F::LumoCharacterType_Font: {
            Put(record + F::Font::szName, Text(c.text1));
            Put(record + F::Font::nGlyphs, static_cast<uint32_t>(c.indexes.size()));
            if (c.indexes.empty()) break;
            const uint32_t glyphs = Alloc(static_cast<uint32_t>(c.indexes.size()) * 4);
            Put(record + F::Font::apGlyphs, glyphs);
            for (size_t i = 0; i < c.indexes.size(); ++i)
                Put(glyphs + 4 * static_cast<uint32_t>(i), static_cast<uint32_t>(c.indexes[i]));
            break;
        }
        case F::LumoCharacterType_Button: {
            namespace B = F::Button;
            // Both hit test tables are reserved but left filled with zeros.
            const uint32_t vertices = Alloc(16), indexes = Alloc(8);
            Put(record + B::mHitTestVertexTable, vertices);
            Put(record + B::mHitTestIndexTable, indexes);
            const uint32_t count = static_cast<uint32_t>(c.indexes.size());
            Put(record + B::nButtonRecords, count);
            if (count) {
                const uint32_t records = Alloc(count * B::kRecordSize);
                Put(record + B::aButtonRecords, records);
                // Every record shows in every state, untransformed.
                const float identity[14] = {1, 0, 0, 1, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0};
                for (uint32_t i = 0; i < count; ++i) {
                    const uint32_t at = records + i * B::kRecordSize;
                    Put(at + B::kRecordStates, B::kStateUp | B::kStateOver | B::kStateDown | B::kStateHitTest);
                    Put(at + B::kRecordCharacter, static_cast<uint32_t>(c.indexes[i]));
                    // Fourteen words are written from kRecordMatrix on: six for the matrix, then
                    // four ones and four zeros. The fields behind the matrix must therefore follow
                    // it without a gap.
                    for (uint32_t w = 0; w < 14; ++w) {
                        uint32_t bits;
                        std::memcpy(&bits, &identity[w], 4);
                        Put(at + B::kRecordMatrix + 4 * w, bits);
                    }
                }
            }
            const uint32_t conditions = static_cast<uint32_t>(c.conditions.size());
            Put(record + B::nActionConditions, conditions);
            if (conditions) {
                // As with clip events, the array is reserved whole, because each Stream call
                // appends to the buffer.
                const uint32_t array = Alloc(conditions * B::kConditionSize);
                Put(record + B::aActionConditions, array);
                for (uint32_t i = 0; i < conditions; ++i) {
                    Put(array + i * B::kConditionSize + B::kConditionWord, c.conditions[i].condition);
                    Put(array + i * B::kConditionSize + B::kConditionStream, Stream(c.conditions[i].actions));
                }
            }
            if (!c.sounds.empty()) {
                const uint32_t sounds = Alloc(B::kSoundRecordSize);
                Put(record + B::pButtonSound, sounds);
                // Sounds beyond kSounds are dropped, and places without a sound stay 0. With no
                // sounds at all, the record is left out and its offset is 0.
                for (uint32_t i = 0; i < B::kSounds && i < c.sounds.size(); ++i)
                    Put(sounds + 4 * i, static_cast<uint32_t>(c.sounds[i]));
            }
            break;
        }
        case F::LumoCharacterType_Sprite: WriteTimeline(record, c.frames); break;
        case F::LumoCharacterType_MorphShape:
            // Reads two entries unchecked; Morph stores exactly two.
            Put(record + F::MorphShape::nStartShape, static_cast<uint32_t>(c.indexes[0]));
            Put(record + F::MorphShape::nEndShape, static_cast<uint32_t>(c.indexes[1]));
            break;
        case F::LumoCharacterType_StaticText: {
            namespace S = F::StaticText;
            const uint32_t count = static_cast<uint32_t>(c.records.size());
            Put(record + S::nRecords, count);
            if (!count) break;
            const uint32_t records = Alloc(count * S::kRecordSize);
            Put(record + S::aRecords, records);
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t glyphs = Alloc(static_cast<uint32_t>(c.records[i].size()));
                // m_out.data() is taken after Alloc, which may have moved the buffer. The bytes
                // are copied as given.
                std::memcpy(m_out.data() + glyphs, c.records[i].data(), c.records[i].size());
                Put(records + i * S::kRecordSize + S::kRecordGlyphs, glyphs);
            }
            break;
        }
        default: break;
    }
}

// Starts from scratch on every call and leaves the descriptions in place, so a builder can be
// finished, extended and finished again.
MovieImage MovieImageBuilder::Finish() {
    // The header fills the first 16 bytes, so no record or text can sit at offset 0, and 0 is free
    // to mean absent.
    m_out.assign(16, 0);
    std::memcpy(m_out.data(), "LUMOMOVI", 8);
    // The default version leaves no mark. Any other is written as ':' and one digit, version 7 as
    // '7', so it has to lie between 0 and 9.
    if (m_version != F::kDefaultVersion) {
        m_out[F::kVersionMark] = ':';
        m_out[F::kVersionDigit] = static_cast<uint8_t>('0' + m_version);
    }
    m_pool = ConstantFileBuilder{};
    m_controlAt.clear();
    const uint32_t count = static_cast<uint32_t>(m_characters.size());
    m_charAt.assign(count, 0);
    // Every record gets its place before any contents are written, which keeps the records
    // together ahead of the data they point to.
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t type = m_characters[i].type;
        if (type == 0) continue;
        const uint32_t size = F::CharacterSize(type);
        m_charAt[i] = Alloc(size ? size : F::Plain::kSize);
    }
    m_mainAt = m_charAt[0];
    namespace A = F::Animation;
    // Empty slots have an entry too, so a character index can be used directly as a table
    // position.
    const uint32_t table = Alloc(count * 4);
    Put(m_mainAt + A::nCharacters, count);
    Put(m_mainAt + A::apCharacters, table);
    Put(m_mainAt + A::nWidth, m_width);
    Put(m_mainAt + A::nHeight, m_height);
    Put(m_mainAt + A::nMsPerFrame, m_msPerFrame);
    for (uint32_t i = 0; i < count; ++i) {
        if (!m_charAt[i]) continue;
        Put(table + 4 * i, m_charAt[i]);
        Put(m_charAt[i] + F::Character::eType, m_characters[i].type);
        Put(m_charAt[i] + F::Character::pParentAnim, F::kParentMarker);
    }
    // The array is reserved in full before the names, which are appended behind it. Without
    // exports, both count and offset are 0.
    m_exportsAt = m_exports.empty() ? 0 : Alloc(static_cast<uint32_t>(m_exports.size()) * F::Export::kSize);
    Put(m_mainAt + A::nExports, static_cast<uint32_t>(m_exports.size()));
    Put(m_mainAt + A::aExports, m_exportsAt);
    for (size_t i = 0; i < m_exports.size(); ++i) {
        const uint32_t at = m_exportsAt + static_cast<uint32_t>(i) * F::Export::kSize;
        Put(at + F::Export::nID, static_cast<uint32_t>(m_exports[i].index));
        Put(at + F::Export::szName, Text(m_exports[i].name));
    }
    m_importsAt = m_imports.empty() ? 0 : Alloc(static_cast<uint32_t>(m_imports.size()) * F::Import::kSize);
    Put(m_mainAt + A::nImports, static_cast<uint32_t>(m_imports.size()));
    Put(m_mainAt + A::aImports, m_importsAt);
    for (size_t i = 0; i < m_imports.size(); ++i) {
        const uint32_t at = m_importsAt + static_cast<uint32_t>(i) * F::Import::kSize;
        Put(at + F::Import::nID, static_cast<uint32_t>(m_imports[i].index));
        Put(at + F::Import::szFile, Text(m_imports[i].file));
        Put(at + F::Import::szName, Text(m_imports[i].name));
    }
    // Characters by index, so streams are written in binding order.
    WriteTimeline(m_mainAt, m_characters[0].frames);
    // Starts at 1 because the main animation was written just above, and WriteCharacter has no
    // case for its type.
    for (uint32_t i = 1; i < count; ++i)
        if (m_charAt[i]) WriteCharacter(m_charAt[i], m_characters[i]);
    // Pads the end of the image to a multiple of four.
    Alloc(0);

    MovieImage result;
    result.image = m_out;
    // Taken last, once all streams have added their constants to the pool.
    result.constants = m_pool.Bytes();
    // The constant file stores the offset of the main record, so it belongs to the image of the
    // same Finish call and cannot be paired with another layout.
    Patch(result.constants, F::ConstantFile::pMainCharacter, m_mainAt);
    return result;
}

}  // namespace lumoasm
