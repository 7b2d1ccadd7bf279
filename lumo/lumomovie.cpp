// Movie images: the whole-image check, the binding of streams, labels and
// host handles, linking across files, and the reversal.
#include "lumo/lumomovie.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <new>

#include "lumo/lumointerpreter.h"
#include "lumo/lumoloader.h"
#include "lumo/lumomemstats.h"
#include "lumo/lumonativehash.h"
#include "lumo/lumoplayer.h"
#include "lumo/lumostacks.h"
#include "lumo/lumovaluepools.h"
#include "lumo/string/zustring.h"

namespace F = LumoMovieFormat;

namespace {

// Turns a movie image into a LumoMovie and back. Relocate first runs MovieCheck over the image,
// which also lists the streams and labels to bind; then it binds the streams, builds the
// definitions, sets the labels and asks the host for handles. LinkCharacters is a separate step
// that fills the imported table slots and the links between characters. Unrelocate returns the
// handles and unbinds the streams in the order they were bound. The accessors read fields straight
// from the image without range tests, so they rely on the check having passed and on the image
// staying in memory.
uint32_t Load32(const uint8_t* p) { return LumoStream::ReadU32(p); }

// What the check of an image found to bind, in binding order.
struct MoviePlan {
    // One frame label to set once the definitions exist: the index of the timeline's character (0
    // for the main one), the offset of the text and the frame number from 0.
    struct Label {
        int32_t character;
        uint32_t text;
        int32_t frame;
    };
    // The order matters, because one constant counter runs through the streams both when binding
    // and when unbinding.
    LumoVector<uint32_t> streams;
    LumoVector<Label> labels;
};

// Walks both blocks in binding order and checks every field that loading,
// linking or unloading reads. Touches nothing outside itself.
class MovieCheck {
public:
    // The budget is the number of 4-byte words plus 64, so an image of 4000 bytes allows 1064
    // element visits. The last zero byte is found once here, so that Text need not scan for each
    // string.
    MovieCheck(const uint8_t* image, uint32_t size) : m_image(image), m_size(size), m_budget(size / 4 + 64) {
        for (uint32_t i = size; i-- > 0;)
            if (image[i] == 0) {
                m_lastZero = static_cast<int64_t>(i);
                break;
            }
    }

    bool Run(uint32_t main, MoviePlan* plan);
    const std::string& Error() const { return m_error; }

private:
    bool Fail(const std::string& field, const char* what) {
        // Keeps the first failure, so the report names the field where the check stopped. The
        // false result lets a caller return it directly.
        if (m_error.empty()) m_error = field + ": " + what;
        return false;
    }
    // Has no range test of its own: a Record or Array call must have covered the address before.
    uint32_t W(uint32_t at) const { return Load32(m_image + at); }

    // A reference to `size` bytes: not 0, below 0xFFFFF, aligned, inside.
    bool Record(uint32_t ref, uint64_t size, const std::string& field) {
        if (ref == 0) return Fail(field, "is empty");
        if (ref >= F::kMaxOffset) return Fail(field, "is not below 0xfffff");
        if (ref % 4 != 0) return Fail(field, "is not 4-byte aligned");
        // Added in 64 bits, since a large size could wrap in 32: 0x40000000 elements of 4 bytes
        // would come to 0.
        if (uint64_t{ref} + size > m_size) return Fail(field, "runs past the end of the image");
        return true;
    }
    // An array whose elements the check will visit: each visit spends one
    // unit of a budget the image's size sets, so records referred to many
    // times cannot make the check cost more than the image's size.
    bool Array(uint32_t ref, uint32_t count, uint32_t elementSize, const std::string& field) {
        // An empty array may hold any reference, since nothing reads through it.
        if (count == 0) return true;
        if (count > m_budget) return Fail(field, "is referred to more often than the image's size allows");
        // Paid for each reference, not once per array: a list of 10 controls shared by 3 frames
        // costs 30.
        m_budget -= count;
        return Record(ref, uint64_t{count} * elementSize, field);
    }
    // 0, or a text that ends inside the image.
    bool Text(uint32_t ref, const std::string& field) {
        if (ref == 0) return true;
        if (ref >= F::kMaxOffset) return Fail(field, "is not below 0xfffff");
        // A zero byte at or after the start is enough to end the text. With the last zero at
        // 0x500, a text at 0x4F0 passes and one at 0x501 is refused.
        if (static_cast<int64_t>(ref) > m_lastZero) return Fail(field, "is a text that runs past the end of the image");
        return true;
    }
    bool Index(uint32_t index, const std::string& field) {
        // Needs m_characters, which Run sets before the first call. Index 0, the main character,
        // passes, and so does an entry that is still empty because an import will fill it.
        if (index >= m_characters) return Fail(field, "is not a character index of the movie");
        return true;
    }
    // 0 (none), or a stream no other field names (each binding numbers its constants).
    bool Stream(uint32_t ref, const std::string& field) {
        if (ref == 0) return true;
        if (ref >= F::kMaxOffset || ref >= m_size) return Fail(field, "is not an action stream inside the image");
        // The insert fails on an offset seen before, so two fields that both name 0x200 end the
        // check at the second.
        if (!m_streams.insert(ref).second) return Fail(field, "names an action stream bound already");
        m_plan->streams.push_back(ref);
        return true;
    }

    bool Timeline(int32_t character, uint32_t record, const std::string& where);
    bool Control(int32_t character, int32_t frame, uint32_t control, const std::string& where);
    bool Character(uint32_t index, uint32_t record);

    const uint8_t* m_image;
    uint32_t m_size;
    uint32_t m_budget;
    // Stays -1 when the image has no zero byte, and then Text refuses every reference but 0.
    int64_t m_lastZero = -1;
    uint32_t m_characters = 0;
    std::set<uint32_t> m_streams;
    MoviePlan* m_plan = nullptr;
    std::string m_error;
};

std::string Field(const std::string& where, const char* name) { return where + "." + name; }

// Checks one control in two steps: four bytes to read the type, then the full size that type asks
// for. Streams met here go into the plan, and so do labels, with the timeline's character and
// frame.
bool MovieCheck::Control(int32_t character, int32_t frame, uint32_t control, const std::string& where) {
    if (!Record(control, 4, where)) return false;
    const uint32_t type = W(control + F::Control::eType);
    const uint32_t size = F::ControlSize(type);
    if (size == 0) return Fail(Field(where, "eType"), "is not a control type 1 to 8");
    if (!Record(control, size, where)) return false;
    switch (type) {
        case F::LumoControlType_Action:
            return Stream(W(control + F::Control::aActionStream), Field(where, "aActionStream"));
        case F::LumoControlType_FrameLabel: {
            const uint32_t text = W(control + F::Control::szLabel);
            if (!Text(text, Field(where, "szLabel"))) return false;
            // A label control with reference 0 is accepted but sets no label.
            if (text) m_plan->labels.push_back({character, text, frame});
            return true;
        }
        case F::LumoControlType_PlaceObject2: {
            namespace P = F::PlaceObject2;
            const uint32_t flags = W(control + P::nFlags);
            // The character index counts only with its flag set, so without the flag any number in
            // that word is accepted.
            if ((flags & P::kHasCharacter) && !Index(W(control + P::nCharacter), Field(where, "nCharacter")))
                return false;
            if (!Text(W(control + P::szName), Field(where, "szName"))) return false;
            const uint32_t list = W(control + P::pActions);
            if (list == 0) return true;
            namespace C = F::ClipActions;
            if (!Record(list, C::kSize, Field(where, "pActions"))) return false;
            const uint32_t count = W(list + C::nCount), events = W(list + C::aEventActions);
            if (!Array(events, count, C::kEventSize, Field(where, "pActions->aEventActions"))) return false;
            for (uint32_t i = 0; i < count; ++i)
                if (!Stream(W(events + i * C::kEventSize + C::kEventStream), Field(where, "event stream")))
                    return false;
            return true;
        }
        case F::LumoControlType_StartSound:
            return Index(W(control + F::Control::nWord), Field(where, "sound"));
        case F::LumoControlType_InitAction:
            if (!Index(W(control + F::Control::nInitSprite), Field(where, "initAction sprite"))) return false;
            return Stream(W(control + F::Control::aInitActionStream), Field(where, "initAction.aActionStream"));
        default: return true;
    }
}

// Serves the main character and sprites alike; both callers have already checked the record's
// extent. The walk goes frame by frame and control by control, which sets the binding order of the
// streams.
bool MovieCheck::Timeline(int32_t character, uint32_t record, const std::string& where) {
    // The slot must be empty in the image; the label table lives in LumoCharDef::phLabels instead.
    if (W(record + F::Timeline::phLabels) != 0) return Fail(Field(where, "phLabels"), "is not 0 (!phLabels)");
    const uint32_t frames = W(record + F::Timeline::nFrames), array = W(record + F::Timeline::aFrames);
    if (!Array(array, frames, F::Frame::kSize, Field(where, "aFrames"))) return false;
    for (uint32_t f = 0; f < frames; ++f) {
        const uint32_t at = array + f * F::Frame::kSize;
        const uint32_t count = W(at + F::Frame::nControls), controls = W(at + F::Frame::apControls);
        const std::string frame = where + " frame " + std::to_string(f);
        if (!Array(controls, count, 4, frame + " apControls")) return false;
        for (uint32_t c = 0; c < count; ++c)
            if (!Control(character, static_cast<int32_t>(f), W(controls + 4 * c),
                         frame + " control " + std::to_string(c)))
                return false;
    }
    return true;
}

bool MovieCheck::Character(uint32_t index, uint32_t record) {
    const std::string where = "character " + std::to_string(index);
    // Enough to read the type, on which the full size depends.
    if (!Record(record, 8, Field(where, "apCharacters"))) return false;
    const uint32_t type = W(record + F::Character::eType);
    if (type == F::LumoCharacterType_NotAllowed) return Fail(Field(where, "eType"), "is type 11 (NOT_REACHED)");
    const uint32_t size = F::CharacterSize(type);
    if (size == 0) return Fail(Field(where, "eType"), "is not a character type 1 to 12");
    if (!Record(record, size, where)) return false;
    if (W(record + F::Character::pParentAnim) != F::kParentMarker)
        return Fail(Field(where, "pParentAnim"), "does not hold 0x09876543");
    // Both sides must agree: an Animation record anywhere but at index 0 fails, and so would
    // another type at index 0. Run passes indexes from 1 up, so here it keeps a table entry from
    // naming the main record again.
    if ((type == F::LumoCharacterType_Animation) != (index == 0))
        return Fail(Field(where, "eType"), "main character not at index 0 (i == 0)");
    auto ownIndex = [&](uint32_t field) {
        return W(record + field) == index || Fail(Field(where, "zID"), "is not the character's own index");
    };
    switch (type) {
        case F::LumoCharacterType_Shape: return ownIndex(F::Shape::zID);
        case F::LumoCharacterType_Sound: return ownIndex(F::Sound::zID);
        case F::LumoCharacterType_Bitmap: return ownIndex(F::Bitmap::zID);
        case F::LumoCharacterType_EditText:
            return Text(W(record + F::EditText::szInitialText), Field(where, "szInitialText")) &&
                   Text(W(record + F::EditText::szVariable), Field(where, "szVariable"));
        case F::LumoCharacterType_Font: {
            const uint32_t count = W(record + F::Font::nGlyphs), glyphs = W(record + F::Font::apGlyphs);
            if (!Text(W(record + F::Font::szName), Field(where, "szName"))) return false;
            if (!Array(glyphs, count, 4, Field(where, "apGlyphs"))) return false;
            for (uint32_t i = 0; i < count; ++i)
                if (!Index(W(glyphs + 4 * i), Field(where, "glyph"))) return false;
            return true;
        }
        case F::LumoCharacterType_Button: {
            namespace B = F::Button;
            const uint32_t vertices = W(record + B::mHitTestVertexTable), indexes = W(record + B::mHitTestIndexTable);
            if (vertices && !Record(vertices, 0, Field(where, "mHitTestVertexTable"))) return false;
            if (indexes && !Record(indexes, 0, Field(where, "mHitTestIndexTable"))) return false;
            const uint32_t count = W(record + B::nButtonRecords), records = W(record + B::aButtonRecords);
            if (!Array(records, count, B::kRecordSize, Field(where, "aButtonRecords"))) return false;
            for (uint32_t i = 0; i < count; ++i)
                if (!Index(W(records + i * B::kRecordSize + B::kRecordCharacter), Field(where, "button record")))
                    return false;
            const uint32_t conditions = W(record + B::nActionConditions), array = W(record + B::aActionConditions);
            if (!Array(array, conditions, B::kConditionSize, Field(where, "aActionConditions"))) return false;
            for (uint32_t i = 0; i < conditions; ++i)
                if (!Stream(W(array + i * B::kConditionSize + B::kConditionStream),
                            Field(where, "actions.aActionStream")))
                    return false;
            const uint32_t sounds = W(record + B::pButtonSound);
            if (sounds == 0) return true;
            if (!Record(sounds, B::kSoundRecordSize, Field(where, "pButtonSound"))) return false;
            // Index 0 stands for no sound in a slot, here and in LinkCharacters, so it is skipped.
            for (uint32_t i = 0; i < B::kSounds; ++i)
                if (W(sounds + 4 * i) != 0 && !Index(W(sounds + 4 * i), Field(where, "button sound"))) return false;
            return true;
        }
        case F::LumoCharacterType_Sprite: return Timeline(static_cast<int32_t>(index), record, where);
        case F::LumoCharacterType_MorphShape:
            return Index(W(record + F::MorphShape::nStartShape), Field(where, "start shape")) &&
                   Index(W(record + F::MorphShape::nEndShape), Field(where, "end shape"));
        case F::LumoCharacterType_StaticText: {
            namespace S = F::StaticText;
            const uint32_t count = W(record + S::nRecords), records = W(record + S::aRecords);
            if (!Array(records, count, S::kRecordSize, Field(where, "aRecords"))) return false;
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t glyphs = W(records + i * S::kRecordSize + S::kRecordGlyphs);
                const uint32_t glyphCount = W(records + i * S::kRecordSize + S::kRecordGlyphCount);
                if (glyphs && !Record(glyphs, 0, Field(where, "aGlyphs"))) return false;
                // The glyphs are measured but not visited, so they cost no budget. A count of 5
                // needs 5 * kGlyphSize bytes from the reference, and a reference of 0 with a count
                // above 0 fails.
                if (glyphCount && !Record(glyphs, uint64_t{glyphCount} * S::kGlyphSize, Field(where, "aGlyphs")))
                    return false;
            }
            return true;
        }
        default: return true;
    }
}

// The header fields come first because the rest leans on them: m_characters bounds the Index
// calls, and the table must be readable before imports and characters look into it. The check
// stops at the first failure; the plan is then incomplete and Relocate drops it.
bool MovieCheck::Run(uint32_t main, MoviePlan* plan) {
    m_plan = plan;
    namespace A = F::Animation;
    if (main >= F::kMaxOffset) return Fail("pMainCharacter", "is not below 0xfffff");
    if (!Record(main, A::kSize, "pMainCharacter")) return false;
    if (W(main + F::Character::eType) != F::LumoCharacterType_Animation)
        return Fail("main character eType", "is not 9");
    if (W(main + A::nMsPerFrame) == 0) return Fail("nMsPerFrame", "is 0");
    if (W(main + A::nCurrentConstantIndex) != 0) return Fail("nCurrentConstantIndex", "is not 0");
    m_characters = W(main + A::nCharacters);
    const uint32_t table = W(main + A::apCharacters);
    if (m_characters == 0) return Fail("nCharacters", "is 0");
    if (!Array(table, m_characters, 4, "apCharacters")) return false;
    // Relocate puts the labels of the main timeline on definition 0, so entry 0 has to be the main
    // record.
    if (W(table) != main) return Fail("apCharacters[0]", "is not the main character (i == 0)");

    const uint32_t exports = W(main + A::nExports), aExports = W(main + A::aExports);
    if (!Array(aExports, exports, F::Export::kSize, "aExports")) return false;
    for (uint32_t i = 0; i < exports; ++i) {
        const uint32_t at = aExports + i * F::Export::kSize;
        if (W(at + F::Export::szName) == 0) return Fail("aExports[" + std::to_string(i) + "].szName", "is empty");
        if (!Text(W(at + F::Export::szName), "aExports[" + std::to_string(i) + "].szName")) return false;
        if (!Index(W(at + F::Export::nID), "aExports[" + std::to_string(i) + "].nID")) return false;
    }
    const uint32_t imports = W(main + A::nImports), aImports = W(main + A::aImports);
    if (!Array(aImports, imports, F::Import::kSize, "aImports")) return false;
    std::set<uint32_t> importIds;
    for (uint32_t i = 0; i < imports; ++i) {
        const uint32_t at = aImports + i * F::Import::kSize;
        const std::string where = "aImports[" + std::to_string(i) + "]";
        for (uint32_t field : {F::Import::szFile, F::Import::szName}) {
            if (W(at + field) == 0) return Fail(where + (field ? ".szName" : ".szFile"), "is empty");
            if (!Text(W(at + field), where + (field ? ".szName" : ".szFile"))) return false;
        }
        const uint32_t id = W(at + F::Import::nID);
        if (!Index(id, where + ".nID")) return false;
        // An import needs a slot of its own that the image left empty: 0 is taken by the main
        // character, and a second import of the same slot would fill it twice in LinkCharacters.
        if (id == 0 || W(table + 4 * id) != 0 || !importIds.insert(id).second)
            return Fail(where + ".nID", "names a filled entry (apCharacters[aImports[i].nID] == NULL)");
        if (W(at + F::Import::pFile) != 0) return Fail(where + ".pFile", "is not empty");
    }

    // The main timeline goes first, then the characters by rising index; the plan, and so the
    // constant numbering, follows this order.
    if (!Timeline(0, main, "main character")) return false;
    for (uint32_t i = 1; i < m_characters; ++i) {
        const uint32_t record = W(table + 4 * i);
        if (record != 0 && !Character(i, record)) return false;
    }
    return true;
}

// Unbinds the streams bound so far, in binding order.
template <typename Streams>
void UnbindStreams(const uint8_t* image, const Streams& streams, size_t count) {
    // Starts at 0 and runs on through the streams like the counter in Relocate, so the caller has
    // to pass the same list from its beginning.
    uint32_t counter = 0;
    for (size_t i = 0; i < count; ++i) gLumoActionInterpreter.UnfixupStream(image + streams[i], image, &counter);
}

// The loop does not stop at a match, so a character exported as "a" and then as "b" yields "b";
// one with no export yields null.
const char* LastExportName(const LumoMovie& movie, int32_t index) {
    namespace A = F::Animation;
    const uint32_t count = movie.Word(movie.nMain + A::nExports), array = movie.Word(movie.nMain + A::aExports);
    const char* name = nullptr;
    for (uint32_t i = 0; i < count; ++i)
        if (movie.Word(array + i * F::Export::kSize + F::Export::nID) == static_cast<uint32_t>(index))
            name = movie.Text(movie.Word(array + i * F::Export::kSize + F::Export::szName));
    return name;
}

}  // namespace

uint32_t LumoCharDef::Word(uint32_t field) const { return pMovie->Word(nOffset + field); }

uint32_t LumoMovie::Word(uint32_t offset) const { return Load32(pImage + offset); }
uint32_t LumoMovie::FrameCountOf(uint32_t timeline) const {
    return timeline ? Word(timeline + F::Timeline::nFrames) : 0;
}

// Makes a definition without an image record behind it. It is built by placement new in memory
// from the sized allocator, so it has to end in LumoReleaseRunTimeCharacter, not in delete.
LumoCharDef* LumoNewRunTimeCharacter(uint32_t type, LumoMovie* movie) {
    LUMO_CHECK_MSG(movie, nullptr, "pCharacter");
    void* memory = LumoAllocSized(static_cast<uint32_t>(sizeof(LumoCharDef)));
    LUMO_CHECK_MSG(memory, nullptr, "pCharacter");
    LumoMemStats::CountAlloc(static_cast<uint32_t>(sizeof(LumoCharDef)));
    auto* def = new (memory) LumoCharDef();
    def->eType = type;
    def->pMovie = movie;
    return def;
}

// Null and definitions for which IsRunTime is false are passed over, so callers need not tell them
// apart.
void LumoRetainRunTimeCharacter(const LumoCharDef* def) {
    if (def && def->IsRunTime()) ++const_cast<LumoCharDef*>(def)->nRunTimeRefs;
}

void LumoReleaseRunTimeCharacter(const LumoCharDef* def) {
    if (!def || !def->IsRunTime()) return;
    auto* owned = const_cast<LumoCharDef*>(def);
    // With three references, two releases bring the number to 1 and the third destroys the
    // definition.
    if (owned->nRunTimeRefs > 1) {
        --owned->nRunTimeRefs;
        return;
    }
    owned->~LumoCharDef();
    LumoFreeSized(owned);
    LumoMemStats::CountFree(static_cast<uint32_t>(sizeof(LumoCharDef)));
}
const char* LumoMovie::Text(uint32_t offset) const { return reinterpret_cast<const char*>(pImage + offset); }
uint32_t LumoMovie::GetMsPerFrame() const { return Word(nMain + F::Animation::nMsPerFrame); }
uint32_t LumoMovie::GetWidth() const { return Word(nMain + F::Animation::nWidth); }
uint32_t LumoMovie::GetHeight() const { return Word(nMain + F::Animation::nHeight); }
uint32_t LumoMovie::GetFrameCount() const { return Word(nMain + F::Timeline::nFrames); }

int32_t LumoMovie::GetVersion() const {
    // The size is tested before the image is read. With ':' at the mark, '7' - '0' gives version
    // 7; without the mark the default holds.
    if (nImageSize > F::kVersionDigit && pImage[F::kVersionMark] == ':') return pImage[F::kVersionDigit] - '0';
    return F::kDefaultVersion;
}

int32_t LumoMovie::GetFrameOfLabel(const LumoCharDef* timeline, const char* label) {
    if (!timeline || !timeline->phLabels || !label) return -1;
    const ZuString name(label);
    LumoValue* frame = timeline->phLabels->Lookup(&name);
    return frame ? static_cast<int32_t>(frame->ToFloat()) : -1;
}

// Returns null on refusal, after unbinding the streams it had bound. The order is check, bind,
// build, so the image is accepted before any host handle is requested. The movie keeps the pointer
// to the image, not a copy, so the image has to outlive it.
LumoMovie* LumoAnimation::Relocate(const char* szFileName, const uint8_t* pImage, uint32_t nImageSize,
                                   const uint8_t* pConstFile, uint32_t nConstFileSize, uintptr_t hFile) {
    const char* file = szFileName ? szFileName : "";
    auto refuse = [file](const std::string& why) {
        LumoDebugPrintf(0, "Movie '%s' refused: %s\n", file, why.c_str());
        return nullptr;
    };
    if (!pImage || !pConstFile) return refuse("no image or no constant file");
    if (nConstFileSize < F::ConstantFile::kHeaderSize) return refuse("constant file: header is cut short");
    const uint32_t constants = Load32(pConstFile + F::ConstantFile::aConstants);
    if (constants >= F::kMaxOffset || constants > nConstFileSize)
        return refuse("constant file: aConstants is not inside the constant file");
    const uint32_t main = Load32(pConstFile + F::ConstantFile::pMainCharacter);

    MovieCheck check(pImage, nImageSize);
    MoviePlan plan;
    if (!check.Run(main, &plan)) return refuse(check.Error());

    // Streams never overlap: each is read once, so binding costs the image's size at most.
    uint32_t counter = 0;
    std::map<uint32_t, uint32_t> ranges;  // start -> end of every bound stream
    for (size_t i = 0; i < plan.streams.size(); ++i) {
        const uint32_t start = plan.streams[i];
        char where[80];
        std::snprintf(where, sizeof where, "action stream at 0x%X", start);
        // Finds the neighbours: next is the first bound stream that starts after this one, and the
        // entry before it is the last that starts at or before it. With 0x100 to 0x140 bound, a
        // start of 0x120 is inside and 0x140 is not.
        auto next = ranges.upper_bound(start);
        const bool inside = next != ranges.begin() && std::prev(next)->second > start;
        if (inside) {
            // Passes i, since stream i itself is not bound yet.
            UnbindStreams(pImage, plan.streams, i);
            return refuse(std::string(where) + ": lies inside another stream");
        }
        if (!gLumoActionInterpreter.FixupStream(pImage + start, pImage, nImageSize, pConstFile, nConstFileSize,
                                                &counter)) {
            UnbindStreams(pImage, plan.streams, i);
            return refuse(where);
        }
        const LumoBoundStream* bound = LumoFindBoundStream(pImage + start);
        // The end is known only after binding. A stream with no bound record counts as one byte
        // long.
        const uint32_t end = bound ? static_cast<uint32_t>(bound->pEnd - pImage) : start + 1;
        // A stream bound from 0xC0 to 0x110 would run over one at 0x100. This stream is bound by
        // now, so the undo counts it in with i + 1.
        if (next != ranges.end() && next->first < end) {
            UnbindStreams(pImage, plan.streams, i + 1);
            return refuse(std::string(where) + ": runs over another stream");
        }
        ranges[start] = end;
    }

    auto* movie = new LumoMovie;
    if (!movie) {
        UnbindStreams(pImage, plan.streams, plan.streams.size());
        return refuse("no memory for the movie");
    }
    movie->mName = file;
    movie->pImage = pImage;
    movie->nImageSize = nImageSize;
    movie->nMain = main;
    movie->hFile = hFile;
    movie->aStreams.assign(plan.streams.begin(), plan.streams.end());
    const uint32_t count = movie->Word(main + F::Animation::nCharacters);
    const uint32_t table = movie->Word(main + F::Animation::apCharacters);
    // Sized once before any address is taken: apCharacters, and the tables of importing movies,
    // point into aDefs, so growing it later would leave them dangling.
    movie->aDefs.resize(count);
    movie->apCharacters.assign(count, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t record = movie->Word(table + 4 * i);
        // The table entry stays null, and LinkCharacters fills it if an import names this index.
        if (record == 0) continue;
        LumoCharDef& def = movie->aDefs[i];
        def.eType = movie->Word(record);
        def.nIndex = static_cast<int32_t>(i);
        def.nOffset = record;
        def.pMovie = movie;
        movie->apCharacters[i] = &def;
        // Just the two kinds with a timeline get a label table. The plan's labels come from those
        // same timelines, so the lookup by label.character below finds a table in place.
        if (def.eType == F::LumoCharacterType_Sprite || def.eType == F::LumoCharacterType_Animation)
            def.phLabels = new LumoNativeHash(2);
        if (def.eType == F::LumoCharacterType_EditText) {
            def.nMultiline = static_cast<int32_t>(def.Word(F::EditText::nMultiline));
            def.nWordWrap = static_cast<int32_t>(def.Word(F::EditText::bWordWrap));
        }
    }
    for (const MoviePlan::Label& label : plan.labels) {
        const ZuString name(movie->Text(label.text));
        movie->aDefs[static_cast<size_t>(label.character)].phLabels->Set(&name, LumoNewInteger(label.frame));
    }
    // The host's resources, by character index.
    const int32_t signedCount = static_cast<int32_t>(count);
    for (int32_t i = 0; i < signedCount; ++i) {
        LumoCharDef& def = movie->aDefs[static_cast<size_t>(i)];
        // Each handle is asked for under the character's index in this movie. Without the host's
        // function the handle keeps its initial value.
        if (def.eType == F::LumoCharacterType_Shape && gLumoFuncs.pfnLoadRenderingUnit)
            def.hHandle = gLumoFuncs.pfnLoadRenderingUnit(hFile, i);
        else if (def.eType == F::LumoCharacterType_Sound && gLumoFuncs.pfnLoadSound)
            def.hHandle = gLumoFuncs.pfnLoadSound(hFile, i, LastExportName(*movie, i));
        else if (def.eType == F::LumoCharacterType_Bitmap && gLumoFuncs.pfnLoadTexture)
            def.hHandle = gLumoFuncs.pfnLoadTexture(hFile, i);
    }
    const uint32_t imports = movie->Word(main + F::Animation::nImports);
    const uint32_t aImports = movie->Word(main + F::Animation::aImports);
    // Sized even with no loader, so that entry i goes with import record i in LinkCharacters;
    // without a loader the entries stay empty.
    movie->aImportFiles.resize(imports);
    for (uint32_t i = 0; i < imports; ++i)
        if (gpLumoLoader)
            movie->aImportFiles[i] =
                gpLumoLoader->GetOrCreate(movie->Text(movie->Word(aImports + i * F::Import::kSize + F::Import::szFile)));
    return movie;
}

// The first export with the name wins. The result comes from the table rather than from aDefs, so
// an export that passes on an import gives null until that movie is linked itself.
LumoCharDef* LumoAnimation::FindExport(LumoFile* file, const char* name) {
    if (!file || !name || !file->GetMovie()) return nullptr;
    LumoMovie* movie = file->GetMovie();
    const uint32_t count = movie->Word(movie->nMain + F::Animation::nExports);
    const uint32_t array = movie->Word(movie->nMain + F::Animation::aExports);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = array + i * F::Export::kSize;
        if (std::strcmp(movie->Text(movie->Word(at + F::Export::szName)), name) != 0) continue;
        LumoCharDef* found = movie->apCharacters[movie->Word(at + F::Export::nID)];
        LUMO_ASSERT_MSG(found, "pRet");
        return found;
    }
    return nullptr;
}

// Compares addresses, so an imported definition is found at its slot in this movie's table, which
// may differ from its own nIndex.
int32_t LumoAnimation::IndexOfCharacter(const LumoMovie* movie, const LumoCharDef* def) {
    for (size_t i = 0; movie && i < movie->apCharacters.size(); ++i)
        if (movie->apCharacters[i] == def) return static_cast<int32_t>(i);
    LUMO_REPORT("NOT_REACHED");
    return -1;
}

int32_t LumoAnimation::ImportSlotOf(const LumoMovie* movie, int32_t index) {
    if (!movie) return -1;
    const uint32_t count = movie->Word(movie->nMain + F::Animation::nImports);
    const uint32_t array = movie->Word(movie->nMain + F::Animation::aImports);
    for (uint32_t i = 0; i < count; ++i)
        if (movie->Word(array + i * F::Import::kSize + F::Import::nID) == static_cast<uint32_t>(index))
            return static_cast<int32_t>(i);
    return -1;
}

// Needs the imported files to have their movies already, for FindExport gives null for a file
// without one. Imports are resolved first because the links below copy pointers out of the table.
void LumoAnimation::LinkCharacters(LumoMovie* movie, uintptr_t hFile) {
    if (!movie || movie->bLinked) return;
    // Set before the work, so a second call changes nothing and apLinks does not get its entries
    // twice.
    movie->bLinked = true;
    const uint32_t aImports = movie->Word(movie->nMain + F::Animation::aImports);
    for (size_t i = 0; i < movie->aImportFiles.size(); ++i) {
        const uint32_t at = aImports + static_cast<uint32_t>(i) * F::Import::kSize;
        const uint32_t id = movie->Word(at + F::Import::nID);
        LUMO_ASSERT_MSG(!movie->apCharacters[id], "apCharacters[aImports[i].nID] == NULL");
        const char* name = movie->Text(movie->Word(at + F::Import::szName));
        LumoCharDef* found = LumoAnimation::FindExport(movie->aImportFiles[i].Get(), name);
        if (!found) {
            LumoDebugPrintf(0, "Couldn't find export named '%s' in '%s'\n", name,
                            movie->Text(movie->Word(at + F::Import::szFile)));
            LUMO_REPORT("NOT_REACHED");
            // The slot stays null, and links made to it below are null too; the other imports are
            // still resolved.
            continue;
        }
        movie->apCharacters[id] = found;
    }
    auto link = [movie](uint32_t index) { return movie->apCharacters[index]; };
    for (LumoCharDef& def : movie->aDefs) {
        switch (def.eType) {
            case F::LumoCharacterType_Font: {
                const uint32_t count = def.Word(F::Font::nGlyphs), glyphs = def.Word(F::Font::apGlyphs);
                // Entries are pushed even when null, so apLinks[g] stays the glyph with number g.
                for (uint32_t g = 0; g < count; ++g) def.apLinks.push_back(link(movie->Word(glyphs + 4 * g)));
                break;
            }
            case F::LumoCharacterType_Button: {
                namespace B = F::Button;
                const uint32_t count = def.Word(B::nButtonRecords), records = def.Word(B::aButtonRecords);
                for (uint32_t r = 0; r < count; ++r)
                    def.apLinks.push_back(link(movie->Word(records + r * B::kRecordSize + B::kRecordCharacter)));
                if (const uint32_t sounds = def.Word(B::pButtonSound))
                    for (uint32_t s = 0; s < B::kSounds; ++s)
                        if (const uint32_t index = movie->Word(sounds + 4 * s)) def.apButtonSounds[s] = link(index);
                break;
            }
            case F::LumoCharacterType_MorphShape:
                def.apLinks = {link(def.Word(F::MorphShape::nStartShape)), link(def.Word(F::MorphShape::nEndShape))};
                break;
            default: break;
        }
    }
    // Every bitmap of the table, its own or imported, under this movie's handle.
    for (size_t i = 0; i < movie->apCharacters.size(); ++i) {
        // Goes through the table rather than aDefs so that imported bitmaps come up too; their
        // handle was loaded by the exporting movie and is bound here under this movie's index.
        const LumoCharDef* def = movie->apCharacters[i];
        if (def && def->eType == F::LumoCharacterType_Bitmap && gLumoFuncs.pfnBindTexture)
            gLumoFuncs.pfnBindTexture(hFile, static_cast<int32_t>(i), def->hHandle);
    }
}

// Undoes Relocate and deletes the movie, but leaves the image memory alone. It walks aDefs, not
// the table, so the handles of imported characters stay with the movie that loaded them.
void LumoAnimation::Unrelocate(LumoMovie* movie) {
    if (!movie) return;
    for (LumoCharDef& def : movie->aDefs) {
        if (def.eType == F::LumoCharacterType_Shape && gLumoFuncs.pfnFreeRenderingUnit)
            gLumoFuncs.pfnFreeRenderingUnit(def.hHandle);
        else if (def.eType == F::LumoCharacterType_Sound && gLumoFuncs.pfnFreeSound)
            gLumoFuncs.pfnFreeSound(def.hHandle);
        else if (def.eType == F::LumoCharacterType_Bitmap && gLumoFuncs.pfnFreeTexture)
            gLumoFuncs.pfnFreeTexture(def.hHandle);
        def.hHandle = 0;
        if (def.phLabels) {
            def.phLabels->Clear();
            delete def.phLabels;
            def.phLabels = nullptr;
        }
    }
    // Has to come before the delete, as it needs the movie's image pointer and stream list.
    UnbindStreams(movie->pImage, movie->aStreams, movie->aStreams.size());
    movie->aImportFiles.clear();
    delete movie;
}
