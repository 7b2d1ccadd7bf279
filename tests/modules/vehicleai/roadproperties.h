#pragma once

// Road properties on navigation-graph connections, as the level data
// attaches them: one property set per list, on a new property instance.

#include <cstdint>
#include <cstring>
#include <vector>

#include "graph/navgraph.h"
#include "tools/streamwriter/graphimagebuilder.h"

namespace test {

struct RoadProperty {
    const char* name;
    uint8_t type;  // GraphPropertyValue's type
    uint32_t word;
};

inline uint32_t FloatWord(float f) {
    uint32_t w;
    std::memcpy(&w, &f, sizeof(w));
    return w;
}

// One property set holding every listed property, on a new instance.
inline uint16_t AddRoadProperties(GraphImageBuilder& g, const std::vector<RoadProperty>& list) {
    const auto first = static_cast<uint32_t>(g.properties.size());
    const auto offset = static_cast<uint32_t>(g.propertyData.size());
    for (size_t i = 0; i < list.size(); ++i) {
        g.properties.push_back({NavGraph::HashName(list[i].name), static_cast<uint16_t>(i * 4), list[i].type});
        for (int b = 0; b < 4; ++b) g.propertyData.push_back(static_cast<uint8_t>(list[i].word >> (8 * b)));
    }
    g.propertySets.push_back({first, static_cast<uint32_t>(list.size())});
    g.propertyInstances.push_back({offset, static_cast<uint16_t>(g.propertySets.size() - 1)});
    return static_cast<uint16_t>(g.propertyInstances.size() - 1);
}

// Every road property, with the lanes and widths given.
inline std::vector<RoadProperty> RoadShape(int32_t left, int32_t right, float width, float lane, float median) {
    return {
        {"CMD_RoadNetworkConnectionFlags", GraphPropertyValue::ATTR_UINT32, 0},
        {"CMD_SetMaxSpeedHint", GraphPropertyValue::ATTR_FLOAT, FloatWord(60.0f)},
        {"CMD_SetSpeedLimit", GraphPropertyValue::ATTR_FLOAT, FloatWord(25.0f)},
        {"CMD_SetNumLeftLanes", GraphPropertyValue::ATTR_INT32, static_cast<uint32_t>(left)},
        {"CMD_SetNumRightLanes", GraphPropertyValue::ATTR_INT32, static_cast<uint32_t>(right)},
        {"CMD_SetRoadWidth", GraphPropertyValue::ATTR_FLOAT, FloatWord(width)},
        {"CMD_SetLaneWidth", GraphPropertyValue::ATTR_FLOAT, FloatWord(lane)},
        {"CMD_SetMedianWidth", GraphPropertyValue::ATTR_FLOAT, FloatWord(median)},
        {"CMD_SetMinHeight", GraphPropertyValue::ATTR_FLOAT, FloatWord(3.0f)},
        {"CMD_SetMaxHeight", GraphPropertyValue::ATTR_FLOAT, FloatWord(6.0f)},
    };
}

}  // namespace test
