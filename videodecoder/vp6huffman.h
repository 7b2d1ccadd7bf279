#pragma once

// The Huffman path of VP6 coefficient decoding: the bit reader of the
// coefficient partition, trees and 6-bit lookups built from the current
// probabilities, and the Huffman token decoder of one block. The reader is
// bounded by the frame's end and reads zeros past it.

#include <cstdint>

#include "videodecoder/vp6types.h"

namespace Vp6 {

constexpr uint32_t kRunSymbolCount = 9;
constexpr uint32_t kLookupBits = 6;

// Starts `offset` bytes into a frame of `frameSize` bytes (past it: zeros).
void StartHuffReader(HUFF_READER* reader, const uint8_t* frame, uint32_t frameSize, uint32_t offset);
uint32_t HuffReadBits(HUFF_READER* reader, uint32_t n);
uint32_t HuffReadBit(HUFF_READER* reader);
uint32_t HuffPeekBits(const HUFF_READER* reader, uint32_t n);
void HuffSkipBits(HUFF_READER* reader, uint32_t n);
uint32_t HuffDecodeSymbol(HUFF_READER* reader, const HUFF_NODE* tree, const uint16_t* lookup);

void DctTokenWeights(const uint8_t* probs, uint32_t* weights);
void ZeroRunWeights(const uint8_t* probs, uint32_t* weights);
// n - 1 internal nodes into `tree` (index 0 the root); zero weights become 1.
void BuildHuffmanTree(HUFF_NODE* tree, uint32_t* weights, uint32_t n);
void BuildHuffmanLookup(const HUFF_NODE* tree, uint16_t* lookup);
void BuildHuffmanTables(PB_INST* instance);

// The run length of blocks with a zero DC or an empty AC part (1..74).
uint32_t HuffReadBlockRun(HUFF_READER* reader);

uint8_t DecodeBlockTokensHuffman(PB_INST* instance, int16_t* coefficients, uint32_t planeType);

}  // namespace Vp6
