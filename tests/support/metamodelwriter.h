#pragma once

// Writes metamodel blocks for tests and fuzz seeds: the 76-byte header, then
// the tables (assets, states, variables, attributes, predicates, parts), the
// states' reference arrays and the texts, every reference an offset from the
// block's first byte. Records name one another by index; a state's predicates
// are written consecutively into the predicate table.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/hash.h"
#include "tools/streamwriter/lebytes.h"

namespace test {

struct MMAssetDesc {
    MMAssetDesc(std::string n, std::string p, std::string t, std::array<uint32_t, 4> i = {})
        : name(std::move(n)), path(std::move(p)), typeName(std::move(t)), id(i) {}
    std::string name, path, typeName;
    std::array<uint32_t, 4> id;
};
struct MMVariableDesc {
    MMVariableDesc(std::string n, uint16_t t, uint32_t h = 0) : name(std::move(n)), type(t), hash(h) {}
    std::string name;
    uint16_t type;
    uint32_t hash;  // 0: CommonHash of the name
};
struct MMPredicateDesc {
    uint32_t variable;  // index
    uint16_t op;
    uint32_t value;  // bytes 0-3
};
struct MMAttributeDesc {
    MMAttributeDesc(std::string n, uint32_t t, uint32_t v = 0, std::string x = {})
        : name(std::move(n)), type(t), value(v), text(std::move(x)) {}
    std::string name;
    uint32_t type;
    uint32_t value = 0;   // bytes 0-3 (the asset index for type 16)
    std::string text;     // type 8: written to the texts; bytes 4-7 its length
};
struct MMPartDesc {
    std::string name;
    uint32_t type;
    uint32_t asset;  // index
};
struct MMStateDesc {
    std::string name;
    std::string className;  // its CommonHash is the state class id
    std::vector<uint32_t> parts;
    std::vector<MMPredicateDesc> predicates;
    std::vector<uint32_t> attributes;
};
struct MMDesc {
    std::string name = "model", path = "models\\model.mm";
    uint32_t word = 0;
    uint32_t id[4] = {0, 0, 0, 0};
    std::vector<MMAssetDesc> assets;
    std::vector<MMStateDesc> states;
    std::vector<MMVariableDesc> variables;
    std::vector<MMAttributeDesc> attributes;
    std::vector<MMPartDesc> parts;
};

// Header field offsets, for tests that spoil a block.
enum : uint32_t {
    MM_H_COOKIE = 0, MM_H_VERSION = 4, MM_H_NAME = 32, MM_H_ASSETS = 40, MM_H_STATES = 44, MM_H_VARIABLES = 48,
    MM_H_ATTRIBUTES = 52, MM_H_PREDICATES = 56, MM_H_PARTS = 60, MM_H_COUNTS = 64,
};

inline uint32_t GetLE32(const std::vector<uint8_t>& b, uint32_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}
inline void SetLE32(std::vector<uint8_t>& b, uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void SetLE16(std::vector<uint8_t>& b, uint32_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

inline std::vector<uint8_t> MetaModelBlock(const MMDesc& d) {
    const uint32_t nPredicates = [&] {
        uint32_t n = 0;
        for (const MMStateDesc& s : d.states) n += static_cast<uint32_t>(s.predicates.size());
        return n;
    }();
    const uint32_t assets = 76;
    const uint32_t states = assets + 36 * static_cast<uint32_t>(d.assets.size());
    const uint32_t variables = states + 28 * static_cast<uint32_t>(d.states.size());
    const uint32_t attributes = variables + 12 * static_cast<uint32_t>(d.variables.size());
    const uint32_t predicates = attributes + 16 * static_cast<uint32_t>(d.attributes.size());
    const uint32_t parts = predicates + 16 * nPredicates;
    uint32_t arrays = parts + 12 * static_cast<uint32_t>(d.parts.size());
    uint32_t texts = arrays;
    for (const MMStateDesc& s : d.states) texts += 4 * static_cast<uint32_t>(s.parts.size() + s.attributes.size());

    std::vector<uint8_t> out(texts, 0);
    auto text = [&](const std::string& t) -> uint32_t {
        if (t.empty()) return 0;
        const uint32_t at = static_cast<uint32_t>(out.size());
        out.insert(out.end(), t.begin(), t.end());
        out.push_back(0);
        return at;
    };
    auto table = [](uint32_t offset, size_t count) { return count != 0 ? offset : 0u; };

    SetLE32(out, MM_H_COOKIE, 0x4d4d646c);
    SetLE32(out, MM_H_VERSION, 5);
    SetLE32(out, 8, d.word);
    for (int i = 0; i < 4; ++i) SetLE32(out, 16 + 4 * i, d.id[i]);
    SetLE32(out, MM_H_NAME, text(d.name));
    SetLE32(out, MM_H_NAME + 4, text(d.path));
    SetLE32(out, MM_H_ASSETS, table(assets, d.assets.size()));
    SetLE32(out, MM_H_STATES, table(states, d.states.size()));
    SetLE32(out, MM_H_VARIABLES, table(variables, d.variables.size()));
    SetLE32(out, MM_H_ATTRIBUTES, table(attributes, d.attributes.size()));
    SetLE32(out, MM_H_PREDICATES, table(predicates, nPredicates));
    SetLE32(out, MM_H_PARTS, table(parts, d.parts.size()));
    const size_t counts[6] = {d.assets.size(), d.states.size(), d.variables.size(),
                              d.attributes.size(), nPredicates, d.parts.size()};
    for (int i = 0; i < 6; ++i) SetLE16(out, MM_H_COUNTS + 2 * i, static_cast<uint16_t>(counts[i]));

    for (size_t i = 0; i < d.assets.size(); ++i) {
        const uint32_t at = assets + 36 * static_cast<uint32_t>(i);
        const MMAssetDesc& a = d.assets[i];
        SetLE32(out, at, text(a.name));
        SetLE32(out, at + 4, text(a.path));
        SetLE32(out, at + 8, text(a.typeName));
        SetLE32(out, at + 12, CommonHash(a.typeName.c_str()));
        for (int w = 0; w < 4; ++w) SetLE32(out, at + 16 + 4 * w, a.id[w]);
    }
    for (size_t i = 0; i < d.variables.size(); ++i) {
        const uint32_t at = variables + 12 * static_cast<uint32_t>(i);
        const MMVariableDesc& v = d.variables[i];
        SetLE32(out, at, text(v.name));
        SetLE32(out, at + 4, v.hash != 0 ? v.hash : CommonHash(v.name.c_str()));
        SetLE16(out, at + 8, v.type);
    }
    for (size_t i = 0; i < d.attributes.size(); ++i) {
        const uint32_t at = attributes + 16 * static_cast<uint32_t>(i);
        const MMAttributeDesc& a = d.attributes[i];
        uint32_t value = a.value;
        if (a.type == 8) {
            value = text(a.text);
            SetLE32(out, at + 4, static_cast<uint32_t>(a.text.size()));
        } else if (a.type == 16) {
            value = assets + 36 * a.value;
        }
        SetLE32(out, at, value);
        SetLE32(out, at + 8, text(a.name));
        SetLE32(out, at + 12, a.type);
    }
    for (size_t i = 0; i < d.parts.size(); ++i) {
        const uint32_t at = parts + 12 * static_cast<uint32_t>(i);
        SetLE32(out, at, d.parts[i].type);
        SetLE32(out, at + 4, text(d.parts[i].name));
        SetLE32(out, at + 8, assets + 36 * d.parts[i].asset);
    }
    uint32_t nextPredicate = 0;
    for (size_t i = 0; i < d.states.size(); ++i) {
        const uint32_t at = states + 28 * static_cast<uint32_t>(i);
        const MMStateDesc& s = d.states[i];
        SetLE32(out, at, CommonHash(s.className.c_str()));
        SetLE32(out, at + 4, s.parts.empty() ? 0 : arrays);
        SetLE32(out, at + 8, static_cast<uint32_t>(s.parts.size()));
        for (uint32_t p : s.parts) {
            SetLE32(out, arrays, parts + 12 * p);
            arrays += 4;
        }
        SetLE32(out, at + 12, text(s.name));
        SetLE32(out, at + 16, s.predicates.empty() ? 0 : predicates + 16 * nextPredicate);
        for (const MMPredicateDesc& p : s.predicates) {
            const uint32_t pat = predicates + 16 * nextPredicate++;
            SetLE32(out, pat, p.value);
            SetLE32(out, pat + 8, variables + 12 * p.variable);
            SetLE16(out, pat + 12, p.op);
        }
        SetLE32(out, at + 20, s.attributes.empty() ? 0 : arrays);
        for (uint32_t a : s.attributes) {
            SetLE32(out, arrays, attributes + 16 * a);
            arrays += 4;
        }
        SetLE16(out, at + 24, static_cast<uint16_t>(s.predicates.size()));
        SetLE16(out, at + 26, static_cast<uint16_t>(s.attributes.size()));
    }
    return out;
}

inline uint32_t FloatBits(float f) {
    uint32_t u;
    static_assert(sizeof u == sizeof f);
    __builtin_memcpy(&u, &f, sizeof u);
    return u;
}

}  // namespace test
