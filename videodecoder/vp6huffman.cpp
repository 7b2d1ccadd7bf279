// Huffman bit reader, tree building and Huffman-coded block tokens.
#include "videodecoder/vp6huffman.h"

#include <cstddef>
#include <cstring>

#include "videodecoder/vp6coeff.h"

namespace Vp6 {

namespace {

// Lowest bit of a tree word. A leaf is (symbol << 1) | 1 and an internal node is its index << 1,
// so symbol 2 is the word 5 and node 2 is the word 4.
constexpr uint32_t kLeafFlag = 1;
constexpr uint32_t kMaxSymbols = 12;

// Replaces the whole window with the next four bytes, first byte on top. Bytes past the end count
// as zero: with only AB CD left the window becomes ABCD0000. Unread bits of the old window are
// lost, so callers take them out first.
inline void LoadWord(HUFF_READER* reader) {
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i) {
        word <<= 8;
        if (reader->next < reader->end) word |= *reader->next++;
    }
    reader->window = word;
}

// The zero case is separate because a shift by 32 is undefined. `count` must not exceed 32.
inline uint32_t LowBits(uint32_t window, uint32_t count) {
    return count == 0 ? 0 : window & (0xFFFFFFFFu >> (32 - count));
}

// Work node of the tree builder: `word` is what the parent stores as its child, a leaf or an
// internal node index.
struct ListNode {
    uint32_t weight;
    uint32_t word;
    ListNode* next;
};

// Ahead of the first node whose weight is equal or greater.
void InsertByWeight(ListNode** head, ListNode* node) {
    // Walking the links rather than the nodes lets an insertion at the head work like any other.
    // Placing a node ahead of its equals decides ties, and so the shape of the tree.
    ListNode** link = head;
    while (*link != nullptr && (*link)->weight < node->weight) link = &(*link)->next;
    node->next = *link;
    *link = node;
}

// Picks the AC tree by coefficient index: 1 gives band 0, 2..4 band 1, 5..10 band 2 and the rest
// band 3.
inline uint32_t HuffBand(uint32_t i) {
    if (i <= 1) return 0;
    if (i <= 4) return 1;
    if (i <= 10) return 2;
    return 3;
}

// Magnitude and sign of tokens 1..10.
inline int16_t ReadValue(HUFF_READER* reader, uint32_t token, uint32_t* tokenClass) {
    // The extra bits come before the sign bit in the stream, so the two reads must keep this
    // order. The class left for the next token is 1 for a magnitude of one and 2 for larger ones;
    // zero tokens set class 0 elsewhere.
    uint32_t magnitude = kTokenBase[token];
    if (kTokenExtraBits[token] != 0) magnitude += HuffReadBits(reader, kTokenExtraBits[token]);
    *tokenClass = magnitude == 1 ? 1 : 2;
    const int32_t value = static_cast<int32_t>(magnitude);
    return static_cast<int16_t>(HuffReadBit(reader) ? -value : value);
}

// True when the table built from `built` must be built again from `probs`
// (which then becomes `built`).
template <size_t N>
bool TakeNewProbs(uint8_t (&built)[N], const uint8_t (&probs)[N], bool all) {
    // `all` is needed for the first build: the record starts zeroed, and probabilities equal to it
    // would otherwise pass as already built.
    if (!all && std::memcmp(built, probs, N) == 0) return false;
    std::memcpy(built, probs, N);
    return true;
}

}  // namespace

void StartHuffReader(HUFF_READER* reader, const uint8_t* frame, uint32_t frameSize, uint32_t offset) {
    // An offset past the frame is cut to its end, which leaves the reader empty and giving zeros.
    // No word is loaded here; the first read does that.
    const uint32_t start = offset < frameSize ? offset : frameSize;
    reader->bitsLeft = 0;
    reader->window = 0;
    reader->next = frame + start;
    reader->end = frame + frameSize;
}

// Bits at and above `bitsLeft` in the window may be stale, so they are masked off before use. `n`
// may be 0..32.
uint32_t HuffReadBits(HUFF_READER* reader, uint32_t n) {
    const uint32_t kept = LowBits(reader->window, reader->bitsLeft);
    if (n > reader->bitsLeft) {
        const uint32_t e = n - reader->bitsLeft;
        // The request spans two words. With 3 bits left and n = 5, e is 2: the 3 old bits move up
        // by 2, the new word supplies its top 2 bits, and 30 remain. The shift is made in 64 bits
        // because e can reach 32.
        const uint32_t high = static_cast<uint32_t>(uint64_t{kept} << e);
        LoadWord(reader);
        reader->bitsLeft = 32 - e;
        return (reader->window >> reader->bitsLeft) | high;
    }
    reader->window = kept;
    reader->bitsLeft -= n;
    return kept >> reader->bitsLeft;
}

uint32_t HuffReadBit(HUFF_READER* reader) {
    if (reader->bitsLeft > 0) {
        reader->bitsLeft -= 1;
        return (reader->window >> reader->bitsLeft) & 1;
    }
    LoadWord(reader);
    reader->bitsLeft = 31;
    return reader->window >> 31;
}

// Looks ahead without moving the reader. One further byte is enough only while n is at most
// `bitsLeft` + 8, which the 6-bit lookup meets. With 2 bits left and n = 6 the byte gives its top
// 4 bits, the same ones the next LoadWord would put on top.
uint32_t HuffPeekBits(const HUFF_READER* reader, uint32_t n) {
    const uint32_t low = LowBits(reader->window, reader->bitsLeft);
    if (reader->bitsLeft < n) {
        const uint32_t nextByte = reader->next < reader->end ? *reader->next : 0;
        return ((low << 8) | nextByte) >> (reader->bitsLeft + 8 - n);
    }
    return low >> (reader->bitsLeft - n);
}

void HuffSkipBits(HUFF_READER* reader, uint32_t n) {
    if (n > reader->bitsLeft) {
        // Bits left after the reload: with 2 left and 6 to skip, 4 come from the new word and 28
        // remain.
        const uint32_t left = reader->bitsLeft + 32 - n;
        LoadWord(reader);
        reader->bitsLeft = left;
    } else {
        reader->bitsLeft -= n;
    }
}

// The lookup settles codes of up to six bits in one step. For longer codes the entry holds the
// internal node reached after six bits, and the loop goes on from there bit by bit.
uint32_t HuffDecodeSymbol(HUFF_READER* reader, const HUFF_NODE* tree, const uint16_t* lookup) {
    const uint32_t entry = lookup[HuffPeekBits(reader, kLookupBits)];
    HuffSkipBits(reader, entry >> 12);
    uint32_t word = entry & 0xFF;
    // A built tree is at most kMaxSymbols - 1 deep; the bound keeps a tree
    // that was never built from walking in circles.
    for (uint32_t depth = 0; (word & kLeafFlag) == 0; ++depth) {
        if (depth >= kMaxSymbols) return TOKEN_ZERO;
        const HUFF_NODE& node = tree[(word >> 1) & 0x7F];
        word = HuffReadBit(reader) ? node.right : node.left;
    }
    return (word >> 1) & 0x7F;
}

// Walks the token probability tree, splitting the weight at each node into p and 255 - p parts.
// With P0 = P1 = 128, END gets 64 and ZERO gets 63. Each product is cut by 8 bits at its own step;
// merging the shifts would change the weights and could give a different tree from the one the
// stream was coded with.
void DctTokenWeights(const uint8_t* p, uint32_t* w) {
    const uint32_t P0 = p[0], P1 = p[1], P2 = p[2], P3 = p[3], P4 = p[4], P5 = p[5];
    const uint32_t P6 = p[6], P7 = p[7], P8 = p[8], P9 = p[9], P10 = p[10];
    w[TOKEN_END] = (P0 * P1) >> 8;
    w[TOKEN_ZERO] = (P0 * (255 - P1)) >> 8;
    const uint32_t a = 255 - P0;
    w[TOKEN_ONE] = (P2 * a) >> 8;
    const uint32_t b = ((255 - P2) * a) >> 8;
    const uint32_t c = (P3 * b) >> 8;
    w[TOKEN_TWO] = (P4 * c) >> 8;
    const uint32_t e = ((255 - P4) * c) >> 8;
    w[TOKEN_THREE] = (P5 * e) >> 8;
    w[TOKEN_FOUR] = ((255 - P5) * e) >> 8;
    const uint32_t g = ((255 - P3) * b) >> 8;
    const uint32_t h = (P6 * g) >> 8;
    w[TOKEN_RANGE1] = (P7 * h) >> 8;
    w[TOKEN_RANGE2] = ((255 - P7) * h) >> 8;
    const uint32_t k = ((255 - P6) * g) >> 8;
    const uint32_t l = (P8 * k) >> 8;
    w[TOKEN_RANGE3] = (P9 * l) >> 8;
    w[TOKEN_RANGE4] = ((255 - P9) * l) >> 8;
    const uint32_t m = ((255 - P8) * k) >> 8;
    w[TOKEN_RANGE5] = (P10 * m) >> 8;
    w[TOKEN_RANGE6] = ((255 - P10) * m) >> 8;
}

// Symbols 0..7 stand for runs of 1..8 zeros and symbol 8 for a longer run whose length follows in
// the stream. The truncation at each step matters here as well.
void ZeroRunWeights(const uint8_t* r, uint32_t* w) {
    const uint32_t R0 = r[0], R1 = r[1], R2 = r[2], R3 = r[3], R4 = r[4], R5 = r[5], R6 = r[6], R7 = r[7];
    uint32_t u = (R0 * R1) >> 8;
    w[0] = (R2 * u) >> 8;
    w[1] = ((255 - R2) * u) >> 8;
    u = (R0 * (255 - R1)) >> 8;
    w[2] = (R3 * u) >> 8;
    w[3] = ((255 - R3) * u) >> 8;
    u = ((255 - R0) * R4) >> 8;
    uint32_t x = (R5 * u) >> 8;
    w[4] = (R6 * x) >> 8;
    w[5] = ((255 - R6) * x) >> 8;
    x = ((255 - R5) * u) >> 8;
    w[6] = (R7 * x) >> 8;
    w[7] = ((255 - R7) * x) >> 8;
    w[8] = ((255 - R4) * (255 - R0)) >> 8;
}

// Joins the two lightest nodes until one is left, the lighter going left. Weights 1, 1, 2 give
// node 1 = (symbol 1, symbol 0) and the root = (node 1, symbol 2). `n` is at most kMaxSymbols,
// since the work array holds the n leaves and n - 1 joined nodes.
void BuildHuffmanTree(HUFF_NODE* tree, uint32_t* weights, uint32_t n) {
    ListNode nodes[2 * kMaxSymbols];
    for (uint32_t i = 0; i < n; ++i) {
        if (weights[i] == 0) weights[i] = 1;
        nodes[i] = {weights[i], (i << 1) | kLeafFlag, nullptr};
    }
    ListNode* head = &nodes[0];
    for (uint32_t i = 1; i < n; ++i) InsertByWeight(&head, &nodes[i]);
    uint32_t used = n;
    // Indices are handed out downwards from n - 2, so the last join lands on index 0, where
    // decoding starts.
    uint32_t o = n - 1;
    while (head != nullptr && head->next != nullptr) {
        ListNode* a = head;
        ListNode* b = head->next;
        head = b->next;
        --o;
        tree[o].left = a->word;
        tree[o].right = b->word;
        ListNode* joined = &nodes[used++];
        *joined = {a->weight + b->weight, o << 1, nullptr};
        InsertByWeight(&head, joined);
    }
}

// Follows each 6-bit value from its top bit down to a leaf or to the sixth bit. An entry holds the
// reached word in its low 8 bits and the bits used from bit 12 up. If symbol 2 has the code "1",
// all 32 values with the top bit set get 0x1005.
void BuildHuffmanLookup(const HUFF_NODE* tree, uint16_t* lookup) {
    for (uint32_t v = 0; v < (1u << kLookupBits); ++v) {
        uint32_t word = 0;  // the root, internal node 0
        uint32_t taken = 0;
        while (taken < kLookupBits && (word & kLeafFlag) == 0) {
            const HUFF_NODE& node = tree[(word >> 1) & 0x7F];
            word = ((v >> (kLookupBits - 1 - taken)) & 1) ? node.right : node.left;
            ++taken;
        }
        lookup[v] = static_cast<uint16_t>((word & 0xFF) | (taken << 12));
    }
}

// Rebuilds only the tables whose probabilities differ from those they were last built from. Has to
// run after the probabilities change and before blocks are decoded with them.
void BuildHuffmanTables(PB_INST* instance) {
    uint32_t weights[kMaxSymbols];
    const bool all = instance->huffTablesBuilt == 0;
    instance->huffTablesBuilt = 1;
    for (uint32_t t = 0; t < 2; ++t) {
        if (!TakeNewProbs(instance->huffBuiltDcProbs[t], instance->dcNodeProbs[t], all)) continue;
        DctTokenWeights(instance->dcNodeProbs[t], weights);
        BuildHuffmanTree(instance->dcHuffTree[t], weights, kTokenCount);
        BuildHuffmanLookup(instance->dcHuffTree[t], instance->dcHuffLookup[t]);
    }
    for (uint32_t r = 0; r < 2; ++r) {
        if (!TakeNewProbs(instance->huffBuiltRunProbs[r], instance->runProbs[r], all)) continue;
        ZeroRunWeights(instance->runProbs[r], weights);
        BuildHuffmanTree(instance->runHuffTree[r], weights, kRunSymbolCount);
        BuildHuffmanLookup(instance->runHuffTree[r], instance->runHuffLookup[r]);
    }
    for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t t = 0; t < 2; ++t)
            for (uint32_t b = 0; b < 6; ++b) {
                // The probabilities are indexed plane type first, the trees token class first, as
                // the block decoder looks them up.
                if (!TakeNewProbs(instance->huffBuiltAcProbs[t][c][b], instance->acNodeProbs[t][c][b], all)) continue;
                DctTokenWeights(instance->acNodeProbs[t][c][b], weights);
                BuildHuffmanTree(instance->acHuffTree[c][t][b], weights, kTokenCount);
                BuildHuffmanLookup(instance->acHuffTree[c][t][b], instance->acHuffLookup[c][t][b]);
            }
}

// Two bits give 1 or 2 directly. The third value adds two bits for 3..6; the fourth reads a flag,
// then two bits for 7..10 or six bits for 11..74.
uint32_t HuffReadBlockRun(HUFF_READER* reader) {
    uint32_t length = HuffReadBits(reader, 2) + 1;
    if (length == 3)
        length += HuffReadBits(reader, 2);
    else if (length == 4)
        length = HuffReadBit(reader) ? HuffReadBits(reader, 6) + 11 : HuffReadBits(reader, 2) + 7;
    return length;
}

// Writes only nonzero values, so the block must arrive zeroed. Zero DCs and empty AC parts are
// run-coded across blocks of one plane type, and the two counters carry those runs from call to
// call.
uint8_t DecodeBlockTokensHuffman(PB_INST* instance, int16_t* coefficients, uint32_t t) {
    HUFF_READER* reader = &instance->huffReader;
    uint32_t tokenClass = 0;
    if (instance->dcZeroRun[t] > 0) {
        --instance->dcZeroRun[t];
    } else {
        const uint32_t token = HuffDecodeSymbol(reader, instance->dcHuffTree[t], instance->dcHuffLookup[t]);
        if (token == TOKEN_END) return instance->lastPosition[0];
        // The run counts this block too, hence the minus one: a length of 1 leaves nothing for
        // later blocks.
        if (token == TOKEN_ZERO)
            instance->dcZeroRun[t] = HuffReadBlockRun(reader) - 1;
        else
            coefficients[0] = ReadValue(reader, token, &tokenClass);
    }
    // Tested after the DC part, because a block inside an empty-AC run still has a DC of its own.
    if (instance->acEobRun[t] > 0) {
        --instance->acEobRun[t];
        return instance->lastPosition[0];
    }
    uint32_t i = 1;
    while (i < 64) {
        const uint32_t band = HuffBand(i);
        const uint32_t token = HuffDecodeSymbol(reader, instance->acHuffTree[tokenClass][t][band],
                                           instance->acHuffLookup[tokenClass][t][band]);
        if (token == TOKEN_ZERO) {
            const uint32_t r = i < 6 ? 0 : 1;
            const uint32_t run = HuffDecodeSymbol(reader, instance->runHuffTree[r], instance->runHuffLookup[r]);
            // Symbol 8 reads six bits for a run of 9..72. The index may pass 63; the loop then
            // ends before anything is stored.
            i += run < 8 ? run + 1 : HuffReadBits(reader, 6) + 9;
            tokenClass = 0;
        } else if (token == TOKEN_END) {
            // Only an end token at the first AC position starts a run of empty AC parts; a later
            // one ends just this block.
            if (i == 1) instance->acEobRun[t] = HuffReadBlockRun(reader) - 1;
            return instance->lastPosition[i - 1];
        } else {
            coefficients[instance->scanToStorage[i]] = ReadValue(reader, token, &tokenClass);
            ++i;
        }
    }
    return instance->lastPosition[63];
}

}  // namespace Vp6
