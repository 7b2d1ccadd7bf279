// The TextFormat class's properties: reads and assignments of its record.
#include <cstdint>

#include "lumo/lumobuiltins.h"
#include "lumo/lumonativehash.h"
#include "lumo/lumoobject.h"
#include "lumo/lumostring.h"
#include "lumo/lumovaluepools.h"
#include "lumo/string/stringpool.h"

namespace {

using Data = LumoTextFormatData;

// Codes start at 1 because GetNativeMember uses 0 for a name the lookup did not find. Both member
// switches compare them with hit->code, so the codes stored in gLumoTextFormatKeywords must agree
// with these.
enum TextFormatMember : int32_t {
    kAlign = 1, kBlockIndent, kBold, kBullet, kColor, kFont, kIndent, kItalic, kLeading, kLeftMargin,
    kRightMargin, kTabStops, kTarget, kSize, kUnderline, kUrl,
};

// The names the record does not hold; a read of one (in any case) is reported.
constexpr LumoKeyword kUnheldNames[] = {{"blockIndent", kBlockIndent}, {"bullet", kBullet}, {"leading", kLeading},
                                        {"tabStops", kTabStops},       {"target", kTarget}, {"url", kUrl}};
const LumoKeywordTable gUnheld(kUnheldNames);
constexpr const char kIncorrectCase[] = "LumoTextFormat: Incorrect case for '%s'.\n";

// Two masks give a style three states: set bit clear reads as undefined, set bit alone as false,
// both bits as true.
struct StyleBits {
    uint32_t value;
    uint32_t set;
};
// The bits of a style member; {0, 0} for any other.
StyleBits StyleOf(int32_t member) {
    switch (member) {
        case kBold: return {Data::kBold, Data::kBoldSet};
        case kItalic: return {Data::kItalic, Data::kItalicSet};
        case kUnderline: return {Data::kUnderline, Data::kUnderlineSet};
        default: return {0, 0};
    }
}

// Returns the address inside the record, so reads and assignments share one mapping. Callers
// dereference it untested and must pass only the three members listed here.
int32_t* IntegerField(Data& data, int32_t member) {
    switch (member) {
        case kIndent: return &data.indent;
        case kLeftMargin: return &data.leftMargin;
        case kRightMargin: return &data.rightMargin;
        default: return nullptr;
    }
}

// A value that could not be made becomes undefined, which keeps null from GetNativeMember for
// names the record does not hold.
LumoValue* OrUndefined(LumoValue* value) { return value ? value : gpUndefinedValue; }

LumoValue* AlignText(int32_t align) {
    switch (align) {
        case Data::kAlignLeft: return OrUndefined(LumoNewString(StringPool::GetString(SC_left).c_str()));
        case Data::kAlignRight: return OrUndefined(LumoNewString(StringPool::GetString(SC_right).c_str()));
        case Data::kAlignCenter: return OrUndefined(LumoNewString(StringPool::GetString(SC_center).c_str()));
        default: return gpUndefinedValue;
    }
}

// The alignment a text names; `unchanged` for a text that names none.
int32_t AlignOf(const ZuString& text, int32_t unchanged) {
    if (text == "left" || text == "true") return Data::kAlignLeft;
    if (text == "center") return Data::kAlignCenter;
    if (text == "right") return Data::kAlignRight;
    // These texts clear the alignment, so the next read gives undefined through AlignText's
    // default.
    if (text == "false" || text == "none") return Data::kAlignUnset;
    return unchanged;
}

}  // namespace

LumoValue* LumoTextFormat::GetNativeMember(LumoValue*, const ZuString* name) {
    if (!name) return nullptr;
    const LumoKeyword* hit = gLumoTextFormatKeywords.Lookup(name->c_str(), name->GetLength());
    const int32_t member = hit ? hit->code : 0;
    const Data& d = mData;
    switch (member) {
        case kAlign: return AlignText(d.align);
        case kBold:
        case kItalic:
        case kUnderline: {
            const StyleBits bits = StyleOf(member);
            return (d.style & bits.set) ? OrUndefined(LumoNewBoolean((d.style & bits.value) != 0)) : gpUndefinedValue;
        }
        // -1 marks an unset colour and must be tested before the mask: -1 & 0xFFFFFF is 0xFFFFFF,
        // so an unset colour would read as white.
        case kColor: return d.color != -1 ? OrUndefined(LumoNewInteger(d.color & 0xFFFFFF)) : gpUndefinedValue;
        case kFont: return d.font.IsEmpty() ? gpUndefinedValue : OrUndefined(LumoNewString(d.font.c_str()));
        case kIndent:
        case kLeftMargin:
        case kRightMargin: {
            const int32_t value = *IntegerField(mData, member);
            return value != -1 ? OrUndefined(LumoNewInteger(value)) : gpUndefinedValue;
        }
        case kSize: return d.size != -1.0f ? OrUndefined(LumoNewFloat(d.size)) : gpUndefinedValue;
        default: break;
    }
    // Reached by names the lookup missed and by found names whose code has no case above.
    LumoReportIncorrectCase(gUnheld, *name, kIncorrectCase);
    return nullptr;
}

// The result tells whether the name is known, not whether the record changed: a null value or an
// unrecognised alignment text still gives true.
bool LumoTextFormat::SetNativeMember(const ZuString* name, LumoValue* value) {
    if (!name) return false;
    const LumoKeyword* hit = gLumoTextFormatKeywords.Lookup(name->c_str(), name->GetLength());
    if (!hit) {
        LumoReportIncorrectCase(gUnheld, *name, kIncorrectCase);
        return false;
    }
    if (!value) return true;
    Data& d = mData;
    switch (hit->code) {
        case kAlign: {
            ZuString text;
            value->ToText(&text);
            // The current alignment is passed as the fallback, so a text such as "middle" leaves
            // it as it was.
            d.align = AlignOf(text, d.align);
            break;
        }
        case kBold:
        case kItalic:
        case kUnderline: {
            const StyleBits bits = StyleOf(hit->code);
            ZuString text;
            value->ToText(&text);
            if (text == "true") d.style |= bits.set | bits.value;
            // The set bit goes on while the value bit goes off, so the style reads back as false,
            // not undefined. A text that is neither "true" nor "false" leaves both bits alone.
            if (text == "false") d.style = (d.style | bits.set) & ~bits.value;
            break;
        }
        // Unreadable text converts to 0, not to the unset mark -1, so assigning "abc" here reads
        // back as 0. The indent, margins and size behave the same way.
        case kColor: d.color = value->ToNumber(); break;
        case kIndent:
        case kLeftMargin:
        case kRightMargin: *IntegerField(d, hit->code) = value->ToNumber(); break;
        // The text is written straight into the record; if it comes out empty, the font counts as
        // unset again.
        case kFont: value->ToText(&d.font); break;
        case kSize: d.size = value->ToFloat(); break;
        default: break;  // accepted and dropped
    }
    return true;
}
