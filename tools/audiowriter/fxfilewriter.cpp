#include "tools/audiowriter/fxfilewriter.h"

#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace test::audio {

namespace {

void Put(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Check(const FxFilter& f) {
    auto above = [](int32_t gain) { return std::abs(gain) > 256; };
    switch (f.kind) {
    case 1:
        if (above(f.p6)) throw std::invalid_argument("one-pole gain above unity");
        break;
    case 5:
        if (above(f.p6)) throw std::invalid_argument("resonator gain above unity");
        if (f.p4 <= 0) throw std::invalid_argument("resonator of no bandwidth");
        break;
    case 6:
        if (above(f.p2)) throw std::invalid_argument("gain above unity");
        break;
    case 7:
        if (std::fabs(std::floor(f.p2 / 2.0) / 127.0) >= 1.0) throw std::invalid_argument("echo feedback at or above unity");
        break;
    default: break;
    }
}

}  // namespace

uint32_t FxFileWriter::RecordBytes(uint8_t kind) {
    static constexpr uint32_t kBytes[10] = {4, 8, 4, 4, 8, 8, 4, 8, 4, 4};
    return kind < 10 ? kBytes[kind] : 4;
}

FxFileWriter& FxFileWriter::Network(int32_t channels, const std::vector<FxFilter>& filters,
                                    const std::vector<FxConnection>& connections) {
    if (channels < 1 || channels > 6) throw std::invalid_argument("network channels outside 1..6");
    if (m_checked)
        for (const FxFilter& f : filters) Check(f);
    m_networks[channels - 1] = Net{filters, connections};
    return *this;
}

FxFileWriter& FxFileWriter::Unchecked() {
    m_checked = false;
    return *this;
}

FxFileWriter& FxFileWriter::Version(uint8_t version) {
    m_version = version;
    return *this;
}

std::vector<uint8_t> FxFileWriter::Build() const {
    std::vector<uint8_t> out = {'F', 'X', m_version, 0, 0, 0, 0, 0};
    for (const Net& n : m_networks) Put(out, static_cast<uint32_t>(n.filters.size()), 4);
    for (const Net& n : m_networks) Put(out, static_cast<uint32_t>(n.connections.size()), 4);
    for (const Net& n : m_networks) {
        for (const FxFilter& f : n.filters) {
            out.push_back(f.kind);
            out.push_back(f.tag);
            Put(out, static_cast<uint16_t>(f.p2), 2);
            if (RecordBytes(f.kind) == 8) {
                Put(out, static_cast<uint16_t>(f.p4), 2);
                Put(out, static_cast<uint16_t>(f.p6), 2);
            }
        }
        for (const FxConnection& c : n.connections) {
            Put(out, c.from, 4);
            Put(out, c.to, 4);
            out.push_back(c.out);
            out.push_back(c.in);
            Put(out, 0, 2);
        }
    }
    return out;
}

std::vector<uint8_t> OneEchoEffect(int16_t feedback, int16_t milliseconds, int16_t gain) {
    return FxFileWriter()
        .Network(1, {{0, 0}, {7, 0, feedback, milliseconds, 0}, {6, 1, gain}}, {{0, 1}, {1, 2}})
        .Build();
}

}  // namespace test::audio
