/*
 * Reduces the colours of one or more images to a palette and maps images onto it. Every pixel
 * descends a 16-way tree, one bit of red, green, blue and alpha per level, and adds its weighted
 * colour to a leaf. Resolving folds light groups of leaves into their parents, then numbers the
 * leaves and stores their mean colours; matching repeats the descent to find a pixel's index. All
 * of this shares one state placed inside the caller's record, so the order is init, add images,
 * resolve, match, term. Matching before a resolve writes index 0 everywhere.
 */
#include "vandre/driver/xbox/qvxbpalquant.h"

#include <cstring>
#include <new>
#include <queue>
#include <vector>

#include "vandre/driver/xbox/qvxbimage.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qvfreelist.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvimage.h"

namespace {

constexpr int32_t maxPaletteColours = 256;
// The tree keeps at most this many colours; beyond it the finest level is
// folded away, so that any image costs bounded memory.
constexpr int32_t maxLeaves = 4096;
constexpr int32_t fullPrecision = 8;  // bits per channel
constexpr uint32_t nodesPerBlock = 256;
constexpr uint32_t nodeHint = 0x3040C;

// Only leaves accumulate sums and weight. An inner node's sums stay zero, which lets a fold add
// its children's sums straight in.
struct PalNode {
    double sum[4];  // weighted red, green, blue, alpha
    double weight;
    PalNode* parent;
    PalNode* child[16];
    int32_t index;  // palette index of a leaf, once resolved
    bool leaf;
};

struct PalQuantState {
    QvFreeList* nodes;
    PalNode* root;
    // Kept in step by AddColour and Fold, so the limits can be tested without walking the tree.
    int32_t leaves;
    int32_t precision;  // bits per channel the tree still tells apart
    int32_t numColours;  // resolved
    QvRGBA palette[maxPaletteColours];
};

static_assert(sizeof(PalQuantState) <= qvPALQUANTSTATESIZE, "the caller's record must hold the state");
static_assert(alignof(PalQuantState) <= alignof(QvPalQuant), "the caller's record must be aligned for the state");

// The state was created by placement new in the record's raw storage, hence the launder. The
// record must have been through QvPalQuantInit first.
PalQuantState* State(QvPalQuant* palQuant) {
    return palQuant == nullptr ? nullptr : std::launder(reinterpret_cast<PalQuantState*>(palQuant->state));
}

PalNode* NewNode(PalQuantState* state, PalNode* parent) {
    void* entry = QVSRCGLOBAL(objectAlloc)(state->nodes, nodeHint);
    if (entry == nullptr) return nullptr;
    // The braces zero the whole entry, so a node starts as an inner node without children whatever
    // the entry held before.
    PalNode* node = new (entry) PalNode{};
    node->parent = parent;
    node->index = 0;
    return node;
}

void FreeNode(PalQuantState* state, PalNode* node) { QVSRCGLOBAL(objectFree)(state->nodes, node); }

// Frees everything below the node but not the node itself; the caller releases that.
void FreeChildren(PalQuantState* state, PalNode* node) {
    for (PalNode*& child : node->child) {
        if (child == nullptr) continue;
        FreeChildren(state, child);
        FreeNode(state, child);
        child = nullptr;
    }
}

// Makes node a leaf holding everything below it; the leaves it replaced go.
void Fold(PalQuantState* state, PalNode* node) {
    if (node->leaf) return;
    // Only leaves hold colours; an inner node's weight is at most a sort key.
    node->weight = 0.0;
    int32_t folded = 0;
    for (PalNode*& child : node->child) {
        if (child == nullptr) continue;
        // Reduces the child to a leaf first, so its sums and weight are complete before they are
        // added here and the child is freed.
        Fold(state, child);
        for (int32_t c = 0; c < 4; ++c) node->sum[c] += child->sum[c];
        node->weight += child->weight;
        FreeNode(state, child);
        child = nullptr;
        ++folded;
    }
    node->leaf = true;
    // The node becomes one leaf in place of its children: folding three leaves changes the count
    // by 1 - 3 = -2. Inner children have already counted themselves as leaves in their own fold.
    state->leaves += 1 - folded;
}

// Turns every inner node at the target depth into a leaf. Branches that already end higher up are
// left alone.
void FoldAtDepth(PalQuantState* state, PalNode* node, int32_t depth, int32_t target) {
    if (node->leaf) return;
    if (depth == target) {
        Fold(state, node);
        return;
    }
    for (PalNode* child : node->child)
        if (child != nullptr) FoldAtDepth(state, child, depth + 1, target);
}

// Takes one bit per channel, highest first, with red as the top bit of the index. For red 200,
// green 100, blue 50, alpha 255, depth 0 reads bits 1, 0, 0, 1 and gives child 9; depth 1 reads 1,
// 1, 0, 1 and gives 13.
int32_t ChildIndex(const QvRGBA& colour, int32_t depth) {
    const int32_t bit = 7 - depth;
    return (((colour.red >> bit) & 1) << 3) | (((colour.green >> bit) & 1) << 2) |
           (((colour.blue >> bit) & 1) << 1) | ((colour.alpha >> bit) & 1);
}

bool AddColour(PalQuantState* state, const QvRGBA& colour, double weight) {
    PalNode* node = state->root;
    for (int32_t depth = 0; !node->leaf; ++depth) {
        // Tested before ChildIndex is called, so the depth there stays below 8 and the shift never
        // goes negative.
        if (depth == state->precision) {
            node->leaf = true;
            ++state->leaves;
            break;
        }
        PalNode*& child = node->child[ChildIndex(colour, depth)];
        if (child == nullptr) {
            child = NewNode(state, node);
            if (child == nullptr) return false;
        }
        node = child;
    }
    node->sum[0] += colour.red * weight;
    node->sum[1] += colour.green * weight;
    node->sum[2] += colour.blue * weight;
    node->sum[3] += colour.alpha * weight;
    node->weight += weight;
    // Lowering the precision before folding makes later colours stop at the new leaf depth too.
    // Three levels have at most 16 * 16 * 16 = 4096 leaves, so the precision does not drop below
    // 3.
    while (state->leaves > maxLeaves && state->precision > 0) {
        --state->precision;
        FoldAtDepth(state, state->root, 0, state->precision);
    }
    return true;
}

// True for an inner node that has children, all of them leaves: one fold then removes a single
// level.
bool Reducible(const PalNode* node) {
    if (node->leaf) return false;
    bool any = false;
    for (const PalNode* child : node->child) {
        if (child == nullptr) continue;
        if (!child->leaf) return false;
        any = true;
    }
    return any;
}

void CollectReducible(PalNode* node, std::vector<PalNode*>* out) {
    if (node->leaf) return;
    if (Reducible(node)) out->push_back(node);
    for (PalNode* child : node->child)
        if (child != nullptr) CollectReducible(child, out);
}

// Rounds to the nearest integer: a sum of 301 with weight 2 gives 150.5 + 0.5 = 151. A leaf
// without positive weight yields 0 instead of a division by zero.
uint8_t Mean(double sum, double weight) {
    if (!(weight > 0.0)) return 0;
    const double value = sum / weight + 0.5;
    return value <= 0.0 ? 0 : value >= 255.0 ? 255 : static_cast<uint8_t>(value);
}

void AssignIndices(PalQuantState* state, PalNode* node) {
    if (node->leaf) {
        if (state->numColours >= maxPaletteColours) return;  // cannot happen once folded
        node->index = state->numColours;
        state->palette[state->numColours++] = {Mean(node->sum[0], node->weight),
                                               Mean(node->sum[1], node->weight),
                                               Mean(node->sum[2], node->weight),
                                               Mean(node->sum[3], node->weight)};
        return;
    }
    for (PalNode* child : node->child)
        if (child != nullptr) AssignIndices(state, child);
}

// Smallest squared distance over the four channels among the first limit entries. On a tie the
// lower index wins, and a limit of 0 returns 0.
int32_t Nearest(const PalQuantState* state, const QvRGBA& colour, int32_t limit) {
    int32_t best = 0;
    int64_t bestDistance = INT64_MAX;
    for (int32_t i = 0; i < limit; ++i) {
        const QvRGBA& entry = state->palette[i];
        const int64_t dr = entry.red - colour.red, dg = entry.green - colour.green;
        const int64_t db = entry.blue - colour.blue, da = entry.alpha - colour.alpha;
        const int64_t distance = dr * dr + dg * dg + db * db + da * da;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

// Follows the same path as AddColour, so a colour that was added reaches the leaf that absorbed
// it, even after folding has shortened the path.
int32_t Match(const PalQuantState* state, const QvRGBA& colour, int32_t limit) {
    const PalNode* node = state->root;
    for (int32_t depth = 0; node != nullptr && !node->leaf && depth < fullPrecision; ++depth)
        node = node->child[ChildIndex(colour, depth)];
    if (node != nullptr && node->leaf && node->index < limit) return node->index;
    // A colour the tree never saw, or one whose entry the destination cannot hold.
    return Nearest(state, colour, limit);
}

}  // namespace

bool QvPalQuantInit(QvPalQuant* palQuant) {
    QVASSERT(palQuant);
    if (palQuant == nullptr) return false;
    // Overwrites the record without releasing anything, so a record in use must go through
    // QvPalQuantTerm before it is initialised again. If a step below fails, root stays null and
    // the other functions return early.
    PalQuantState* state = new (palQuant->state) PalQuantState{};
    state->precision = fullPrecision;
    state->nodes = QvFreeListCreate(sizeof(PalNode), nodesPerBlock, alignof(PalNode), nodeHint);
    if (state->nodes == nullptr) return false;
    state->root = NewNode(state, nullptr);
    if (state->root == nullptr) {
        QvFreeListDestroy(state->nodes);
        state->nodes = nullptr;
        return false;
    }
    return true;
}

// The weight scales each pixel's share in the means and in the choice of what to fold. When a node
// cannot be allocated the rest of the image is skipped, while pixels already added still count.
void QvPalQuantAddImage(QvPalQuant* palQuant, QvImage* image, float weight) {
    PalQuantState* state = State(palQuant);
    QVASSERT(state && state->root);
    QVASSERT(image);
    if (state == nullptr || state->root == nullptr || image == nullptr) return;
    if (!_qvXbImageReadable(image)) return;
    for (int32_t y = 0; y < image->height; ++y)
        for (int32_t x = 0; x < image->width; ++x)
            if (!AddColour(state, _qvXbImagePixelColour(image, x, y), weight)) return;
    QVMESSAGE("Palette quantiser: %d bits of colour precision per channel", state->precision);
}

// Returns the number of colours written; entries after them are zero. Folding discards detail for
// good, so a later call with a larger maxcols does not bring back colours merged here.
int32_t QvPalQuantResolvePalette(QvRGBA* palette, int32_t maxcols, QvPalQuant* palQuant) {
    QVASSERT(maxcols <= 256);
    PalQuantState* state = State(palQuant);
    if (palette == nullptr || state == nullptr || state->root == nullptr || maxcols <= 0 ||
        maxcols > maxPaletteColours)
        return 0;
    std::memset(palette, 0, sizeof(QvRGBA) * static_cast<size_t>(maxcols));

    // Fold the lightest groups of leaves first, until the colours fit.
    auto heavier = [](const PalNode* a, const PalNode* b) { return a->weight > b->weight; };
    std::vector<PalNode*> reducible;
    CollectReducible(state->root, &reducible);
    // Inner nodes carry no weight, or a key left by an earlier resolve, so the key is summed
    // afresh from the leaves.
    for (PalNode* node : reducible) {
        node->weight = 0.0;
        for (const PalNode* child : node->child)
            if (child != nullptr) node->weight += child->weight;
    }
    std::priority_queue<PalNode*, std::vector<PalNode*>, decltype(heavier)> queue(heavier, std::move(reducible));
    // One fold can remove up to 15 leaves, so the palette may end up smaller than maxcols: with 20
    // leaves and a maximum of 16, folding a group of six leaves 15.
    while (state->leaves > maxcols && !queue.empty()) {
        PalNode* node = queue.top();
        queue.pop();
        Fold(state, node);
        PalNode* parent = node->parent;
        // A parent becomes a candidate only when its last inner child has been folded. Each node
        // is therefore queued at most once per resolve, and its key does not change while it is in
        // the queue.
        if (parent != nullptr && Reducible(parent)) {
            parent->weight = 0.0;
            for (const PalNode* child : parent->child)
                if (child != nullptr) parent->weight += child->weight;
            queue.push(parent);
        }
    }

    state->numColours = 0;
    AssignIndices(state, state->root);
    std::memcpy(palette, state->palette, sizeof(QvRGBA) * static_cast<size_t>(state->numColours));
    return state->numColours;
}

void QvPalQuantMatchImage(uint8_t* dstpixels, int32_t dstStride, int32_t dstDepth,
                          int32_t dstPacking, QvPalQuant* palQuant, QvImage* img) {
    PalQuantState* state = State(palQuant);
    QVASSERT(dstDepth == 4 || dstDepth == 8);
    if (dstpixels == nullptr || state == nullptr || state->root == nullptr ||
        (dstDepth != 4 && dstDepth != 8) || !_qvXbImageReadable(img))
        return;
    const bool packed = dstDepth == 4 && dstPacking == 1;
    // Two pixels share a byte and an odd width rounds up: 5 pixels take 3 bytes.
    const int64_t rowBytes = packed ? (static_cast<int64_t>(img->width) + 1) / 2 : img->width;
    if (dstStride < rowBytes) return;
    // Keeps each index within the destination's depth. With 200 resolved colours and depth 4, only
    // entries 0 to 15 can be chosen, so an index fits its four bits.
    int32_t limit = state->numColours < (1 << dstDepth) ? state->numColours : (1 << dstDepth);
    for (int32_t y = 0; y < img->height; ++y) {
        uint8_t* row = dstpixels + static_cast<int64_t>(y) * dstStride;
        // The packed indices are ORed in below, so the row has to start at zero.
        if (packed) std::memset(row, 0, static_cast<size_t>(rowBytes));
        for (int32_t x = 0; x < img->width; ++x) {
            const uint8_t index =
                limit > 0 ? static_cast<uint8_t>(Match(state, _qvXbImagePixelColour(img, x, y), limit)) : 0;
            // The even pixel takes the low four bits and the odd one the high four: indices 3 and
            // 10 make 0xA3.
            if (packed)
                row[x / 2] |= static_cast<uint8_t>((x & 1) ? index << 4 : index);
            else
                row[x] = index;
        }
    }
}

// Nodes go back to the free list before the list itself is destroyed. The pointers are cleared, so
// a second call finds nothing to release.
void QvPalQuantTerm(QvPalQuant* palQuant) {
    PalQuantState* state = State(palQuant);
    if (state == nullptr) return;
    if (state->root != nullptr) {
        FreeChildren(state, state->root);
        FreeNode(state, state->root);
        state->root = nullptr;
    }
    if (state->nodes != nullptr) QvFreeListDestroy(state->nodes);
    state->nodes = nullptr;
    state->leaves = 0;
    state->numColours = 0;
}
