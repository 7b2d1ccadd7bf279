#include "tools/streamwriter/streamfilewriter.h"

#include <cstdio>
#include <optional>

#include "common/allocator.h"
#include "compression/kompakcompressor.h"
#include "framework/core/streammanager/streamfile.h"
#include "vandre/src/plcore/qvbytes.h"

namespace test {

namespace {

uint32_t AlignUp64(uint32_t n) { return (n + 63u) & ~63u; }

}  // namespace

size_t StreamFileImage::EntryField(uint32_t section, uint32_t fieldOffset) const {
    return sectionsOffset + section * size_t{StreamSection::SIZE} + fieldOffset;
}

void StreamFileImage::SetWord(size_t at, uint32_t value) { StoreLE32(bytes.data() + at, value); }

uint32_t StreamFileImage::Word(size_t at) const { return LoadLE32(bytes.data() + at); }

bool StreamFileImage::WriteFile(const std::string& path) const {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

StreamFileWriter& StreamFileWriter::TableAt(uint32_t sectionsOffset) {
    m_sectionsOffset = sectionsOffset;
    return *this;
}

StreamFileWriter& StreamFileWriter::Version(uint32_t version) {
    m_version = version;
    return *this;
}

StreamFileWriter& StreamFileWriter::AddStored(std::vector<uint8_t> data, uint32_t memPolicyID,
                                              uint32_t padding) {
    Section s;
    s.memPolicyID = memPolicyID;
    s.compressionID = COMPRESSION_ID_STORED;
    s.dataSize = static_cast<uint32_t>(data.size());
    s.readOffset = 0;
    s.fileBytes = std::move(data);
    s.fileBytes.resize(s.fileBytes.size() + padding, 0xEE);
    s.allocSize = static_cast<uint32_t>(s.fileBytes.size());
    m_sections.push_back(std::move(s));
    return *this;
}

StreamFileWriter& StreamFileWriter::AddKompak(std::vector<uint8_t> data, uint32_t memPolicyID) {
    std::optional<KompakCompressor> own;
    KompakCompressor* kompak = KompakCompressor::GetSingletonPtr();
    if (kompak == nullptr) kompak = &own.emplace();
    Zu::Allocator::DefaultIAllocator allocator;
    ICompressor::CompressResult r{};
    Section s;
    s.memPolicyID = memPolicyID;
    s.compressionID = kompak->GetID();
    s.dataSize = static_cast<uint32_t>(data.size());
    if (!kompak->Compress(data.data(), s.dataSize, &r, &allocator)) {
        // Nothing to write: an empty section that fails every check of size.
        s.allocSize = s.readOffset = 0;
        m_sections.push_back(std::move(s));
        return *this;
    }
    const auto* compressed = static_cast<const uint8_t*>(r.pData);
    s.fileBytes.assign(compressed, compressed + r.compressedSize);
    // Far enough behind the buffer's start that the output never overtakes
    // the input; without an in-place margin, wholly behind the output.
    const uint32_t margin = r.inPlaceOverhead == ICompressor::INPLACE_OVERHEAD_NONE
                                ? r.compressedSize
                                : r.inPlaceOverhead;
    const uint32_t start = s.dataSize + margin > r.compressedSize ? s.dataSize + margin - r.compressedSize : 0;
    s.readOffset = AlignUp64(start);
    s.allocSize = s.readOffset + r.compressedSize;
    r.pAllocator->Free(r.pData, r.compressedSize);
    r.pAllocator->Release();
    m_sections.push_back(std::move(s));
    return *this;
}

StreamFileImage StreamFileWriter::Build() const {
    StreamFileImage image;
    image.sectionsOffset = m_sections.empty() ? 0 : m_sectionsOffset;
    image.numSections = static_cast<uint32_t>(m_sections.size());
    image.bytes.assign(StreamTOC::SIZE, 0);
    StoreLE32(image.bytes.data() + StreamTOC::OFFSET_MAGIC_NUMBER, StreamTOC::MAGIC_NUMBER);
    StoreLE32(image.bytes.data() + StreamTOC::OFFSET_VERSION, m_version);
    image.bytes[StreamTOC::OFFSET_N_SECTIONS] = static_cast<uint8_t>(m_sections.size());
    StoreLE32(image.bytes.data() + StreamTOC::OFFSET_SECTIONS_OFFSET, image.sectionsOffset);
    for (uint32_t i = 0; i < image.numSections; ++i) {
        const Section& s = m_sections[i];
        const struct {
            uint32_t offset;
            uint32_t value;
        } fields[] = {{StreamSection::OFFSET_MEM_POLICY_ID, s.memPolicyID},
                      {StreamSection::OFFSET_COMPRESSION_ID, s.compressionID},
                      {StreamSection::OFFSET_DATA_SIZE, s.dataSize},
                      {StreamSection::OFFSET_ALLOC_SIZE, s.allocSize},
                      {StreamSection::OFFSET_READ_SIZE, static_cast<uint32_t>(s.fileBytes.size())},
                      {StreamSection::OFFSET_READ_OFFSET, s.readOffset}};
        for (const auto& field : fields) {
            const size_t at = image.EntryField(i, field.offset);
            if (at + 4 <= StreamTOC::SIZE) StoreLE32(image.bytes.data() + at, field.value);
        }
    }
    for (const Section& s : m_sections)
        image.bytes.insert(image.bytes.end(), s.fileBytes.begin(), s.fileBytes.end());
    return image;
}

}  // namespace test
