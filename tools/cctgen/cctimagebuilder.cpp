// Character file and motion bank writer.
#include "tools/cctgen/cctimagebuilder.h"

#include <algorithm>
#include <cstring>

#include "common/hash.h"
#include "tools/cctgen/curvewriter.h"
#include "tools/cctgen/keyframewriter.h"

namespace test {

// Sets aside the two words that Finish fills in at the end, so no later record can start at offset
// 0 and a zero pointer field can stand for no target.
CctImageBuilder::CctImageBuilder() { Reserve(8); }

// Rounds the current end up to a multiple of `align`, which must not be 0, and appends zeroed
// bytes: with 13 bytes in use and an align of 4 it returns 16. Callers keep offsets, not
// addresses, because growing the vector can move its storage.
uint32_t CctImageBuilder::Reserve(uint32_t bytes, uint32_t align) {
    const uint32_t at = (uint32_t(m_bytes.size()) + align - 1) / align * align;
    m_bytes.resize(at + bytes, 0);
    return at;
}

// Overwrites bytes in place, so the range has to be reserved first.
void CctImageBuilder::U32(uint32_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) m_bytes[at + i] = uint8_t(value >> (8 * i));
}

void CctImageBuilder::F32(uint32_t at, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    U32(at, bits);
}

// Stores the target's offset and notes where the field itself lies, so that Finish can list it. An
// offset written with plain U32 would be missing from that list, which is why pointer fields go
// through here.
void CctImageBuilder::Ptr(uint32_t at, uint32_t target) {
    U32(at, target);
    m_table.push_back(at);
}

// Packs text with no alignment, NUL included, so "Step" takes 5 bytes. The next aligned Reserve
// makes up the gap.
uint32_t CctImageBuilder::Text(const std::string& text) {
    const uint32_t at = Reserve(uint32_t(text.size()) + 1, 1);
    std::memcpy(m_bytes.data() + at, text.c_str(), text.size() + 1);
    return at;
}

// Appends the list of pointer field positions, in the order Ptr was called. The one extra slot
// stays 0 and ends the list, so two pointers take 12 bytes. Call it after everything else is
// written, as later pointers wouldn't be listed.
std::vector<uint8_t> CctImageBuilder::Finish(uint32_t version) {
    const uint32_t table = Reserve(uint32_t(m_table.size() + 1) * 4);
    for (size_t i = 0; i < m_table.size(); ++i) U32(table + uint32_t(i) * 4, m_table[i]);
    // Written with U32, so the table's own offset isn't among the listed pointer fields.
    U32(0, table);
    U32(4, version);
    return m_bytes;
}

// Gives the float's bit pattern, not a converted number, so floats can sit among integers in a
// node's parameter words: 1.0f becomes 0x3F800000.
uint32_t CctF(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

namespace {

// Writes a condition tree depth first: the 12-byte record, its operand pointer list, then each
// operand's own record and subtree. A condition without operands leaves the pointer at offset 8
// zero and out of the pointer table.
uint32_t WriteCondition(CctImageBuilder& b, const CctConditionDesc& c) {
    const uint32_t at = b.Reserve(12);
    b.U8(at, c.op);
    b.U8(at + 1, uint8_t(c.operands.size()));
    b.U8(at + 2, uint8_t(c.variable));
    b.U8(at + 3, uint8_t(uint16_t(c.variable) >> 8));
    b.F32(at + 4, c.constant);
    if (c.operands.empty()) return at;
    const uint32_t list = b.Reserve(uint32_t(c.operands.size()) * 4);
    b.Ptr(at + 8, list);
    // The recursive call grows the image, but `list` stays valid because it is an offset. An
    // operand's inner pointers enter the table before the pointer to the operand itself.
    for (size_t i = 0; i < c.operands.size(); ++i) b.Ptr(list + uint32_t(i) * 4, WriteCondition(b, c.operands[i]));
    return at;
}

// An empty name gives all ones instead of a hash. The transition to "aim" in CctAnimatedCharacter
// uses this for its empty `from`.
uint32_t HashOrAny(const std::string& name) { return name.empty() ? 0xFFFFFFFFu : CommonHash(name.c_str()); }

void WriteTransitions(CctImageBuilder& b, const CctCharacterDesc& desc) {
    // numTransitions counts only when no transitions are described. The list is then reserved but
    // left blank: a value of 3 gives 156 zero bytes with a valid pointer to them.
    const uint32_t count = desc.transitions.empty() ? uint32_t(desc.numTransitions) : uint32_t(desc.transitions.size());
    b.U32(32, count);
    if (count == 0) return;
    const uint32_t list = b.Reserve(count * 52);
    b.Ptr(36, list);
    for (size_t i = 0; i < desc.transitions.size(); ++i) {
        const CctTransitionDesc& t = desc.transitions[i];
        // Records are 52 bytes apart, but the last field stored ends at 44, so the final 8 bytes
        // of each stay zero.
        const uint32_t at = list + uint32_t(i) * 52;
        b.U32(at, HashOrAny(t.from));
        b.F32(at + 4, t.earliest);
        b.F32(at + 8, t.latest);
        b.U32(at + 12, t.event);
        // The vector serves as an optional value: just its first element is written, and an empty
        // one leaves a null pointer.
        if (!t.condition.empty()) b.Ptr(at + 16, WriteCondition(b, t.condition[0]));
        b.U32(at + 20, HashOrAny(t.target));
        b.F32(at + 24, t.startRule);
        b.F32(at + 28, t.delay);
        b.F32(at + 32, t.blendLength);
        b.U32(at + 36, t.carryOnMode);
        b.U32(at + 40, t.entryMode);
    }
}

}  // namespace

// Fills the fixed fields at set offsets, then appends the transitions, the skeleton records and
// each skeleton's arrays. With no skeletons it finishes right after the transitions, leaving the
// pointers at 28 and 72 null even if `locators` is set.
std::vector<uint8_t> BuildCctCharacter(const CctCharacterDesc& desc) {
    CctImageBuilder b;
    const uint32_t c = b.Reserve(76 - 8);  // the header's 8 bytes come first
    (void)c;
    const int32_t numSkeletons = int32_t(desc.skeletons.size());
    b.U32(8, desc.characterId);
    b.I32(24, numSkeletons);
    b.F32(52, desc.scale);
    WriteTransitions(b, desc);
    if (numSkeletons == 0) return b.Finish(20);
    const uint32_t skeletons = b.Reserve(uint32_t(numSkeletons) * 16);
    b.Ptr(28, skeletons);
    // One count and pointer pair for each skeleton, kept apart from the skeleton records. With the
    // flag off, locators listed in a skeleton are ignored.
    const uint32_t locatorTable = desc.locators ? b.Reserve(uint32_t(numSkeletons) * 8) : 0;
    if (desc.locators) b.Ptr(72, locatorTable);
    for (int32_t s = 0; s < numSkeletons; ++s) {
        const CctSkeletonDesc& sk = desc.skeletons[size_t(s)];
        const uint32_t at = skeletons + uint32_t(s) * 16;
        const uint32_t n = uint32_t(sk.bones.size());
        b.U32(at, n);
        // A skeleton without bones keeps its three array pointers null.
        if (n > 0) {
            const uint32_t bones = b.Reserve(n * 8);
            b.Ptr(at + 4, bones);
            const uint32_t bind = b.Reserve(n * 64, 16);
            b.Ptr(at + 8, bind);
            const uint32_t names = b.Reserve(n * 20);
            b.Ptr(at + 12, names);
            std::vector<std::pair<uint32_t, uint32_t>> index;
            for (uint32_t i = 0; i < n; ++i) {
                b.I32(bones + i * 8, sk.bones[i].parent);
                // A step of 20 bytes visits floats 0, 5, 10 and 15 of the 4x4 matrix, which is its
                // diagonal. The next line fills floats 12 to 14 with the negated position, so a
                // bone at (1, 2, 3) stores (-1, -2, -3), the inverse of a plain translation.
                for (int d = 0; d < 4; ++d) b.F32(bind + i * 64 + uint32_t(d) * 20, 1.0f);
                for (uint32_t d = 0; d < 3; ++d) b.F32(bind + i * 64 + 48 + d * 4, 0.0f - sk.bones[i].bindAt[d]);  // 0 - x: an unplaced bone keeps +0
                // Carries the bone's index along with its hash, because sorting separates a name's
                // place from its bone's.
                index.push_back({CommonHash(sk.bones[i].name.c_str()), i});
            }
            // Pairs compare by hash first, then by bone index, so bones with equal hashes stay in
            // bone order. keepNameOrder leaves the entries in bone order, whatever their hashes.
            if (!desc.keepNameOrder) std::sort(index.begin(), index.end());
            for (uint32_t i = 0; i < n; ++i) {
                // The hash is at the start of the 20-byte entry and the bone index at 16; the 12
                // bytes between stay zero.
                b.U32(names + i * 20, index[i].first);
                b.U32(names + i * 20 + 16, index[i].second);
            }
        }
        if (!desc.locators) continue;
        const uint32_t setAt = locatorTable + uint32_t(s) * 8;
        b.U32(setAt, uint32_t(sk.locators.size()));
        // The count of 0 is already stored, and the list pointer stays null.
        if (sk.locators.empty()) continue;
        const uint32_t list = b.Reserve(uint32_t(sk.locators.size()) * 48, 16);
        b.Ptr(setAt + 4, list);
        for (size_t l = 0; l < sk.locators.size(); ++l) {
            const uint32_t at2 = list + uint32_t(l) * 48;
            const CctLocatorDesc& loc = sk.locators[l];
            b.U32(at2, CommonHash(loc.name.c_str()));
            // Bytes 4 to 15 of the record stay zero, which puts the quaternion on a 16-byte
            // boundary, as the list is aligned to 16 and records are 48 bytes long.
            for (int i = 0; i < 4; ++i) b.F32(at2 + 16 + uint32_t(i) * 4, loc.quat[i]);
            for (int i = 0; i < 3; ++i) b.F32(at2 + 32 + uint32_t(i) * 4, loc.offset[i]);
            b.I32(at2 + 44, loc.bone);
        }
    }
    return b.Finish(20);
}

namespace {

// Stores the count and list pointer in the animation record at `anim`, then the 16-byte event
// records. Names and parameter arrays follow the list, in event order. No events means a count of
// 0 and a null pointer.
void WriteEvents(CctImageBuilder& b, uint32_t anim, const std::vector<CctEventDesc>& events) {
    b.U32(anim + 28, uint32_t(events.size()));
    if (events.empty()) return;
    const uint32_t list = b.Reserve(uint32_t(events.size()) * 16);
    b.Ptr(anim + 32, list);
    for (size_t e = 0; e < events.size(); ++e) {
        const CctEventDesc& ev = events[e];
        const uint32_t at = list + uint32_t(e) * 16;
        b.F32(at, ev.frame);
        b.Ptr(at + 4, b.Text(ev.name));
        b.U8(at + 8, uint8_t(ev.params.size()));
        b.U8(at + 9, uint8_t(ev.exclusionTimeIdx));
        b.U8(at + 10, uint8_t(ev.historyIdx));
        if (ev.params.empty()) continue;
        const uint32_t params = b.Reserve(uint32_t(ev.params.size()) * 8);
        b.Ptr(at + 12, params);
        for (size_t p = 0; p < ev.params.size(); ++p) {
            const CctParamDesc& param = ev.params[p];
            // The type decides how the second word is stored: 2 is a pointer to text, 1 a float,
            // and any other value an integer. Just the text case adds to the pointer table.
            const uint32_t pa = params + uint32_t(p) * 8;
            b.U32(pa, param.type);
            if (param.type == 2) b.Ptr(pa + 4, b.Text(param.s));
            else if (param.type == 1) b.F32(pa + 4, param.f);
            else b.I32(pa + 4, param.i);
        }
    }
}

}  // namespace

// Writes a node, its two optional word arrays and then its children, so a parent comes before its
// subtree, and returns the node's offset. `anims` maps animation indices to record offsets, so the
// animations have to be written first.
static uint32_t WriteNode(CctImageBuilder& b, const CctNodeDesc& n, const std::vector<uint32_t>& anims) {
    const bool animNode = n.type == 0 || n.type == 22;
    // Types 0 and 22 end in one animation pointer; other types end in one pointer for each child.
    // A node with two children therefore takes 20 bytes.
    const uint32_t words = animNode ? 1 : uint32_t(n.children.size());
    const uint32_t at = b.Reserve(12 + 4 * words, 4);
    // The top bit marks an empty state and the rest holds the type, so type 12 with the mark
    // becomes 0x8C.
    b.U8(at, uint8_t(n.type | (n.emptyState ? 0x80 : 0)));
    // The child count is 0 for animation nodes although a pointer word follows, so readers must
    // tell them apart by type.
    b.U8(at + 1, uint8_t(animNode ? 0 : n.children.size()));
    b.U8(at + 2, uint8_t(n.valueIndex));
    b.U8(at + 3, uint8_t(uint16_t(n.valueIndex) >> 8));
    if (!n.params.empty()) {
        const uint32_t params = b.Reserve(uint32_t(n.params.size()) * 4);
        // Parameters are raw words, written with U32 so that none is mistaken for a pointer.
        for (size_t i = 0; i < n.params.size(); ++i) b.U32(params + uint32_t(i) * 4, n.params[i]);
        b.Ptr(at + 4, params);
    }
    if (!n.parentData.empty()) {
        const uint32_t data = b.Reserve(uint32_t(n.parentData.size()) * 4);
        for (size_t i = 0; i < n.parentData.size(); ++i) b.U32(data + uint32_t(i) * 4, n.parentData[i]);
        b.Ptr(at + 8, data);
    }
    if (animNode) {
        // A negative index means no animation and leaves the pointer null.
        if (n.anim >= 0) b.Ptr(at + 12, anims[size_t(n.anim)]);
        return at;
    }
    for (size_t c = 0; c < n.children.size(); ++c) b.Ptr(at + 12 + uint32_t(c) * 4, WriteNode(b, n.children[c], anims));
    return at;
}

// Writes every animation before the first state, because the state trees point at animation
// records through animAt. With no animations or no states, the matching list pointer stays null.
std::vector<uint8_t> BuildCctMotionBank(const CctBankDesc& desc) {
    CctImageBuilder b;
    b.Reserve(48 - 8);
    const uint32_t numStates = uint32_t(desc.states.size());
    const uint32_t numAnims = uint32_t(desc.anims.size());
    b.U32(8, desc.characterId);
    b.U32(28, desc.nodeValues);
    b.U32(32, numStates);
    b.U32(40, numAnims);
    std::vector<uint32_t> animAt;
    if (numAnims > 0) {
        const uint32_t list = b.Reserve(numAnims * 4);
        b.Ptr(44, list);
        for (uint32_t a = 0; a < numAnims; ++a) {
            const CctAnimDesc& anim = desc.anims[a];
            animAt.push_back(0);
            // Codec 0 keeps its 240-byte keyframe header at record offset 48.
            const uint32_t inline_ = anim.data.empty() ? (anim.codec == 0 ? 240 : 16) : uint32_t(anim.data.size());
            // Animation data follows the 48-byte record directly. As 48 is a multiple of 16, the
            // data is 16-byte aligned too. Without data, the 240 or 16 bytes reserved here stay
            // zero.
            const uint32_t at = b.Reserve(48 + inline_, 16);
            for (size_t i = 0; i < anim.data.size(); ++i) b.U8(at + 48 + uint32_t(i), anim.data[i]);
            b.Ptr(list + a * 4, at);
            animAt.back() = at;
            b.U32(at, CommonHash(anim.name.c_str()));
            b.U32(at + 8, anim.looping);
            b.I32(at + 12, anim.numFrames);
            b.U32(at + 16, anim.modelIndex);
            b.U32(at + 20, anim.codec);
            // The data set is a separate block of 16 zero bytes; without it the pointer is null.
            if (anim.dataSet) b.Ptr(at + 24, b.Reserve(16, 16));
            WriteEvents(b, at, anim.events);
        }
    }
    if (numStates > 0) {
        const uint32_t list = b.Reserve(numStates * 4);
        b.Ptr(36, list);
        for (uint32_t s = 0; s < numStates; ++s) {
            const uint32_t state = b.Reserve(8);
            b.Ptr(list + s * 4, state);
            // States store their name as text, while animations store a hash of it.
            b.Ptr(state, b.Text(desc.states[s]));
            // Trees match states by index, and there may be fewer of them than states.
            if (s < desc.trees.size()) b.Ptr(state + 4, WriteNode(b, desc.trees[s], animAt));
            else b.Ptr(state + 4, b.Reserve(16, 16));  // an empty animation node
        }
    }
    return b.Finish(7);
}

// Each bone hangs from the one before it: three bones get the parents -1, 0 and 1, so bone 0 is
// the root and parents come before their children. A count of 0 gives no bones.
CctSkeletonDesc CctChainSkeleton(int32_t count) {
    CctSkeletonDesc skeleton;
    for (int32_t i = 0; i < count; ++i)
        skeleton.bones.push_back({"bone" + std::to_string(i), i - 1});
    return skeleton;
}

namespace {

// Curves for every transform of a `bones`-bone model and one morph weight,
// cycling through the curve types.
std::vector<uint8_t> EveryCurveType(int32_t bones, int32_t frames) {
    using namespace cctgen;
    std::vector<float> samples;
    // A plain ramp, so frame 5 is 0.5.
    for (int32_t f = 0; f < frames; ++f) samples.push_back(0.1f * float(f));
    const std::vector<Bytes> kinds = {
        CurveConstant(0.5f), CurvePolynomial({0.01f, 0.2f}, uint32_t(frames)),
        CurvePolynomial({0.001f, 0.01f, 0.2f}, uint32_t(frames)),
        CurvePolynomial({0.0001f, 0.001f, 0.01f, 0.2f}, uint32_t(frames)), CurveSampled(samples),
        CurvePiecewise({CurveSampled({0, 1, 2}), CurveQuantisedFrom(samples)}),
        CurveQuantised8(0.0f, 0.01f, {0, 10, 20, 30}), CurveQuantisedFrom(samples), CurveShared16(2),
        CurveShared8(1), CurveShared(0), CurveShared(1), CurveZero(), CurveOne()};
    std::vector<uint8_t> out;
    // One bone gives 21 curves, enough to use all 14 kinds. With no bones there are 11, so the
    // last three kinds don't appear.
    const int32_t channels = (bones + 1) * 10 + 1;
    for (int32_t c = 0; c < channels; ++c) {
        const Bytes& k = kinds[size_t(c) % kinds.size()];
        // Curves are joined end to end with no count or offsets, so only their order tells which
        // channel each belongs to.
        out.insert(out.end(), k.begin(), k.end());
    }
    return out;
}

// Keyframe data with every class: entries cycle through the rotation and
// translation classes, every other one scaled.
std::vector<uint8_t> EveryKeyframeClass(int32_t bones, int16_t lastFrame) {
    cctgen::SkaAnimDesc d;
    d.lastFrame = lastFrame;
    // Runs up to and including `bones`, which gives one entry more than there are bones.
    for (int32_t e = 0; e <= bones; ++e) {
        static const uint32_t rotations[] = {0x10, 0x20, 0x20 | 0x200, 0};
        static const uint32_t translations[] = {0x40, 0x80, 0x100, 0};
        // The rotation class changes with each entry and the translation class with every second
        // one, so the pattern repeats after 8 entries. Entry 5 gets 0x20, 0x100 and 0x800, which
        // makes 0x920. It takes at least 6 bones to reach the last translation class.
        uint32_t flags = rotations[e % 4] | translations[(e / 2) % 4] | (e % 2 ? 0x800u : 0u);
        d.entries.push_back({flags, 1});
        const uint32_t code = uint32_t(e) % 4;
        // The order of these tests matters: the third rotation class holds both 0x20 and 0x200, so
        // 0x200 has to be checked before 0x20. An entry with none of these flags adds no rotation
        // data.
        if (flags & 0x10) d.constantRotations.push_back({uint16_t(100 * e), 200, 300});
        else if (flags & 0x200) {
            cctgen::SkaRotationChannel c{code, {1000, 2000, 3000}, {}};
            for (int16_t f = 0; f <= lastFrame; ++f) c.frames.push_back({uint16_t(f), uint16_t(2 * f), 3});
            d.delta8Rotations.push_back(c);
        } else if (flags & 0x20) {
            cctgen::SkaRotationChannel c{code, {1000, 2000, 3000}, {}};
            // Values climb by 300 a frame, beyond one byte from frame 1 on, while the 8-bit
            // channels above reach just 30 at frame 15.
            for (int16_t f = 0; f <= lastFrame; ++f) c.frames.push_back({uint16_t(300 * f), uint16_t(5 * f), 7});
            d.rotations16.push_back(c);
        }
        // Shared by the two delta translation classes and the scales, which differ in the base
        // value passed.
        auto vectorChannel = [&](float base) {
            cctgen::SkaVectorChannel c{code, {base, base, base}, {}};
            for (int16_t f = 0; f <= lastFrame; ++f) c.frames.push_back({uint16_t(f * 50), uint16_t(f), 9});
            return c;
        };
        if (flags & 0x40) {
            std::vector<std::array<float, 3>> raw;
            for (int16_t f = 0; f <= lastFrame; ++f) raw.push_back({float(f), 0.5f, -0.5f});
            d.rawTranslations.push_back(raw);
        } else if (flags & 0x80) {
            d.delta16Translations.push_back(vectorChannel(1.0f));
        } else if (flags & 0x100) {
            d.delta8Translations.push_back(vectorChannel(2.0f));
        } else {
            // No translation flag still means data: a constant is stored, unlike rotations, where
            // no flag stores nothing. Entry 6 gets (0, 6, 0).
            d.constantTranslations.push_back({0.0f, float(e), 0.0f});
        }
        if (flags & 0x800) d.scales.push_back(vectorChannel(1.0f));
    }
    return cctgen::WriteSkaAnim(d);
}

// `anim` is an index into the bank's animations, which WriteNode turns into a record offset.
CctNodeDesc Leaf(int32_t anim, int16_t slot) {
    CctNodeDesc n{0, slot};
    n.anim = anim;
    return n;
}

CctNodeDesc Inner(uint8_t type, int16_t slot, std::vector<uint32_t> params, std::vector<CctNodeDesc> children) {
    CctNodeDesc n{type, slot, std::move(params)};
    n.children = std::move(children);
    return n;
}

}  // namespace

// Builds three animations and a set of states whose trees nest many node types, for
// BuildCctMotionBank to write. `bones` sizes the animation data, so it should match the count
// given to CctAnimatedCharacter.
CctBankDesc CctAnimatedBank(int32_t bones) {
    CctBankDesc bank;
    CctAnimDesc curves{"curves", 1, 24};
    curves.data = EveryCurveType(bones, 24);
    CctAnimDesc keys{"keys", 1, 16};
    keys.codec = 0;
    // Takes the last frame's number, not a count: frames 0 to 15 are the 16 frames of "keys".
    keys.data = EveryKeyframeClass(bones, 15);
    CctAnimDesc once{"once", 0, 12};
    once.data = EveryCurveType(bones, 12);
    once.events.push_back({3.0f, "Step"});
    // The order fixes the indices that the leaves below use: 0 for curves, 1 for keys and 2 for
    // once. The descriptions are copied here, so their data and events must be complete by now.
    bank.anims = {curves, keys, once};
    CctNodeDesc clip{22, 9, {CctF(2), CctF(10), CctF(0.5f)}};
    clip.anim = 0;
    CctNodeDesc weighted = Inner(3, 20, {21, 0, CctF(4)}, {Leaf(0, 22), Leaf(1, 23)});
    // Parent data is set on the child, and WriteNode links it from the child's own record. It has
    // to be set before the tree is copied into `states`.
    weighted.children[0].parentData = {CctF(1.0f)};
    weighted.children[1].parentData = {CctF(3.0f)};
    CctNodeDesc ranged = Inner(6, 30, {31, 0, 1, CctF(2)}, {Leaf(0, 32), Leaf(2, 33)});
    ranged.children[0].parentData = {CctF(-1.0f), CctF(0.5f)};
    ranged.children[1].parentData = {CctF(0.5f), CctF(2.0f)};
    CctNodeDesc speed = Leaf(2, 41);
    speed.parentData = {1};
    const std::vector<std::pair<std::string, CctNodeDesc>> states = {
        {"idle", Inner(1, 0, {CctF(6), CctF(4), CctF(1), CctF(0)}, {Leaf(0, 1), Leaf(1, 2)})},
        {"walk", Inner(2, 0, {}, {Leaf(0, 1), Inner(4, 2, {}, {Leaf(1, 3), Leaf(2, 4)})})},
        {"run", Inner(5, 0, {0, CctF(0), CctF(2), 5}, {Leaf(0, 1), Inner(21, 2, {0, CctF(1), CctF(1), 6}, {Leaf(1, 3), Leaf(2, 4)})})},
        {"turn", Inner(7, 0, {CctF(0.3f)}, {Inner(8, 1, {CctF(1.5f)}, {speed}), Inner(20, 2, {CctF(0.7f)}, {Leaf(1, 3)})})},
        {"aim", Inner(13, 0, {}, {Inner(9, 1, {CctF(2), CctF(8)}, {Leaf(0, 4)}), Inner(10, 2, {CctF(1), CctF(0.5f), CctF(1)}, {Leaf(1, 5)}), Inner(11, 3, {}, {Inner(15, 6, {CctF(0.5f)}, {Inner(16, 7, {0, CctF(0), CctF(1)}, {Leaf(2, 8)})})})})},
        {"hit", Inner(14, 0, {}, {Inner(17, 1, {0, 10, CctF(1), CctF(3)}, {Leaf(0, 2), Leaf(2, 3)}), Inner(18, 4, {}, {Leaf(1, 5), Leaf(2, 6)})})},
        {"pick", Inner(7, 0, {CctF(0.6f)}, {weighted, ranged})},
        {"misc", Inner(2, 0, {}, {Inner(19, 1, {11, 0, 1}, {Leaf(0, 2)}), Inner(23, 3, {0, CctF(0), CctF(1), 12}, {Leaf(1, 4)}), clip, CctNodeDesc{12, 5}, CctNodeDesc{24, 6}, CctNodeDesc{40, 7}})},
    };
    for (const auto& [name, tree] : states) {
        // Name and tree are added together, so both lists keep the same index for a state.
        bank.states.push_back(name);
        bank.trees.push_back(tree);
    }
    CctNodeDesc empty{12, 0};
    // Makes the stored type byte 0x8C. "none" is also where the last transition in
    // CctAnimatedCharacter starts.
    empty.emptyState = true;
    bank.states.push_back("none");
    bank.trees.push_back(empty);
    return bank;
}

// Pairs with CctAnimatedBank: the transitions name its states, and both ends are stored as hashes,
// so renaming a state in one function means renaming it in the other.
CctCharacterDesc CctAnimatedCharacter(int32_t bones) {
    CctCharacterDesc c;
    c.skeletons.push_back(CctChainSkeleton(bones));
    auto k = [](float v) { return CctConditionDesc{11, v}; };
    // An op 0 root over nine conditions, ops 1 to 9, whose operands are op 11 constants.
    // WriteCondition turns it into 27 records: the root, the nine and 17 leaves.
    const CctConditionDesc every{0, 0, 0,
                                 {{1, 0, 0, {k(0), k(1)}}, {2, 0, 0, {k(1), k(0)}}, {3, 0, 0, {k(0)}},
                                  {4, 0, 0, {k(1), k(1)}}, {5, 0, 0, {k(1), k(2)}}, {6, 0, 0, {k(2), k(1)}},
                                  {7, 0, 0, {k(1), k(2)}}, {8, 0, 0, {k(2), k(2)}}, {9, 0, 0, {k(1), k(2)}}}};
    // The third and fourth transitions add ops 10 and 12, so together with `every` the list covers
    // ops 0 to 12. Entries that give no condition get a null condition pointer.
    c.transitions = {
        {"idle", "walk", 2.0f, 30.0f, 0xFFFFFFFCu, -1.0f, 2.0f, 6.0f, 2, 0, {every}},
        {"walk", "run", 0.0f, 100.0f, 0xFFFFFFFEu, 0.0f, 0.0f, 8.0f, 1, 1},
        {"run", "turn", 0.0f, 100.0f, 5u, 3.0f, 1.0f, 4.0f, 0, 0, {{3, 0, 0, {{10, 0, 0}}}}},
        {"", "aim", 0.0f, 100.0f, 0xFFFFFFFCu, -0.5f, 0.0f, 5.0f, 0, 1, {{12}}},
        {"turn", "hit", 0.0f, 100.0f, 0xFFFFFFFCu, 1.0f, 0.0f, 0.0f, 0, 0},
        {"hit", "pick", 0.0f, 100.0f, 0xFFFFFFFCu, 1.0f, 0.0f, 3.0f, 2, 0},
        {"pick", "misc", 0.0f, 100.0f, 0xFFFFFFFCu, 1.0f, 0.0f, 3.0f, 0, 0},
        {"misc", "idle", 0.0f, 100.0f, 0xFFFFFFFCu, 1.0f, 0.0f, 3.0f, 0, 0},
        {"none", "idle", 0.0f, 100.0f, 0xFFFFFFFEu, 1.0f, 0.0f, 3.0f, 0, 0},
    };
    return c;
}

}  // namespace test
