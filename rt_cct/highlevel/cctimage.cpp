// Fix-up of character files and motion banks: the checks and the records
// kept beside the image.
#include "rt_cct/highlevel/cctimage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "common/assert.h"

namespace {

// Checks a loaded character file or motion bank and builds typed records beside its bytes, which
// stay unchanged. The fix-up table is read first, because each later pointer read asks whether its
// word was listed there. The reader for the file's version then copies records into the vectors of
// a scratch image and turns offsets into addresses once those vectors stop growing. One checked
// reader carries the first fault through all steps, so a refused image gains no records. On
// success the scratch moves into the caller's image, and the accessors at the end hand out the
// character or the bank.
constexpr uint32_t kNull = 0;

// Reads the image's words and pointers; the first fault stops every further
// check and is kept with its offset.
class ImageReader {
public:
    // Keeps a reference, so the image must outlive the reader. Start has to run before pointers
    // are read or records charged: until then the bit table is empty and the budget is 0.
    ImageReader(const CctImage& image) : m_image(image) {}

    bool Failed() const { return !m_fault.empty(); }
    const std::string& Fault() const { return m_fault; }
    uint32_t FaultOffset() const { return m_faultOffset; }

    // The result is false in every case, so a check can report and leave in one statement.
    bool Fail(const char* what, uint32_t offset) {
        if (m_fault.empty()) {
            m_fault = what;
            m_faultOffset = offset;
        }
        return false;
    }

    // Whether [offset, offset + count * size) lies inside the image.
    bool Inside(uint32_t offset, uint64_t count, uint64_t size, const char* what) {
        if (Failed()) return false;
        // The sum is taken in 64 bits: a 32-byte record at 0xFFFFFFF0 would wrap to 0x10 in 32
        // bits and pass, but here it comes to 0x100000010 and fails.
        if (uint64_t(offset) + count * size > m_image.size) return Fail(what, offset);
        return true;
    }

    // Yields 0 after any fault, so a caller may read several fields in a row and test Failed once.
    // The copy also works for unaligned offsets.
    uint32_t U32(uint32_t offset) {
        if (!Inside(offset, 1, 4, "word past the end")) return 0;
        uint32_t v;
        std::memcpy(&v, m_image.base + offset, 4);
        return v;
    }
    int32_t I32(uint32_t offset) { return static_cast<int32_t>(U32(offset)); }
    float F32(uint32_t offset) {
        uint32_t bits = U32(offset);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    uint8_t U8(uint32_t offset) {
        if (!Inside(offset, 1, 1, "byte past the end")) return 0;
        return m_image.base[offset];
    }

    // The offset a pointer word holds, or kNull. A word the fix-up table does
    // not list must hold 0.
    uint32_t Ptr(uint32_t offset) {
        // The read comes first because it proves that the offset lies inside the image;
        // IsPointerWord indexes its table without a check of its own.
        const uint32_t value = U32(offset);
        if (Failed()) return kNull;
        // Offset 0 is the file header, so 0 can stand for null. A null pointer is an unlisted word
        // holding 0, while a listed word holding 0 is a fault.
        if (IsPointerWord(offset))
            return value == kNull ? Fail("pointer to the file header", offset), kNull : value;
        if (value != 0) Fail("pointer word missing from the fix-up table", offset);
        return kNull;
    }

    // A pointer to `count` records of `size` bytes; kNull for none.
    uint32_t Array(uint32_t offset, int32_t count, uint32_t size, const char* what) {
        // Tested before the casts below, which would turn -1 into 4294967295.
        if (count < 0) {
            Fail(what, offset);
            return kNull;
        }
        // A null pointer with a positive count passes here, and the caller decides whether that is
        // a fault or an empty list. The offset is returned even when the range check fails, so
        // Failed has to be tested before it is used.
        const uint32_t target = Ptr(offset);
        if (target != kNull && Inside(target, uint32_t(count), size, what))
            Charge(uint64_t(uint32_t(count)) * size, offset);
        return target;
    }

    // Every record read is charged against the file's size, so records that
    // many pointers share cannot make the recorded copies outgrow the input.
    bool Charge(uint64_t bytes, uint32_t offset) {
        // In a 1000-byte file a 600-byte array leaves 400 for everything else, so a second pointer
        // to the same array is refused.
        if (bytes > m_budget) return Fail("records shared beyond the file's size", offset);
        m_budget -= bytes;
        return true;
    }

    // The fix-up table's entries as one bit per word of the image.
    void MarkPointerWord(uint32_t offset) {
        const uint32_t word = offset / 4;
        // Offset 300 is word 75, kept as bit 11 of element 1. Marking a word twice changes
        // nothing.
        m_pointerBits[word >> 6] |= uint64_t(1) << (word & 63);
    }
    // Empties the reader's table, so no pointer may be read through this reader afterwards.
    std::vector<uint64_t> TakePointerBits() { return std::move(m_pointerBits); }
    bool IsPointerWord(uint32_t offset) const {
        const uint32_t word = offset / 4;
        // An unaligned offset counts as not listed, so Ptr accepts it only when it holds 0.
        return offset % 4 == 0 && ((m_pointerBits[word >> 6] >> (word & 63)) & 1u);
    }

    // A pointer to a zero-terminated text inside the image, or null.
    const char* Text(uint32_t offset) {
        // Null means either no text or a fault; a caller that must tell them apart asks Failed.
        const uint32_t target = Ptr(offset);
        if (target == kNull || Failed()) return nullptr;
        // A text is terminated exactly when a zero byte follows it somewhere,
        // that is when it starts at or before the image's last zero byte.
        if (!m_hasZero || target > m_lastZero) {
            Fail("text not terminated", target);
            return nullptr;
        }
        return reinterpret_cast<const char*>(m_image.base + target);
    }

    void Start() {
        m_budget = m_image.size;
        // One element covers 64 words, which is 256 bytes, and the extra one takes the remainder.
        m_pointerBits.assign(m_image.size / 256 + 1, 0);
        // One backward search here spares the texts a scan each: with the last zero at 500, a text
        // at 480 ends inside the image and one at 501 cannot.
        const void* last = memrchr(m_image.base, 0, m_image.size);
        m_hasZero = last != nullptr;
        m_lastZero = m_hasZero ? uint32_t(static_cast<const uint8_t*>(last) - m_image.base) : 0;
    }

private:
    const CctImage& m_image;
    std::string m_fault;
    uint32_t m_faultOffset = 0;
    uint64_t m_budget = 0;
    std::vector<uint64_t> m_pointerBits;
    bool m_hasZero = false;
    uint32_t m_lastZero = 0;
};

// Reads the fix-up table into the reader's pointer bits, checking each word and
// the offset it holds.
bool ReadFixupTable(CctImage* image, ImageReader& r) {
    // Word 0 gives the table's offset, and the table is a list of word offsets ended by 0. If word
    // 0 itself holds 0, the table starts and ends there and lists no pointers.
    const uint32_t table = r.U32(0);
    if (r.Failed()) return false;
    if (table % 4 != 0 || table >= image->size) return r.Fail("fix-up table outside the file", 0);
    for (uint32_t at = table;; at += 4) {
        if (at + 4 > image->size) return r.Fail("fix-up table not terminated", table);
        const uint32_t word = r.U32(at);
        if (word == 0) break;
        if (word % 4 != 0 || uint64_t(word) + 4 > image->size)
            return r.Fail("fix-up entry outside the file or unaligned", at);
        // This covers every listed word, even one that no reader visits later. A target of 0 gets
        // through here and fails in Ptr if the word is read as a pointer.
        if (r.U32(word) >= image->size) return r.Fail("pointer target outside the file", word);
        r.MarkPointerWord(word);
    }
    return true;
}

bool ReadConditions(CctImage* image, ImageReader& r, CctImage& out, uint32_t transitions, int32_t count);

// The bone index is copied as it stands; the caller checks it, because the valid range depends on
// the skeleton.
ChrCntl_Locator ReadLocator(ImageReader& r, uint32_t at) {
    ChrCntl_Locator locator{};
    locator.hash = r.U32(at);
    for (int i = 0; i < 4; ++i) locator.quat[i] = r.F32(at + 16 + 4 * i);
    for (int i = 0; i < 3; ++i) locator.offset[i] = r.F32(at + 32 + 4 * i);
    locator.bone = r.I32(at + 44);
    return locator;
}

// Sizes the per-bone records from a quick look at the bone counts, so they
// are not moved as they grow; capped by what the file can hold. The checks
// come after, in order.
void ReserveBones(const CctImage& image, uint32_t skeletons, int32_t numSkeletons, CctImage& out) {
    uint64_t bones = 0;
    for (int32_t s = 0; s < numSkeletons && bones < image.size / CCT_BONE_SIZE; ++s) {
        const uint64_t at = skeletons + uint64_t(uint32_t(s)) * CCT_SKELETON_SIZE;
        if (at + 4 > image.size) break;
        int32_t count;
        std::memcpy(&count, image.base + at, 4);
        // A negative count adds nothing here and is refused later by ReadCharacter.
        if (count > 0) bones += uint32_t(count);
    }
    bones = std::min<uint64_t>(bones, image.size / CCT_BONE_SIZE);
    out.parents.reserve(size_t(bones));
    out.boneNames.reserve(size_t(std::min<uint64_t>(bones, image.size / CCT_BONE_NAME_SIZE)));
    out.skeletons.reserve(size_t(std::max(numSkeletons, 0)));
    out.locatorSets.reserve(size_t(std::max(numSkeletons, 0)));
}

// The character's skeletons with their bones, name indices and locators.
// Pointers between the records are set once every vector has its final size.
bool ReadCharacter(CctImage* image, ImageReader& r, CctImage& out) {
    if (!r.Inside(0, 1, CCT_CHARACTER_SIZE, "character record past the end")) return false;
    ChrCntl_Character& c = out.character;
    // The record must refer to the caller's image, because out is the scratch one and ends with
    // the fix-up call.
    c.image = image;
    c.numSkeletons = r.I32(24);
    const uint32_t skeletons = r.Array(28, c.numSkeletons, CCT_SKELETON_SIZE, "skeleton array");
    c.numTransitions = r.I32(32);
    const uint32_t transitions =
        r.Array(36, c.numTransitions, CCT_TRANSITION_SIZE, "transition array");
    c.scale = r.F32(52);
    const uint32_t locatorTable = r.Ptr(72);
    if (r.Failed()) return false;
    // The table has no count of its own. It holds one set for each skeleton, so it is checked and
    // charged with the skeleton count, and a table without skeletons is refused.
    if (locatorTable != kNull && skeletons != kNull)
        if (r.Inside(locatorTable, uint32_t(c.numSkeletons), CCT_LOCATOR_SET_SIZE, "locator table"))
            r.Charge(uint64_t(uint32_t(c.numSkeletons)) * CCT_LOCATOR_SET_SIZE, 72);
    if (locatorTable != kNull && skeletons == kNull)
        return r.Fail("locator table without skeletons", 72);

    // Start positions are kept in place of addresses, because the vectors may move their contents
    // while later skeletons are added.
    std::vector<size_t> parentStart, nameStart, locatorStart;
    const int32_t numSkeletons = skeletons == kNull ? 0 : c.numSkeletons;
    ReserveBones(*image, skeletons, numSkeletons, out);
    for (int32_t s = 0; s < numSkeletons && !r.Failed(); ++s) {
        const uint32_t at = skeletons + uint32_t(s) * CCT_SKELETON_SIZE;
        const int32_t numBones = r.I32(at);
        // The view sizes its buffers from a signed 16-bit count.
        if (numBones < 0 || numBones > INT16_MAX) return r.Fail("bone count out of range", at);
        const uint32_t bones = r.Array(at + 4, numBones, CCT_BONE_SIZE, "bone array");
        const uint32_t bind = r.Array(at + 8, numBones, CCT_BIND_MATRIX_SIZE, "bind matrices");
        const uint32_t names = r.Array(at + 12, numBones, CCT_BONE_NAME_SIZE, "bone-name index");
        if (r.Failed()) return false;
        // Bones are required, while the bind matrices and the name index may be absent and then
        // stay null.
        if (bones == kNull && numBones > 0) return r.Fail("skeleton without bones", at + 4);
        // Bind matrices are used where they lie in the file, so the image's bytes must outlive the
        // skeleton. The parent and name pointers are filled in after the loop.
        ChrCntl_Skeleton skeleton{numBones, nullptr, bind ? image->base + bind : nullptr, nullptr};
        parentStart.push_back(out.parents.size());
        for (int32_t b = 0; b < numBones; ++b) {
            // A parent has to be -1 or a lower index: bone 3 may name -1, 0, 1 or 2, and bone 0
            // must hold -1. A forward walk therefore meets a parent before its children, and the
            // hierarchy cannot loop.
            const int32_t parent = r.I32(bones + uint32_t(b) * CCT_BONE_SIZE);
            if (parent < -1 || parent >= b)
                return r.Fail("bone parent not before its bone", bones + uint32_t(b) * CCT_BONE_SIZE);
            out.parents.push_back(parent);
        }
        // SIZE_MAX marks a skeleton without a name index, since 0 is a valid start position.
        nameStart.push_back(names == kNull ? SIZE_MAX : out.boneNames.size());
        for (int32_t b = 0; names != kNull && b < numBones; ++b) {
            const uint32_t entry = names + uint32_t(b) * CCT_BONE_NAME_SIZE;
            ChrCntl_BoneName name{r.U32(entry), r.I32(entry + 16)};
            if (name.boneIndex < 0 || name.boneIndex >= numBones)
                return r.Fail("bone-name entry names a bone out of range", entry);
            // Hashes must not decrease, though equal ones are allowed. The test on b keeps a
            // skeleton's first entry from being compared with the last entry of the skeleton
            // before it.
            if (b > 0 && name.hash < out.boneNames.back().hash)
                return r.Fail("bone-name index not sorted", entry);
            out.boneNames.push_back(name);
        }
        locatorStart.push_back(out.locators.size());
        ChrCntl_LocatorSet set{0, nullptr};
        if (locatorTable != kNull) {
            const uint32_t setAt = locatorTable + uint32_t(s) * CCT_LOCATOR_SET_SIZE;
            set.count = r.I32(setAt);
            const uint32_t list = r.Array(setAt + 4, set.count, CCT_LOCATOR_SIZE, "locator array");
            // A set with a count but no list is taken as empty.
            if (list == kNull) set.count = 0;
            for (int32_t l = 0; l < set.count && !r.Failed(); ++l) {
                ChrCntl_Locator locator = ReadLocator(r, list + uint32_t(l) * CCT_LOCATOR_SIZE);
                if (locator.bone < 0 || locator.bone >= numBones)
                    return r.Fail("locator bone out of range", list + uint32_t(l) * CCT_LOCATOR_SIZE + 44);
                out.locators.push_back(locator);
            }
        }
        out.skeletons.push_back(skeleton);
        out.locatorSets.push_back(set);
    }
    // The loop above can end on a fault without returning, so this is tested before addresses are
    // taken.
    if (r.Failed()) return false;
    for (size_t s = 0; s < out.skeletons.size(); ++s) {
        // These vectors have their final size now, so addresses into them hold.
        out.skeletons[s].parents = out.parents.data() + parentStart[s];
        if (nameStart[s] != SIZE_MAX) out.skeletons[s].boneNames = out.boneNames.data() + nameStart[s];
        out.locatorSets[s].locators = out.locators.data() + locatorStart[s];
    }
    c.skeletons = skeletons == kNull ? nullptr : out.skeletons.data();
    c.transitions = transitions == kNull ? nullptr : image->base + transitions;
    // Transitions stay as raw bytes in the image; their condition expressions are copied into
    // records.
    if (transitions != kNull && !ReadConditions(image, r, out, transitions, c.numTransitions)) return false;
    c.conditions = out.transitionConditions.empty() ? nullptr : out.transitionConditions.data();
    // Without a table in the file this is null, although locatorSets then still holds an empty set
    // for each skeleton.
    c.locatorTable = locatorTable == kNull ? nullptr : out.locatorSets.data();
    return true;
}

// One animation's events and their parameters.
bool ReadEvents(ImageReader& r, CctImage& out, ChrCntl_Anim& anim, uint32_t at,
                std::vector<std::pair<size_t, size_t>>& eventParams) {
    // The event count was read from the animation record without a check, and Array refuses a
    // negative one.
    const uint32_t events = r.Array(at + 32, anim.numEvents, CCT_EVENT_SIZE, "event array");
    if (r.Failed()) return false;
    if (events == kNull) anim.numEvents = 0;
    for (int32_t e = 0; e < anim.numEvents; ++e) {
        const uint32_t ev = events + uint32_t(e) * CCT_EVENT_SIZE;
        ChrCntl_EventInfo info{};
        info.frame = r.F32(ev);
        info.name = r.Text(ev + 4);
        info.paramBlock.numParams = r.U8(ev + 8);
        info.paramBlock.exclusionTimeIdx = static_cast<int8_t>(r.U8(ev + 9));
        info.paramBlock.historyIdx = static_cast<int8_t>(r.U8(ev + 10));
        const uint32_t params =
            r.Array(ev + 12, info.paramBlock.numParams, CCT_EVENT_PARAM_SIZE, "event parameters");
        if (r.Failed()) return false;
        // A missing event list counts as no events, but a missing parameter list with a count
        // above 0 is a fault.
        if (params == kNull && info.paramBlock.numParams > 0)
            return r.Fail("event parameters missing", ev + 12);
        // One pair per event, in step with out.events: where its parameters start and how many
        // there are. ReadMotionBank turns the pairs into addresses when out.params is complete.
        eventParams.push_back({out.params.size(), info.paramBlock.numParams});
        for (uint32_t p = 0; p < info.paramBlock.numParams; ++p) {
            const uint32_t pa = params + p * CCT_EVENT_PARAM_SIZE;
            ChrCntl_EventParam param{};
            param.type = r.U32(pa);
            // The word of a string parameter is a pointer and must be in the fix-up table. Other
            // types are stored as their raw 32 bits, floats included.
            if (param.type == CHRCNTL_EVENT_PARAM_STRING) param.value.s = r.Text(pa + 4);
            else param.value.i = r.I32(pa + 4);
            if (r.Failed()) return false;
            out.params.push_back(param);
        }
        out.events.push_back(info);
    }
    return !r.Failed();
}

// Records that point at further records (blend-tree nodes, condition nodes),
// collected from their roots: each offset once, with its children's offsets.
struct Graph {
    // A record's position in offsets is its number, and index maps the file offset back to that
    // number.
    std::vector<uint32_t> offsets;
    std::unordered_map<uint32_t, uint32_t> index;
    // The children of record n start at children[firstChild[n]], and there are numChildren[n] of
    // them.
    std::vector<uint32_t> firstChild, numChildren;
    std::vector<uint32_t> children;  // offsets; 0 for a missing child
};

// `read` checks the record at an offset and appends its children's offsets.
template <typename Read>
bool ReadGraph(ImageReader& r, const std::vector<uint32_t>& roots, const Read& read, Graph& g) {
    // With nothing but null roots the graph stays empty, and the callers then have no records to
    // link.
    if (std::all_of(roots.begin(), roots.end(), [](uint32_t root) { return root == kNull; })) return true;
    // Reversed so that the first root is popped first; children are pushed in reverse below for
    // the same reason. If A has two leaves B and C, the numbers are A 0, B 1 and C 2.
    std::vector<uint32_t> pending(roots.rbegin(), roots.rend());
    std::vector<uint32_t> kids;
    while (!pending.empty()) {
        const uint32_t at = pending.back();
        pending.pop_back();
        // Tested when popped, as one offset can be waiting several times. This also ends the walk
        // when records form a loop, which is looked for afterwards.
        if (at == kNull || g.index.count(at)) continue;
        kids.clear();
        // A successful call has to append one record to the caller's own list, which keeps that
        // list parallel to offsets.
        if (!read(at, kids)) return false;
        g.index[at] = uint32_t(g.offsets.size());
        g.offsets.push_back(at);
        g.firstChild.push_back(uint32_t(g.children.size()));
        g.numChildren.push_back(uint32_t(kids.size()));
        g.children.insert(g.children.end(), kids.begin(), kids.end());
        for (auto k = kids.rbegin(); k != kids.rend(); ++k) pending.push_back(*k);
    }
    // Depth-first with an explicit stack: a child still on the stack is a
    // loop; a path longer than the depth limit is refused.
    enum : uint8_t { kNew, kOpen, kDone };
    // A record marked kOpen is on the stack; kDone means that everything below it has been
    // measured.
    struct Visit {
        uint8_t mark = kNew;
        int32_t height = 1;  // of the longest path down from the record
    };
    std::vector<Visit> visit(g.offsets.size());
    for (uint32_t root = 0; root < g.offsets.size(); ++root) {
        if (visit[root].mark != kNew) continue;
        std::vector<std::pair<uint32_t, uint32_t>> stack{{root, 0}};
        visit[root].mark = kOpen;
        while (!stack.empty()) {
            // These references point into the stack and go stale at push_back, so next is advanced
            // beforehand and both are fetched again on the next round.
            auto& [node, next] = stack.back();
            if (next < g.numChildren[node]) {
                const uint32_t childAt = g.children[g.firstChild[node] + next++];
                if (childAt == kNull) continue;
                const uint32_t child = g.index[childAt];
                // An open child is this record or one above it on the path. A child already done
                // is a shared subtree, which is allowed and not walked again.
                if (visit[child].mark == kOpen) return r.Fail("tree loops back on itself", childAt);
                if (visit[child].mark == kNew) {
                    visit[child].mark = kOpen;
                    stack.push_back({child, 0});
                }
                continue;
            }
            // The children are all done here, so their heights are final. A leaf has height 1, and
            // in a chain A, B, C the heights are 3, 2 and 1.
            for (uint32_t c = 0; c < g.numChildren[node]; ++c) {
                const uint32_t childAt = g.children[g.firstChild[node] + c];
                if (childAt != kNull)
                    visit[node].height = std::max(visit[node].height, visit[g.index[childAt]].height + 1);
            }
            if (visit[node].height > CCT_MAX_TREE_DEPTH) return r.Fail("tree deeper than its limit", g.offsets[node]);
            visit[node].mark = kDone;
            stack.pop_back();
        }
    }
    return true;
}

// Up to `count` words from `at`, 0 past the image's end.
void CopyWords(ImageReader& r, const CctImage& image, uint32_t at, uint32_t* out, uint32_t count) {
    // The number of words is fixed, and a short source is filled up with 0 in place of a fault:
    // four words asked for 8 bytes before the end give two words and two zeros.
    for (uint32_t i = 0; i < count; ++i)
        out[i] = at != kNull && uint64_t(at) + 4 * i + 4 <= image.size ? r.U32(at + 4 * i) : 0;
}

// Nodes of these two types keep an animation pointer at offset 12, where other types keep their
// list of children.
bool IsAnimNode(uint8_t type) { return type == 0 || type == 22; }

// Every blend tree of the bank's states as node records beside the image.
bool ReadNodes(CctImage* image, ImageReader& r, CctImage& out) {
    // At this point rootNode still holds a file offset; the last loop of this function replaces it
    // with the address of the node record.
    std::vector<uint32_t> roots;
    for (const ChrCntl_State& s : out.states)
        roots.push_back(s.rootNode ? uint32_t(reinterpret_cast<uintptr_t>(s.rootNode)) : kNull);
    // Animation records by offset, looked up by binary search.
    std::vector<std::pair<uint32_t, uint32_t>> animAt;
    if (std::any_of(roots.begin(), roots.end(), [](uint32_t root) { return root != kNull; })) {
        animAt.reserve(out.anims.size());
        for (size_t a = 0; a < out.anims.size(); ++a) animAt.push_back({out.anims[a].offset, uint32_t(a)});
        std::sort(animAt.begin(), animAt.end());
    }
    Graph g;
    std::vector<ChrCntl_Node> nodes;
    std::vector<uint32_t> animOffsets;
    auto read = [&](uint32_t at, std::vector<uint32_t>& kids) {
        // The graph reads an offset once, so a subtree shared by many states is charged a single
        // time.
        if (!r.Inside(at, 1, CCT_NODE_SIZE, "node record") || !r.Charge(CCT_NODE_SIZE, at)) return false;
        ChrCntl_Node n{};
        const uint8_t first = r.U8(at);
        // The low six bits are the type and the top bit is the empty state: 0x96 gives type 22
        // with emptyState set.
        n.type = first & 0x3F;
        n.emptyState = (first & 0x80) != 0;
        const int8_t stored = static_cast<int8_t>(r.U8(at + 1));
        // Two bytes, the low one first: 0x34 and 0x12 give 0x1234.
        n.valueIndex = static_cast<int16_t>(r.U8(at + 2) | r.U8(at + 3) << 8);
        CopyWords(r, *image, r.Ptr(at + 4), n.params, 4);
        const uint32_t data = r.Ptr(at + 8);
        // Kept as a flag because absent data is copied as zeros and would otherwise look like data
        // that holds zeros.
        n.hasParentData = data != kNull;
        CopyWords(r, *image, data, n.parentData, 2);
        uint32_t anim = kNull;
        if (IsAnimNode(n.type)) {
            if (!r.Inside(at, 1, 16, "node record")) return false;
            anim = r.Ptr(at + 12);
        } else {
            // A negative stored count is read as no children.
            const int32_t count = stored < 0 ? 0 : stored;
            if (!r.Inside(at + 12, uint32_t(count), 4, "node children") || !r.Charge(uint64_t(count) * 4, at))
                return false;
            // A null child keeps its slot, so the children after it stay at their positions.
            for (int32_t c = 0; c < count; ++c) kids.push_back(r.Ptr(at + 12 + 4 * uint32_t(c)));
            // The first child's word at 12 may name an animation (event nodes read it).
            if (count > 0) anim = r.Ptr(at + 12);
            n.numChildren = int8_t(count);
        }
        if (r.Failed()) return false;
        // Both lists grow together, so the graph's record number indexes nodes and animOffsets
        // alike.
        nodes.push_back(n);
        animOffsets.push_back(anim);
        return true;
    };
    if (!ReadGraph(r, roots, read, g)) return false;
    // The nodes reach their final vector before the address of any of them is taken.
    out.nodes = std::move(nodes);
    out.nodeChildren.resize(g.children.size());
    for (size_t c = 0; c < g.children.size(); ++c)
        out.nodeChildren[c] = g.children[c] == kNull ? nullptr : &out.nodes[g.index[g.children[c]]];
    for (size_t n = 0; n < out.nodes.size(); ++n) {
        out.nodes[n].children = out.nodes[n].numChildren ? &out.nodeChildren[g.firstChild[n]] : nullptr;
        // Of two records at one offset the first read is named, as a map keeping its first entry would.
        auto found = std::lower_bound(animAt.begin(), animAt.end(), std::pair<uint32_t, uint32_t>{animOffsets[n], 0});
        // An offset that belongs to no animation leaves anim null. This sorts out the word at
        // offset 12 of a node with children, which may name a child node instead.
        out.nodes[n].anim = found == animAt.end() || found->first != animOffsets[n] ? nullptr : &out.anims[found->second];
    }
    for (ChrCntl_State& s : out.states)
        if (s.rootNode)
            s.rootNode = &out.nodes[g.index[uint32_t(reinterpret_cast<uintptr_t>(s.rootNode))]];
    return true;
}

// The transitions' condition expressions as records beside the image.
bool ReadConditions(CctImage* image, ImageReader& r, CctImage& out, uint32_t transitions, int32_t count) {
    (void)image;
    std::vector<uint32_t> roots;
    // The condition pointer lies at offset 16 of a transition, and null stands for a transition
    // without a condition.
    for (int32_t t = 0; t < count; ++t) roots.push_back(r.Ptr(transitions + uint32_t(t) * CCT_TRANSITION_SIZE + 16));
    if (r.Failed()) return false;
    Graph g;
    std::vector<ChrCntl_Condition> nodes;
    auto read = [&](uint32_t at, std::vector<uint32_t>& kids) {
        if (!r.Inside(at, 1, CCT_CONDITION_SIZE, "condition record") || !r.Charge(CCT_CONDITION_SIZE, at))
            return false;
        ChrCntl_Condition c{};
        c.op = r.U8(at);
        c.numOperands = static_cast<int8_t>(r.U8(at + 1));
        c.variable = static_cast<int16_t>(r.U8(at + 2) | r.U8(at + 3) << 8);
        c.constant = r.F32(at + 4);
        // For ops 10 and 11 the operand list is not read and count stays 0, though numOperands
        // keeps the stored byte. Code that walks the operands has to go by count.
        if (c.op != 10 && c.op != 11 && c.numOperands > 0) {
            const uint32_t list = r.Array(at + 8, c.numOperands, 4, "condition operands");
            if (list == kNull && !r.Failed()) return r.Fail("condition operands missing", at + 8);
            for (int32_t i = 0; i < c.numOperands && !r.Failed(); ++i) {
                const uint32_t operand = r.Ptr(list + 4 * uint32_t(i));
                // A blend tree may have null children, but a condition may not have null operands,
                // so the operand addresses below are set without a null test.
                if (operand == kNull && !r.Failed()) return r.Fail("null condition operand", list + 4 * uint32_t(i));
                kids.push_back(operand);
            }
            c.count = c.numOperands;
        }
        if (r.Failed()) return false;
        nodes.push_back(c);
        return true;
    };
    if (!ReadGraph(r, roots, read, g)) return false;
    out.conditionNodes = std::move(nodes);
    out.conditionOperands.resize(g.children.size());
    for (size_t c = 0; c < g.children.size(); ++c)
        out.conditionOperands[c] = &out.conditionNodes[g.index[g.children[c]]];
    for (size_t n = 0; n < out.conditionNodes.size(); ++n)
        out.conditionNodes[n].operands = out.conditionNodes[n].count ? &out.conditionOperands[g.firstChild[n]] : nullptr;
    // Null roots get an entry too, so a transition and its condition share one index.
    for (uint32_t root : roots)
        out.transitionConditions.push_back(root == kNull ? nullptr : &out.conditionNodes[g.index[root]]);
    return true;
}

// Sizes the event and parameter records from a quick look at the counts, so
// they are not moved as they grow. It only peeks: the checks come after, in
// order, so the first fault is still the one reported. The sizes are capped
// by what the file can hold.
void ReserveEvents(const CctImage& image, uint32_t anims, int32_t numAnims, CctImage& out,
                   std::vector<std::pair<size_t, size_t>>& eventParams) {
    auto peek = [&](uint64_t at) -> uint32_t {
        if (at + 4 > image.size) return 0;
        uint32_t v;
        std::memcpy(&v, image.base + at, 4);
        return v;
    };
    uint64_t events = 0, params = 0;
    for (int32_t a = 0; a < numAnims && events < image.size / CCT_EVENT_SIZE; ++a) {
        const uint32_t at = peek(anims + uint64_t(uint32_t(a)) * 4);
        const int32_t count = int32_t(peek(uint64_t(at) + 28));
        const uint32_t list = peek(uint64_t(at) + 32);
        // The list has to fit inside the file before the parameter counts in it are added up. An
        // animation that looks wrong is passed over here and left to the real checks.
        if (count <= 0 || uint64_t(list) + uint64_t(count) * CCT_EVENT_SIZE > image.size) continue;
        events += uint32_t(count);
        // Byte 8 of an event record is its parameter count, the same byte that ReadEvents takes.
        for (int32_t e = 0; e < count; ++e) params += image.base[list + uint32_t(e) * CCT_EVENT_SIZE + 8];
    }
    // Several animations may name one event list, so the sums can exceed what the file has room
    // for.
    events = std::min<uint64_t>(events, image.size / CCT_EVENT_SIZE);
    params = std::min<uint64_t>(params, image.size / CCT_EVENT_PARAM_SIZE);
    out.events.reserve(size_t(events));
    eventParams.reserve(size_t(events));
    out.params.reserve(size_t(params));
}

// States come first, then animations with their events, and the blend trees last, because nodes
// point at animation records and states point at nodes. Event and parameter addresses are set just
// before the trees, when those vectors are complete.
bool ReadMotionBank(CctImage* image, ImageReader& r, CctImage& out) {
    if (!r.Inside(0, 1, CCT_MOTION_BANK_SIZE, "motion bank record past the end")) return false;
    ChrCntl_MotionBank& bank = out.bank;
    bank.numStates = r.I32(32);
    const uint32_t states = r.Array(36, bank.numStates, 4, "state array");
    bank.numAnims = r.I32(40);
    const uint32_t anims = r.Array(44, bank.numAnims, 4, "animation array");
    if (r.Failed()) return false;
    if (states == kNull) bank.numStates = 0;
    if (anims == kNull) bank.numAnims = 0;
    // Array has checked both counts against the file, so the memory reserved here is bounded by
    // the file's size.
    out.states.reserve(size_t(bank.numStates));
    out.anims.reserve(size_t(bank.numAnims));
    for (int32_t s = 0; s < bank.numStates; ++s) {
        const uint32_t at = r.Ptr(states + uint32_t(s) * 4);
        if (!r.Failed() && at == kNull) return r.Fail("null state", states + uint32_t(s) * 4);
        if (!r.Inside(at, 1, CCT_STATE_SIZE, "state record") || !r.Charge(CCT_STATE_SIZE, at))
            return false;
        const char* name = r.Text(at);
        const uint32_t root = r.Ptr(at + 4);
        if (r.Failed()) return false;
        // A state must have a name, whereas an event may go without one and keeps a null name.
        if (name == nullptr) return r.Fail("state without a name", at);
        // State names are hashed, and the name hash takes ASCII only; a name
        // counts against the budget, as many states may share one text.
        const size_t length = std::strlen(name);
        if (!r.Charge(length, at)) return false;
        if (std::any_of(name, name + length, [](char c) { return static_cast<unsigned char>(c) >= 128; }))
            return r.Fail("state name not ASCII", at);
        // The root's offset until the trees are read.
        out.states.push_back({name, reinterpret_cast<const ChrCntl_Node*>(uintptr_t(root))});
    }
    std::vector<std::pair<size_t, size_t>> animEvents, eventParams;
    ReserveEvents(*image, anims, bank.numAnims, out, eventParams);
    animEvents.reserve(size_t(bank.numAnims));
    for (int32_t a = 0; a < bank.numAnims; ++a) {
        const uint32_t at = r.Ptr(anims + uint32_t(a) * 4);
        if (!r.Failed() && at == kNull) return r.Fail("null animation", anims + uint32_t(a) * 4);
        if (!r.Inside(at, 1, CCT_ANIM_SIZE, "animation record") || !r.Charge(CCT_ANIM_SIZE, at))
            return false;
        ChrCntl_Anim anim{};
        anim.image = image;
        anim.offset = at;
        anim.nameHash = r.U32(at);
        anim.looping = r.U32(at + 8);
        anim.numFrames = r.I32(at + 12);
        anim.modelIndex = r.U32(at + 16);
        anim.codec = r.U32(at + 20);
        anim.fileData = r.Ptr(at + 24);
        anim.data = anim.fileData;
        anim.numEvents = r.I32(at + 28);
        // Binding points a null data pointer at the record's inline data, and
        // prepares a keyframe header at the next 16-byte boundary from 36.
        if (anim.fileData == kNull)
            r.Inside(at, 1, CCT_ANIM_INLINE_DATA, "inline animation data past the end");
        if (anim.codec == 0) {
            // A record at 100 gives 136, which is rounded up to 144; a record at 108 gives 144 and
            // stays there.
            anim.keyHeader = (at + 36 + 15) & ~15u;
            r.Inside(anim.keyHeader, 1, CCT_KEYFRAME_HEADER_SIZE, "keyframe header past the end");
        }
        const size_t firstEvent = out.events.size();
        // Also ends the loop for a fault from the two range checks above, whose results are not
        // tested: the fault stays set, and ReadEvents returns false on it.
        if (!ReadEvents(r, out, anim, at, eventParams)) return false;
        animEvents.push_back({firstEvent, out.events.size() - firstEvent});
        out.anims.push_back(anim);
    }
    // The pairs follow the order of out.events. An event without parameters gets null in place of
    // an address.
    for (size_t e = 0; e < out.events.size(); ++e)
        out.events[e].paramBlock.params =
            eventParams[e].second ? out.params.data() + eventParams[e].first : nullptr;
    for (size_t a = 0; a < out.anims.size(); ++a)
        out.anims[a].events = animEvents[a].second ? out.events.data() + animEvents[a].first : nullptr;
    // Has to follow the loop over the animations, because nodes keep addresses of out.anims
    // records and that vector must no longer grow.
    if (!ReadNodes(image, r, out)) return false;
    bank.states = out.states.empty() ? nullptr : out.states.data();
    bank.anims = out.anims.empty() ? nullptr : out.anims.data();
    return true;
}

}  // namespace

// Types are not converted: a float parameter asked for as an int gives the fallback, as does an
// index outside the block.
int32_t ChrCntl_EventParamBlock::GetInt(int index, int32_t fallback) const {
    if (index < 0 || index >= numParams || params[index].type != CHRCNTL_EVENT_PARAM_INT)
        return fallback;
    return params[index].value.i;
}

float ChrCntl_EventParamBlock::GetFloat(int index, float fallback) const {
    if (index < 0 || index >= numParams || params[index].type != CHRCNTL_EVENT_PARAM_FLOAT)
        return fallback;
    return params[index].value.f;
}

// A string parameter with a null text counts as missing, so the result is null only when the
// fallback is.
const char* ChrCntl_EventParamBlock::GetString(int index, const char* fallback) const {
    if (index < 0 || index >= numParams || params[index].type != CHRCNTL_EVENT_PARAM_STRING ||
        params[index].value.s == nullptr)
        return fallback;
    return params[index].value.s;
}

// Returns 1 on success and for an image already fixed up. A refused image gets its error text and
// 0, and since fixedUp stays false, a later call repeats the checks.
int ChrCntl_FixupPointers(CctImage* image) {
    ZU_CHECK(image, 0);
    if (image->fixedUp) return 1;
    // Everything is read into a scratch view first, so a refused image keeps
    // nothing of the attempt.
    CctImage scratch;
    scratch.base = image->base;
    scratch.size = image->size;
    ImageReader r(scratch);
    // Eight bytes hold the table's offset and the version, the two words read for either kind of
    // file. Start waits for this test because it searches the image's bytes.
    bool ok = image->base != nullptr && image->size >= 8;
    if (ok) r.Start();
    if (!ok) r.Fail("file shorter than its header", 0);
    if (ok) ok = ReadFixupTable(&scratch, r);
    if (ok) {
        scratch.version = r.U32(4);
        // The readers need both images: scratch receives the records, while the addresses of the
        // image and its bytes are taken from the caller's image, which remains after this call.
        if (scratch.version == CHRCNTL_CHARACTER_VERSION) ok = ReadCharacter(image, r, scratch);
        else if (scratch.version == CHRCNTL_MOTION_BANK_VERSION) ok = ReadMotionBank(image, r, scratch);
        else ok = r.Fail("unknown version", 4);
    }
    if (!ok || r.Failed()) {
        char text[160];
        std::snprintf(text, sizeof text, "%s at offset 0x%x", r.Fault().c_str(), r.FaultOffset());
        image->error = text;
        ZU_WARNING(false, "ChrCntl_FixupPointers: %s: %s\n", image->name.c_str(), text);
        return 0;
    }
    scratch.pointerBits = r.TakePointerBits();
    // The assignment replaces the whole image, so the name is held aside and put back. Moving a
    // vector hands over its storage, so addresses taken into the scratch vectors still hold in the
    // caller's image.
    std::string name = std::move(image->name);
    *image = std::move(scratch);
    image->name = std::move(name);
    image->error.clear();
    image->fixedUp = true;
    return 1;
}

// An image holds either a character or a bank, told apart by the version, so the wrong kind gives
// null, as does an image not yet fixed up. The record is part of the image and lives no longer
// than it does.
ChrCntl_Character* CctImageCharacter(CctImage* image) {
    if (image == nullptr || !image->fixedUp || image->version != CHRCNTL_CHARACTER_VERSION)
        return nullptr;
    return &image->character;
}

ChrCntl_MotionBank* CctImageMotionBank(CctImage* image) {
    if (image == nullptr || !image->fixedUp || image->version != CHRCNTL_MOTION_BANK_VERSION)
        return nullptr;
    return &image->bank;
}
