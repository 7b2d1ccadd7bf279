// Text-field properties, the binding of a field to its script variable, and
// the text-format methods of editable texts.
#include <cctype>

#include "lumo/lumoclip.h"
#include "lumo/lumodisplaylist.h"
#include "lumo/lumointerpreter.h"
#include "lumo/lumomovie.h"
#include "lumo/lumonativehash.h"
#include "lumo/lumoobject.h"
#include "lumo/lumoplayer.h"
#include "lumo/lumorecordview.h"
#include "lumo/lumostring.h"
#include "lumo/lumovaluepools.h"

namespace {

// Reads and writes the script properties of text fields, keeps a field's text in step with the
// variable it is bound to, and serves the text-format methods. The getter and the setter turn a
// name into a code through a keyword table and switch on it. Writes change the text instance and
// record in nUpdateFlags what changed; reads that depend on the layout call EnsureLayout first.
// Text flows both ways: SetText pushes it to the variable, RefreshFromVariable pulls it back, and
// BindVariable settles which side wins when a name is attached.
enum TextFieldMember : int32_t {
    kAutoSize = 1, kBackground, kBackgroundColor, kBorder, kBorderColor, kHScroll, kLength, kMaxChars, kMaxScroll,
    kMultiline, kScroll, kText, kTextColor, kTextHeight, kTextWidth, kType, kVariable, kWordWrap, kHeight, kWidth,
    kMouseWheelEnabled,
};
// The bounds fit the shortest names, such as "text", and the longest, "mouseWheelEnabled". Names
// outside them skip the table, so a longer or shorter member needs them changed.
constexpr uint32_t kMinNameLength = 4, kMaxNameLength = 17;

// Update flags: bit 0 the string is current, then what changed.
constexpr uint32_t kCurrent = LumoTextInst::kStringCurrent, kFromVariable = 0x2, kLayout = 0x4,
                   kAutoSizeFromNone = 0x8, kAutoSizeChanged = 0x10, kBackgroundBit = 0x20,
                   kBackgroundColourBit = 0x40, kBorderBit = 0x80, kBorderColourBit = 0x100, kTextChanged = 0x200,
                   kTextColourBit = 0x400, kWordWrapBit = 0x1000, kFieldHeight = 0x2000, kFieldWidth = 0x4000,
                   kFontSize = 0x10000, kAlignment = 0x20000;

// From the getter, null means the name was not answered here. A failed allocation therefore has to
// become undefined, or it would be taken for an unknown property.
LumoValue* OrUndefined(LumoValue* value) { return value ? value : gpUndefinedValue; }

LumoTextInst* TextOf(LumoCIH* field) {
    return field && field->isTextInst() ? static_cast<LumoTextInst*>(LumoGetCharacterInst(field)) : nullptr;
}

// Marks the string stale and adds the new bits to those still pending: flags 0x21 with kLayout
// become 0x24. With 0 it just clears the current bit.
void Changed(LumoTextInst* text, uint32_t bits) { text->nUpdateFlags = (text->nUpdateFlags & ~kCurrent) | bits; }

// Lets the game lay the field out when a change asked for it, so that the
// layout results read are current.
void EnsureLayout(LumoCIH* field, LumoTextInst* text) {
    if (text->nUpdateFlags & kLayout) field->AllocateTextString(field->mpParent);
}

// Where a field's variable lives: the nearest sprite-based instance from
// `start` up, or the topmost.
LumoCIH* VariableOwner(LumoCIH* start) {
    // A null start gives null, which each caller tests. An instance without a parent ends the walk
    // even when it is not sprite-based.
    LumoCIH* at = start;
    while (at && !at->isSpriteInstBase() && at->mpParent) at = at->mpParent;
    return at;
}

// A name starting with "$" is text to show, not the name of a variable.
bool IsBound(const LumoTextInst* text) {
    return !text->variable.IsEmpty() && text->variable.c_str()[0] != '$';
}

// Gives an empty text, not null, when there is no character, when it was made at run time or when
// its record holds no text, so callers can use the result directly.
const char* InitialText(const LumoTextInst* text) {
    const LumoCharDef* def = text->pCharacter;
    if (!def || def->IsRunTime()) return "";
    LumoRecordView record(def);
    const char* initial = record.TextAt(LumoMovieFormat::EditText::szInitialText);
    return initial ? initial : "";
}

LumoValue* ReadVariable(LumoCIH* owner, const ZuString& name) {
    return gLumoActionInterpreter.GetVariable(owner, nullptr, name, 1, false, false);
}

// If the string cannot be allocated the variable keeps its old value.
void WriteVariable(LumoCIH* owner, const ZuString& name, const char* text) {
    if (LumoValue* value = LumoNewString(text))
        gLumoActionInterpreter.SetVariable(owner, nullptr, name, value, true, false, false);
}

const char* AutoSizeName(int32_t mode) {
    switch (mode) {
        case LumoTextInst::kAutoSizeLeft: return "left";
        case LumoTextInst::kAutoSizeRight: return "right";
        case LumoTextInst::kAutoSizeCentre: return "center";
        default: return "none";
    }
}

void SetAutoSize(LumoTextInst* text, LumoValue* value) {
    ZuString mode;
    value->ToText(&mode);
    // Lower case makes "LEFT" and "left" the same word. A word not listed below leaves the mode
    // alone but still asks for a layout.
    mode.MakeLower();
    // Either bit tells the game the mode may have changed; it does not tell them apart.
    text->nUpdateFlags |= text->nAutoSize == LumoTextInst::kAutoSizeNone ? kAutoSizeFromNone : kAutoSizeChanged;
    // The update bit above is chosen from the old mode, so it must come before these assignments.
    // Going from none to "center" sets kAutoSizeFromNone; going on to "right" sets
    // kAutoSizeChanged.
    if (mode == "left" || mode == "true")
        text->nAutoSize = LumoTextInst::kAutoSizeLeft;
    else if (mode == "right")
        text->nAutoSize = LumoTextInst::kAutoSizeRight;
    else if (mode == "center")
        text->nAutoSize = LumoTextInst::kAutoSizeCentre;
    else if (mode == "false" || mode == "none")
        text->nAutoSize = LumoTextInst::kAutoSizeNone;
    Changed(text, kLayout);
}

void SetFlag(LumoTextInst* text, uint32_t flag, LumoValue* value, uint32_t update) {
    // The lowest bit alone decides: 1 and 3 set the flag, 0 and 2 clear it.
    if (value->ToNumber() & 1)
        text->nFlags |= flag;
    else
        text->nFlags &= ~flag;
    Changed(text, update);
}

void SetText(LumoCIH* field, LumoTextInst* text, LumoValue* value) {
    ZuString next;
    value->ToText(&next);
    // Assigning the same text again ends here, without a write to the variable or a new layout.
    if (next == text->text) return;
    // The field and its variable receive the same text, so a later RefreshFromVariable finds them
    // equal and copies nothing.
    text->text = next;
    if (IsBound(text))
        if (LumoCIH* owner = VariableOwner(field->mpParent)) WriteVariable(owner, text->variable, next.c_str());
    text->nUpdateFlags = kTextChanged | kLayout;
}

}  // namespace

// Sets no update flags itself; the setter for the variable name marks the change after calling it.
void BindVariable(LumoTextInst* text, LumoCIH* start) {
    if (!text || text->variable.IsEmpty()) return;
    if (!IsBound(text)) {
        text->text = text->variable;  // a "$" name is shown as it is
        return;
    }
    LumoCIH* owner = VariableOwner(start);
    if (!owner) return;
    // An existing value wins over the field's text. If there is none, the variable is created from
    // the initial text, and RefreshFromVariable then brings it into the field.
    LumoValue* value = ReadVariable(owner, text->variable);
    if (value && !value->isUndefined())
        value->ToText(&text->text);
    else
        WriteVariable(owner, text->variable, InitialText(text));
}

void RefreshFromVariable(LumoTextInst* text, LumoCIH* start) {
    if (!text || !IsBound(text)) return;
    // From here on the variable is read but not written, unlike in BindVariable, so one that a
    // script deleted is not created again.
    LumoCIH* owner = VariableOwner(start);
    if (!owner) return;
    // A variable a script deleted reads as undefined: the field shows its initial text again.
    LumoValue* value = ReadVariable(owner, text->variable);
    // Every string allocation asks: a string that is still the text costs no copy.
    if (const LumoString* same = value && value->isString() ? value->AsString() : nullptr)
        if (same->GetText() == text->text) return;
    // Values of other kinds are compared by their text: a number 12 matches a field showing "12".
    // Without a difference the field is not marked stale.
    ZuString current;
    if (value && !value->isUndefined())
        value->ToText(&current);
    else
        current = InitialText(text);
    if (current == text->text) return;
    text->text = current;
    Changed(text, kFromVariable);
}

// Null tells the caller that this is not a text field or that the name is not answered here.
LumoValue* LumoGetTextFieldMember(LumoCIH* field, const ZuString* name) {
    LumoTextInst* text = TextOf(field);
    const uint32_t length = name ? name->GetLength() : 0;
    if (!text || length < kMinNameLength || length > kMaxNameLength) return nullptr;
    const LumoKeyword* entry = gLumoTextFieldKeywords.Lookup(name->c_str(), length);
    if (!entry) return nullptr;
    const LumoCharDef* def = text->pCharacter;
    switch (entry->code) {
        case kAutoSize: return OrUndefined(LumoNewString(AutoSizeName(text->nAutoSize)));
        case kBackground: return OrUndefined(LumoNewBoolean(text->nFlags & LumoTextInst::kBackground));
        case kBorder: return OrUndefined(LumoNewBoolean(text->nFlags & LumoTextInst::kBorder));
        case kMouseWheelEnabled: return OrUndefined(LumoNewBoolean(text->nFlags & LumoTextInst::kMouseWheel));
        // The setter stores colours with the top byte set to 0xFF; the mask removes it, so
        // 0x00FF00 is kept as 0xFF00FF00 and reads back as 0x00FF00.
        case kBackgroundColor: return OrUndefined(LumoNewInteger(text->nBackgroundColour & 0xFFFFFF));
        case kBorderColor: return OrUndefined(LumoNewInteger(text->nBorderColour & 0xFFFFFF));
        case kTextColor: return OrUndefined(LumoNewInteger(text->nTextColour & 0xFFFFFF));
        case kLength:
            // A script may have assigned the variable since the last read, so the text is brought
            // up to date before it is measured.
            RefreshFromVariable(text, field->mpParent);
            return OrUndefined(LumoNewInteger(static_cast<int32_t>(text->text.GetLength())));
        case kMaxChars: return gpUndefinedValue;
        case kMaxScroll:
        case kScroll:
            // Both scroll values are read after any pending layout, since an older layout could
            // give a stale line count.
            EnsureLayout(field, text);
            return OrUndefined(LumoNewInteger(entry->code == kScroll ? text->nScroll : text->nMaxScroll));
        case kMultiline: return OrUndefined(LumoNewBoolean(def && (def->nMultiline & 0xFFFFFF)));
        case kWordWrap: return OrUndefined(LumoNewBoolean(def && (def->nWordWrap & 0xFFFFFF)));
        case kText:
            RefreshFromVariable(text, field->mpParent);
            return OrUndefined(LumoNewString(text->text.c_str()));
        case kTextHeight:
        case kTextWidth:
            EnsureLayout(field, text);
            return OrUndefined(LumoNewFloat(entry->code == kTextWidth ? text->fTextWidth : text->fTextHeight));
        case kType: return OrUndefined(LumoNewString("dynamic"));
        case kVariable:
            return text->variable.IsEmpty() ? gpUndefinedValue : OrUndefined(LumoNewString(text->variable.c_str()));
        case kHeight:
        case kWidth:
            EnsureLayout(field, text);
            return OrUndefined(LumoNewFloat(LumoClipExtent(field, entry->code == kHeight)));
        default: return nullptr;  // hscroll: the movie-clip table decides
    }
}

// True means the property is finished with here; false lets the caller go on, which scroll and
// multiline do even after storing the value. *bContinue is true on every path, the early returns
// included.
bool LumoSetTextFieldMember(LumoCIH* field, const ZuString* name, LumoValue* value, bool* bContinue) {
    *bContinue = true;
    LumoTextInst* text = TextOf(field);
    const uint32_t length = name ? name->GetLength() : 0;
    if (!text || !value || length < kMinNameLength || length > kMaxNameLength) return false;
    const LumoKeyword* entry = gLumoTextFieldKeywords.Lookup(name->c_str(), length);
    if (!entry) return false;
    // The const is cast away because multiline and wordWrap are stored in the character, not in
    // the instance. The pointer can be null, so both cases test it.
    auto* def = const_cast<LumoCharDef*>(text->pCharacter);
    switch (entry->code) {
        case kAutoSize: SetAutoSize(text, value); return true;
        case kBackground: SetFlag(text, LumoTextInst::kBackground, value, kBackgroundBit); return true;
        case kBorder: SetFlag(text, LumoTextInst::kBorder, value, kBorderBit); return true;
        case kBackgroundColor:
            text->nBackgroundColour = static_cast<uint32_t>(value->ToNumber()) | 0xFF000000u;
            Changed(text, kBackgroundColourBit);
            return true;
        case kBorderColor:
            text->nBorderColour = static_cast<uint32_t>(value->ToNumber()) | 0xFF000000u;
            Changed(text, kBorderColourBit);
            return true;
        case kTextColor:
            text->nTextColour = static_cast<uint32_t>(value->ToNumber()) | 0xFF000000u;
            Changed(text, kTextColourBit);
            return true;
        // These writes are accepted and dropped; true keeps the caller from handling them further.
        case kHScroll:
        case kMaxChars:
        case kType: return true;
        case kMultiline:
            // The character's word: every field of the character follows.
            if (def) def->nMultiline = value->ToNumber();
            Changed(text, 0);
            return false;
        case kScroll: {
            // The limit comes from the layout, so a pending one has to run before the value is
            // clamped.
            EnsureLayout(field, text);
            int32_t scroll = value->ToNumber();
            if (scroll > text->nMaxScroll) scroll = text->nMaxScroll;
            // Applied after the upper limit, so the result is at least 1 even if nMaxScroll is 0.
            // With a maximum of 4, a value of 9 becomes 4 and -2 becomes 1.
            if (scroll < 1) scroll = 1;
            if (scroll != text->nScroll) {
                text->nScroll = scroll;
                text->nUpdateFlags = kTextChanged | kLayout;
            }
            return false;
        }
        case kText: SetText(field, text, value); return true;
        case kVariable: {
            ZuString next;
            value->ToText(&next);
            if (next != text->variable) {
                // The new name must be stored before BindVariable, which reads it from the
                // instance. The old variable keeps its value.
                text->variable = next;
                BindVariable(text, field->mpParent);
                Changed(text, kTextChanged | kLayout);
            }
            return true;
        }
        case kWordWrap:
            // As with nMultiline, the word belongs to the character, so its other fields read the
            // new value too.
            if (def) def->nWordWrap = value->ToNumber();
            Changed(text, kWordWrapBit | kLayout);
            return true;
        case kHeight:
        case kWidth: {
            const float extent = value->ToFloat();
            // A negative size is ignored, yet counts as handled.
            if (extent < 0.0f) return true;
            if (entry->code == kHeight) {
                // The top edge stays and the bottom moves: top 10 with height 40 gives bottom 50.
                // Width does the same from the left edge.
                text->rect.bottom = text->rect.top + extent;
                Changed(text, kFieldHeight | kLayout);
            } else {
                text->rect.right = text->rect.left + extent;
                Changed(text, kFieldWidth | kLayout);
            }
            return true;
        }
        default: return false;  // length, maxscroll, textHeight, textWidth, mouseWheelEnabled
    }
}

namespace {

// Anything but a text field is reported and gives null, which the format methods answer with
// undefined.
LumoTextInst* FieldOf(LumoValue* pThis) {
    LumoCIH* clip = pThis && pThis->isCIH() ? static_cast<LumoCIH*>(pThis) : nullptr;
    LUMO_CHECK_MSG(clip && clip->isTextInst(), nullptr, "isTextInst()");
    return TextOf(clip);
}

// The record is made on first use, by a read as well as by a write, and then stays with the
// instance.
LumoTextFormatRecord* EnsureFormat(LumoTextInst* text) {
    if (!text->pTextFormat) text->pTextFormat = new LumoTextFormatRecord();
    return text->pTextFormat;
}

LumoValue* FormatValue(LumoTextInst* text) {
    const LumoTextFormatRecord* record = EnsureFormat(text);
    if (!record) return gpUndefinedValue;
    // Every number starts at -1, meaning unset; what is not filled in below stays that way.
    auto* format = new LumoTextFormat(nullptr, -1.0f, -1, -1, -1, -1, -1, -1, nullptr, -1, -1, -1, -1);
    if (!format) return gpUndefinedValue;
    LumoTextFormatData& data = format->mData;
    const char* font = LumoFontCharacterName(text);
    data.font = font ? font : "";
    // Size and alignment come from the instance, which holds the values in force: a requested size
    // of 0.5 stays in the record, but 1.0 is reported here.
    data.size = text->fFontHeight;
    // A record colour of -1 means no format has set one, so the field's own colour is given.
    data.color = record->nColour == -1 ? static_cast<int32_t>(text->nTextColour) : record->nColour;
    data.align = text->nAlignment;
    data.style = record->nFlags;
    data.indent = record->anMore[0];
    data.leftMargin = record->anMore[1];
    data.rightMargin = record->anMore[2];
    return format;
}

}  // namespace

LumoValue* LumoClipGetNewTextFormat(LumoValue* pThis, int32_t nArgs) {
    LumoTextInst* text = FieldOf(pThis);
    return text && nArgs == 0 ? FormatValue(text) : gpUndefinedValue;
}

LumoValue* LumoClipGetTextFormat(LumoValue* pThis, int32_t nArgs) {
    LumoTextInst* text = FieldOf(pThis);
    // Up to two arguments are accepted but not read; the result describes the whole field.
    return text && nArgs <= 2 ? FormatValue(text) : gpUndefinedValue;
}

LumoValue* LumoClipSetTextFormat(LumoValue* pThis, int32_t nArgs) {
    LumoTextInst* text = FieldOf(pThis);
    _LumoBasePtrStack& stack = gLumoActionInterpreter.stack;
    // The count is tested before the stack is read, so a call without arguments does not pick up a
    // value belonging to someone else.
    LumoValue* argument = nArgs >= 1 && stack.GetSize() >= 1 ? stack.Peek(0) : nullptr;
    if (!text || nArgs >= 4 || !argument || !argument->isTextFormat()) return gpUndefinedValue;
    const LumoTextFormatData& from = static_cast<LumoTextFormat*>(argument)->mData;
    // Must be read before EnsureFormat, which creates the record and would make this false every
    // time.
    const bool first = text->pTextFormat == nullptr;
    LumoTextFormatRecord* record = EnsureFormat(text);
    if (!record) return gpUndefinedValue;
    record->font = from.font;
    record->fSize = from.size;
    record->nColour = from.color;
    record->nAlignment = from.align;
    record->nFlags |= from.style;
    // The first format is taken whole, even its -1 entries. After that, -1 keeps the earlier
    // value: a left margin of 10 survives a format that leaves it unset.
    const int32_t more[3] = {from.indent, from.leftMargin, from.rightMargin};
    for (int i = 0; i < 3; ++i)
        if (first || more[i] != -1) record->anMore[i] = more[i];
    if (from.size != -1.0f) {
        // Sizes below 1 are raised to 1 for the field, while the record keeps the number as given.
        text->fFontHeight = from.size < 1.0f ? 1.0f : from.size;
        Changed(text, kFontSize | kLayout);
    }
    if (from.align != LumoTextFormatData::kAlignUnset) {
        text->nAlignment = from.align;
        Changed(text, kAlignment | kLayout);
    }
    // The colour itself stays in the record, where FormatValue looks first. It does not move the
    // text, so no layout is asked for.
    if (from.color != -1) Changed(text, kTextColourBit);
    return gpUndefinedValue;
}
