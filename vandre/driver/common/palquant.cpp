// The palette quantiser: colour tree, variance cuts, palette and matching.

#include "vandre/driver/common/palquant.h"

#include <cstring>
#include <new>

#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvfreelist.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvimage.h"

namespace {

// At depth 6 each channel is split into 64 cells, each 4 byte values wide.
constexpr uint32_t defaultMaxDepth = 6;
constexpr uint32_t nodesPerBlock = 1024;
constexpr uint32_t nodeHint = 0x30411;
// The engine's byte-to-float colour conversion.
constexpr float oneOver255 = 0.003921569f;
// Red and blue count as the ratios 0.299 / 0.587 and 0.114 / 0.587 of green.
constexpr float matchScale[4] = {0.50936967f, 1.0f, 0.19420783f, 1.0f};

uint32_t g_maxDepth = defaultMaxDepth;

using Node = QvPalQuantNode;
using Stats = QvPalQuantStats;
using Box = QvPalQuantBox;

// ---------------------------------------------------------------- colours

void Channels(const QvRGBA& colour, uint32_t out[4]) {
    out[0] = colour.red;
    out[1] = colour.green;
    out[2] = colour.blue;
    out[3] = colour.alpha;
}

// The mapping is a plain scale with no offset, so a byte may be split into cell origin and low
// bits, converted separately and added again. LeafAddPixel and CalcNodeWeights depend on this.
void ToMatchSpace(const uint32_t bytes[4], float out[4]) {
    for (int c = 0; c < 4; ++c) out[c] = static_cast<float>(bytes[c]) * oneOver255 * matchScale[c];
}

float LengthSquared(const float v[4]) { return v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]; }

// Divides the weighted sum by the weight, undoes matchScale and returns to bytes. The factor
// 255.99 with truncation gives an unmixed colour back exactly: byte 128 becomes about 0.50196,
// then 128.497, then 128. The weight must be above zero, which the callers test first.
QvRGBA RepresentativeColor(const Stats& stats) {
    QVASSERT(stats.weight > 0.0f);
    uint8_t out[4] = {};
    for (int c = 0; c < 4; ++c) {
        const float mean = stats.sum[c] / stats.weight / matchScale[c];
        const float value = mean * 255.99f;
        // The limits are tested before the cast because converting a float outside the range of
        // uint8_t is undefined.
        out[c] = value >= 255.0f ? 255 : value <= 0.0f ? 0 : static_cast<uint8_t>(value);
    }
    return {out[0], out[1], out[2], out[3]};
}

// ---------------------------------------------------------------- statistics

void StatsAdd(Stats* combined, const Stats& a, const Stats& b) {
    // Variance here is the weighted sum of squared distances from the mean, not divided by the
    // weight. Joining two sets adds the squared distance of their means over (1/wa + 1/wb):
    // weights 1 and 3 with means 1 apart add 1 / (1 + 1/3) = 0.75. An empty side adds no such
    // term.
    float variance = a.variance + b.variance;
    if (a.weight > 0.0f && b.weight > 0.0f) {
        float d[4];
        for (int c = 0; c < 4; ++c) d[c] = a.sum[c] / a.weight - b.sum[c] / b.weight;
        variance += LengthSquared(d) / (1.0f / a.weight + 1.0f / b.weight);
    }
    // Both means have been read by now, so combined may be the same object as a or b;
    // CalcNodeWeights and AddVolume accumulate that way. The index is left alone.
    const float weight = a.weight + b.weight;
    for (int c = 0; c < 4; ++c) combined->sum[c] = a.sum[c] + b.sum[c];
    combined->weight = weight;
    combined->variance = variance;
}

// The remainder must be distinct from both inputs.
void StatsSub(Stats* remainder, const Stats& whole, const Stats& subset) {
    QVASSERT(remainder != &whole && remainder != &subset);
    // Undoes StatsAdd. The remainder's weight and sums are written first because its mean is
    // needed for the variance term below; that is why it may not share storage with an input. With
    // a whole of weight 4 and variance 0.75, and a subset of weight 1 and variance 0 whose mean
    // lies 1 from the rest, the remainder gets weight 3 and variance 0.
    remainder->weight = whole.weight - subset.weight;
    for (int c = 0; c < 4; ++c) remainder->sum[c] = whole.sum[c] - subset.sum[c];
    remainder->variance = whole.variance - subset.variance;
    if (remainder->weight > 0.0f && subset.weight > 0.0f) {
        float d[4];
        for (int c = 0; c < 4; ++c) d[c] = subset.sum[c] / subset.weight - remainder->sum[c] / remainder->weight;
        remainder->variance -= LengthSquared(d) / (1.0f / subset.weight + 1.0f / remainder->weight);
    }
}

// ---------------------------------------------------------------- tree

uint32_t ChildBit(uint32_t child, int channel) { return (child >> (3 - channel)) & 1; }

// Builds one nibble a level, the root's in the lowest four bits, with red as bit 3, green 2, blue
// 1 and alpha 0. At depth 6 opaque pure red gives 63, 0, 0, 63 after the shift and the address
// 0x999999, so child 9 is taken at every level.
uint32_t GetOctAdr(const QvPalQuant* palQuant, const QvRGBA& colour) {
    const uint32_t shift = 8 - palQuant->depth;
    const uint32_t* spread = palQuant->spread;
    return spread[colour.red >> shift] << 3 | spread[colour.green >> shift] << 2 |
           spread[colour.blue >> shift] << 1 | spread[colour.alpha >> shift];
}

Node* NewNode(QvPalQuant* palQuant) {
    void* entry = QVSRCGLOBAL(objectAlloc)(palQuant->nodeFreeList, nodeHint);
    if (entry == nullptr) return nullptr;
    // The empty braces zero the statistics and all 16 child pointers; the tree walks take a null
    // pointer as "no such cell".
    return new (entry) Node{};
}

// Follows the address from the root and creates the nodes that are missing. Each new node is
// linked into its parent at once, so after a failed allocation the nodes already made still hang
// in the tree and DeleteOctTree finds them.
Node* AllocateToLeaf(QvPalQuant* palQuant, uint32_t address) {
    Node* node = palQuant->root;
    for (uint32_t level = 0; level < palQuant->depth; ++level) {
        Node*& child = node->child[(address >> (4 * level)) & 15];
        if (child == nullptr && (child = NewNode(palQuant)) == nullptr) return nullptr;
        node = child;
    }
    return node;
}

// Only the bits below the cell's resolution are accumulated; the cell's origin is the same for all
// its pixels and is added later by CalcNodeWeights. At depth 6 the mask is 3, so byte 203 counts
// as 3 above origin 200. The small values keep the float sums of squares precise. At depth 8 the
// mask is 0 and a leaf gathers weight only.
void LeafAddPixel(Node* leaf, const QvRGBA& colour, float weight, uint32_t depth) {
    const uint32_t lowMask = (1u << (8 - depth)) - 1;
    uint32_t bytes[4];
    Channels(colour, bytes);
    for (uint32_t& b : bytes) b &= lowMask;
    float v[4];
    ToMatchSpace(bytes, v);
    leaf->stats.weight += weight;
    for (int c = 0; c < 4; ++c) leaf->stats.sum[c] += weight * v[c];
    leaf->stats.variance += weight * LengthSquared(v);
}

// Leaves sit at levels 0; origin is the cell's colour in bytes.
void CalcNodeWeights(Node* node, const uint32_t origin[4], uint32_t levels, uint32_t depth) {
    Stats& stats = node->stats;
    if (levels == 0) {
        if (stats.weight > 0.0f) {
            // Turns the sum of squares into variance: the sum of w*v*v less the squared sum over
            // the weight. It must run while sum still holds offsets within the cell, the same
            // values the squares were made from.
            stats.variance -= LengthSquared(stats.sum) / stats.weight;
            // Rounding can take the difference slightly below zero, as with a leaf of one repeated
            // colour.
            if (stats.variance < 0.0f) stats.variance = 0.0f;
        } else {
            stats.variance = 0.0f;
        }
        float base[4];
        ToMatchSpace(origin, base);
        // Moving every pixel by the cell's origin shifts the sums by origin times weight and
        // leaves the variance as it is. The leaf is changed in place, so a second pass would add
        // the origin twice; the tree is finished once, after the last image.
        for (int c = 0; c < 4; ++c) stats.sum[c] += base[c] * stats.weight;
        return;
    }
    // Inner statistics are rebuilt from the children alone, so they start from zero; just the
    // index is carried over.
    const uint8_t index = stats.index;
    stats = Stats{};
    stats.index = index;
    for (uint32_t i = 0; i < 16; ++i) {
        Node* child = node->child[i];
        if (child == nullptr) continue;
        uint32_t childOrigin[4];
        // The shift picks the byte bit this level splits on. At depth 6 the root, with levels 6,
        // adds 128 and the last inner level, with levels 1, adds 4, the width of a leaf cell.
        for (int c = 0; c < 4; ++c) childOrigin[c] = origin[c] + (ChildBit(i, c) << (levels + 7 - depth));
        CalcNodeWeights(child, childOrigin, levels - 1, depth);
        // The child has to be finished before it is folded in, since StatsAdd expects variance and
        // absolute sums, not raw squares and offsets.
        StatsAdd(&stats, stats, child->stats);
    }
}

// Counts leaves whether or not they have weight, just as ExtractNodes gives each one an entry, so
// the two agree on the number.
uint32_t CountLeaves(const Node* node, uint32_t levels) {
    if (levels == 0) return 1;
    uint32_t count = 0;
    for (const Node* child : node->child)
        if (child != nullptr) count += CountLeaves(child, levels - 1);
    return count;
}

void ExtractNodes(Node* node, uint32_t levels, QvRGBA* palette, int32_t* count) {
    if (levels == 0) {
        // A leaf without weight has no mean; it keeps the zeroed entry but still uses up an index.
        if (node->stats.weight > 0.0f) palette[*count] = RepresentativeColor(node->stats);
        // Fits a byte because the caller comes here only when the leaves number at most
        // maxColours, itself at most 256.
        node->stats.index = static_cast<uint8_t>(*count);
        ++*count;
        return;
    }
    for (Node* child : node->child)
        if (child != nullptr) ExtractNodes(child, levels - 1, palette, count);
}

void DeleteOctTree(QvPalQuant* palQuant, Node* node) {
    for (Node* child : node->child)
        if (child != nullptr) DeleteOctTree(palQuant, child);
    // The node goes back last, since its child pointers are read until then.
    QVSRCGLOBAL(objectFree)(palQuant->nodeFreeList, node);
}

// ---------------------------------------------------------------- boxes

enum class Overlap { none, part, whole };

// Compares a cell of 2^levels leaf cells a side with a half-open box. At depth 6 with red cut to
// 0..32, the root (0..64) is part, its children at red 0 are whole and those at red 32 are none. A
// leaf has size 1 and so cannot be part.
Overlap CellInBox(const uint32_t origin[4], uint32_t levels, const Box& box) {
    const uint32_t size = 1u << levels;
    bool whole = true;
    for (int c = 0; c < 4; ++c) {
        if (origin[c] + size <= box.low[c] || origin[c] >= box.high[c]) return Overlap::none;
        whole = whole && origin[c] >= box.low[c] && origin[c] + size <= box.high[c];
    }
    return whole ? Overlap::whole : Overlap::part;
}

// The same step as in CalcNodeWeights but in leaf-cell units instead of bytes: at depth 6 child 9
// of the root starts at 32 in red and alpha. Needs levels of at least 1.
void ChildOrigin(const uint32_t origin[4], uint32_t child, uint32_t levels, uint32_t out[4]) {
    for (int c = 0; c < 4; ++c) out[c] = origin[c] + (ChildBit(child, c) << (levels - 1));
}

// Finished inner statistics stand for a whole subtree inside the box, so only
// the box's boundary is walked.
void AddVolume(const Node* node, const uint32_t origin[4], uint32_t levels, const Box& box, Stats* out) {
    const Overlap overlap = CellInBox(origin, levels, box);
    if (overlap == Overlap::none) return;
    if (overlap == Overlap::whole) {
        StatsAdd(out, *out, node->stats);
        return;
    }
    // Reached on partial overlap only, which a leaf cannot have, so levels is at least 1 here and
    // levels - 1 does not wrap.
    for (uint32_t i = 0; i < 16; ++i) {
        if (node->child[i] == nullptr) continue;
        uint32_t childOrigin[4];
        ChildOrigin(origin, i, levels, childOrigin);
        AddVolume(node->child[i], childOrigin, levels - 1, box, out);
    }
}

// Sums the box afresh from the tree, so the tree must have been through CalcNodeWeights. Whatever
// out held before is discarded.
void BoxStats(const QvPalQuant* palQuant, Stats* out, const Box& box) {
    *out = Stats{};
    const uint32_t origin[4] = {0, 0, 0, 0};
    AddVolume(palQuant->root, origin, palQuant->depth, box, out);
}

void AssignPalIndex(Node* node, const uint32_t origin[4], uint32_t levels, const Box& box, uint8_t index) {
    if (CellInBox(origin, levels, box) == Overlap::none) return;
    // There is no shortcut for a cell wholly inside the box, unlike in AddVolume: GetIndex reads
    // the index from leaves, so every leaf must be reached.
    if (levels == 0) {
        node->stats.index = index;
        return;
    }
    for (uint32_t i = 0; i < 16; ++i) {
        if (node->child[i] == nullptr) continue;
        uint32_t childOrigin[4];
        ChildOrigin(origin, i, levels, childOrigin);
        AssignPalIndex(node->child[i], childOrigin, levels - 1, box, index);
    }
}

// The cut of one channel with the least summed variance; best stays the
// whole variance when no cut beats it.
void FindBestCut(const QvPalQuant* palQuant, const Stats& whole, const Box& box, int channel,
                 float* best, uint32_t* cut) {
    *best = whole.variance;
    *cut = box.low[channel];
    // The range is halved, not scanned, so the candidates are the midpoints visited on the way: 6
    // probes for a side of 64 cells instead of 63. Each probe walks the tree once, and the upper
    // part comes from subtraction.
    uint32_t lo = box.low[channel];
    uint32_t hi = box.high[channel];
    while (hi - lo > 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        Box lower = box;
        lower.high[channel] = mid;
        Stats lowerStats;
        Stats rest;
        BoxStats(palQuant, &lowerStats, lower);
        StatsSub(&rest, whole, lowerStats);
        // Nothing lies below mid, so a cut there would leave an empty box; the search moves up.
        // The next branch does the same from the other side.
        if (lowerStats.weight <= 0.0f) {
            lo = mid;
        } else if (rest.weight <= 0.0f) {
            hi = mid;
        } else {
            if (lowerStats.variance + rest.variance < *best) {
                *best = lowerStats.variance + rest.variance;
                *cut = mid;
            }
            // Moves the cut into the part with more variance: a lower part that spreads as much as
            // the rest or more is made smaller.
            if (rest.variance <= lowerStats.variance)
                hi = mid;
            else
                lo = mid;
        }
    }
}

bool nCut(const QvPalQuant* palQuant, const Stats& whole, Box* box, Box* newBox) {
    QVASSERT(whole.weight > 0.0f);
    int bestChannel = -1;
    float best = 0.0f;
    uint32_t bestCut = 0;
    for (int c = 0; c < 4; ++c) {
        float channelBest;
        uint32_t channelCut;
        FindBestCut(palQuant, whole, *box, c, &channelBest, &channelCut);
        // The first channel is taken as it comes so that there is something to compare with; a
        // later one must be strictly better, so ties go to the earlier channel.
        if (bestChannel < 0 || channelBest < best) {
            bestChannel = c;
            best = channelBest;
            bestCut = channelCut;
        }
    }
    // No channel offers a cut that lowers the variance. Both boxes are still untouched, and the
    // caller retires this one.
    if (!(best < whole.variance)) return false;
    *newBox = *box;
    // The new box takes the upper part and the old one keeps the lower. With the high end
    // exclusive, 0..64 cut at 32 becomes 0..32 and 32..64, with no cell shared or lost.
    newBox->low[bestChannel] = bestCut;
    box->high[bestChannel] = bestCut;
    return true;
}

// A box without weight has nothing to cut.
float Score(const Stats& stats) { return stats.weight > 0.0f ? stats.variance : 0.0f; }

// The existing child whose colours lie nearest v, for a colour never added.
Node* NearestChild(const Node* node, const float v[4]) {
    Node* nearest = nullptr;
    float nearestDistance = 0.0f;
    for (Node* child : node->child) {
        if (child == nullptr) continue;
        float distance = 0.0f;
        if (child->stats.weight > 0.0f) {
            float d[4];
            for (int c = 0; c < 4; ++c) d[c] = child->stats.sum[c] / child->stats.weight - v[c];
            // A child without weight has no mean to measure, so it is accepted only while nothing
            // else has been found.
            distance = LengthSquared(d);
        } else if (nearest != nullptr) {
            continue;
        }
        // The last test lets any weighted child replace a weightless one, whose stored distance of
        // 0 could not be beaten otherwise.
        if (nearest == nullptr || distance < nearestDistance || nearest->stats.weight <= 0.0f) {
            nearest = child;
            nearestDistance = distance;
        }
    }
    return nearest;
}

// Follows the colour's address like AllocateToLeaf but creates nothing. Where a cell is missing it
// steps into the nearest existing child and goes on with the colour's remaining address nibbles,
// so the choice is made level by level, not over all leaves. Indices are valid once the palette
// has been resolved.
uint32_t GetIndex(const QvPalQuant* palQuant, const QvRGBA& colour) {
    const uint32_t address = GetOctAdr(palQuant, colour);
    const Node* node = palQuant->root;
    for (uint32_t level = 0; level < palQuant->depth; ++level) {
        const Node* child = node->child[(address >> (4 * level)) & 15];
        if (child == nullptr) {
            uint32_t bytes[4];
            Channels(colour, bytes);
            float v[4];
            ToMatchSpace(bytes, v);
            child = NearestChild(node, v);
            // A node above the leaves has no children when the tree is empty or an allocation
            // failed on the way down; entry 0 is used then.
            if (child == nullptr) return 0;
        }
        node = child;
    }
    return node->stats.index;
}

}  // namespace

void QvPalQuantSetMaxDepth(uint32_t depth) {
    QVASSERT((depth > 0) && (depth <= 8));
    // A depth outside 1 to 8 leaves the setting alone. GetOctAdr shifts by 8 - depth and packs
    // four address bits a level into 32 bits, so neither end can be exceeded.
    if (depth == 0 || depth > 8) return;
    g_maxDepth = depth;
}

uint32_t QvPalQuantGetMaxDepth() { return g_maxDepth; }

bool QvPalQuantInit(QvPalQuant* palQuant) {
    QVASSERT(palQuant);
    if (palQuant == nullptr) return false;
    // Cleared before anything can fail: the other functions take a null root as a quantiser that
    // holds no tree.
    palQuant->root = nullptr;
    palQuant->depth = g_maxDepth;
    const uint32_t d = palQuant->depth;
    // Spreads the d bits of a cell coordinate four apart, highest bit first, so GetOctAdr can
    // interleave channels with shifts alone. At depth 6, 32 maps to 1 and 1 maps to 0x100000.
    // Entries from 2^d upwards stay 0 and are not looked up.
    for (uint32_t x = 0; x < 256; ++x) {
        uint32_t spread = 0;
        if (x < (1u << d))
            for (uint32_t b = 0; b < d; ++b) spread |= ((x >> b) & 1) << (4 * (d - 1 - b));
        palQuant->spread[x] = spread;
    }
    palQuant->nodeFreeList = QvFreeListCreate(sizeof(Node), nodesPerBlock, alignof(Node), nodeHint);
    if (palQuant->nodeFreeList == nullptr) return false;
    palQuant->root = NewNode(palQuant);
    if (palQuant->root == nullptr) {
        QVERROR(qvDEVICEPLUGINID, E_QV_NOMEM, static_cast<int>(sizeof(Node)));
        QvFreeListDestroy(palQuant->nodeFreeList);
        palQuant->nodeFreeList = nullptr;
        return false;
    }
    return true;
}

void QvPalQuantAddImage(QvPalQuant* palQuant, QvImage* image, float weight) {
    QVASSERT(palQuant);
    QVASSERT(image);
    if (palQuant == nullptr || palQuant->root == nullptr || image == nullptr) return;
    if (palQuant->depth == 8)
        QVMESSAGE("Palettising image for maximum color quality.");
    else
        QVMESSAGE("Palettising image with only %i bits of color precision. Use QvPalQuantSetMaxDepth to improve "
                  "color quality.",
                  static_cast<int>(palQuant->depth));
    if (!_qvImagePixelsReadable(image)) return;
    for (int32_t y = 0; y < image->height; ++y) {
        // The row offset is computed in 64 bits so that a large image cannot overflow the product.
        const uint8_t* row = image->cpPixels + static_cast<int64_t>(y) * image->stride;
        for (int32_t x = 0; x < image->width; ++x) {
            const QvRGBA colour = _qvImageRowColour(image, row, x);
            Node* leaf = AllocateToLeaf(palQuant, GetOctAdr(palQuant, colour));
            if (leaf == nullptr) {
                QVERROR(qvDEVICEPLUGINID, E_QV_NOMEM, static_cast<int>(sizeof(Node)));
                // Pixels added up to here stay counted, and the tree can still be resolved and
                // released.
                return;
            }
            LeafAddPixel(leaf, colour, weight, palQuant->depth);
        }
    }
}

int32_t QvPalQuantResolvePalette(QvRGBA* palette, int32_t maxColours, QvPalQuant* palQuant) {
    QVASSERT(palette);
    QVASSERT(palQuant);
    QVASSERT(maxColours <= QVPALQUANT_MAXCOLOR);
    if (palette == nullptr || palQuant == nullptr || palQuant->root == nullptr || maxColours <= 0 ||
        maxColours > QVPALQUANT_MAXCOLOR)
        return 0;
    const uint32_t depth = palQuant->depth;
    const uint32_t origin[4] = {0, 0, 0, 0};
    // Has to come before both ways of making the palette, since RepresentativeColor and the box
    // sums need finished statistics.
    CalcNodeWeights(palQuant->root, origin, depth, depth);
    std::memset(palette, 0, sizeof(QvRGBA) * static_cast<size_t>(maxColours));

    if (CountLeaves(palQuant->root, depth) <= static_cast<uint32_t>(maxColours)) {
        int32_t count = 0;
        ExtractNodes(palQuant->root, depth, palette, &count);
        return count;
    }

    // Starts with one box over the whole colour space, which is then split until the palette is
    // full or nothing is left to gain.
    Box& all = palQuant->boxes[0];
    for (int c = 0; c < 4; ++c) {
        all.low[c] = 0;
        all.high[c] = 1u << depth;
    }
    BoxStats(palQuant, &palQuant->boxStats[0], all);
    palQuant->score[0] = Score(palQuant->boxStats[0]);
    int32_t made = 1;
    while (made < maxColours) {
        int32_t chosen = -1;
        // Picks the box with the largest variance still open to cutting; on a tie the earlier box
        // wins.
        for (int32_t j = 0; j < made; ++j)
            if (palQuant->score[j] > 0.0f && (chosen < 0 || palQuant->score[j] > palQuant->score[chosen]))
                chosen = j;
        // Every score is zero, so further entries would not reduce the error and the palette ends
        // up shorter than allowed.
        if (chosen < 0) break;
        if (!nCut(palQuant, palQuant->boxStats[chosen], &palQuant->boxes[chosen], &palQuant->boxes[made])) {
            // A zero score keeps this box from being chosen again. It still gets its palette
            // entry, and since each failed cut retires one box the loop ends.
            palQuant->score[chosen] = 0.0f;
            continue;
        }
        // nCut has shrunk the chosen box and filled the new one, so both need fresh sums before
        // either can be scored or cut again.
        BoxStats(palQuant, &palQuant->boxStats[chosen], palQuant->boxes[chosen]);
        BoxStats(palQuant, &palQuant->boxStats[made], palQuant->boxes[made]);
        palQuant->score[chosen] = Score(palQuant->boxStats[chosen]);
        palQuant->score[made] = Score(palQuant->boxStats[made]);
        ++made;
    }
    for (int32_t b = 0; b < made; ++b) {
        // The boxes divide the colour space without overlap, so each leaf receives exactly one
        // index.
        AssignPalIndex(palQuant->root, origin, depth, palQuant->boxes[b], static_cast<uint8_t>(b));
        if (palQuant->boxStats[b].weight > 0.0f) palette[b] = RepresentativeColor(palQuant->boxStats[b]);
    }
    return made;
}

void QvPalQuantMatchImage(uint8_t* dstPixels, int32_t dstStride, int32_t dstDepth, int32_t dstPacking,
                          QvPalQuant* palQuant, QvImage* image) {
    QVASSERT(dstPixels);
    QVASSERT(palQuant);
    QVASSERT(image);
    if (dstPixels == nullptr || palQuant == nullptr || palQuant->root == nullptr || dstDepth < 1 ||
        dstDepth > 8 || !_qvImagePixelsReadable(image))
        return;
    // Other destinations take a whole byte a pixel, even when the depth is below 8.
    const bool packed = dstDepth == 4 && dstPacking == 1;
    const uint32_t maxcol = 1u << dstDepth;
    for (int32_t y = 0; y < image->height; ++y) {
        const uint8_t* row = image->cpPixels + static_cast<int64_t>(y) * image->stride;
        uint8_t* out = dstPixels + static_cast<int64_t>(y) * dstStride;
        for (int32_t x = 0; x < image->width; ++x) {
            uint32_t nodeIndex = GetIndex(palQuant, _qvImageRowColour(image, row, x));
            QVASSERT(nodeIndex < maxcol);
            // An index the destination cannot hold would spill into its
            // neighbour's nibble.
            if (nodeIndex >= maxcol) nodeIndex = 0;
            if (!packed) {
                out[x] = static_cast<uint8_t>(nodeIndex);
            } else if (x & 1) {
                // The odd pixel fills the high nibble and keeps the low one already written:
                // indices 5 and 10 for pixels 0 and 1 give the byte 0xA5.
                out[x / 2] = static_cast<uint8_t>((out[x / 2] & 0x0F) | nodeIndex << 4);
            } else {
                out[x / 2] = static_cast<uint8_t>((out[x / 2] & 0xF0) | nodeIndex);
            }
        }
    }
}

void QvPalQuantTerm(QvPalQuant* palQuant) {
    QVASSERT(palQuant);
    if (palQuant == nullptr) return;
    // The nodes are handed back while their free list still exists. Clearing both pointers
    // afterwards makes a second call do nothing.
    if (palQuant->root != nullptr) DeleteOctTree(palQuant, palQuant->root);
    palQuant->root = nullptr;
    if (palQuant->nodeFreeList != nullptr) QvFreeListDestroy(palQuant->nodeFreeList);
    palQuant->nodeFreeList = nullptr;
}
