#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/vandre/qvstartedengine.h"
#include "vandre/world/pipe/p2/xbox/qpwpipe.h"
#include "vandre/world/qpgeometry.h"

namespace {

class QpWorldPipeTest : public test::StartedEngineTest {};

TEST_F(QpWorldPipeTest, SortCheckFindsMaterialsSharingVertices) {
    struct Case {
        const char* what;
        int32_t numMaterials;
        std::vector<QpTriangle> triangles;
        uint32_t flags;
        bool answers;
        bool sorted;
    };
    const Case cases[] = {
        {"separate ranges", 2, {{{0, 4, 9}, 0}, {{10, 15, 19}, 1}}, 0, true, true},
        {"both use vertex 5", 2, {{{0, 5, 9}, 0}, {{5, 15, 19}, 1}}, 0, true, false},
        {"an unused material", 3, {{{0, 4, 9}, 0}, {{10, 15, 19}, 2}}, 0, true, true},
        {"native passes", 2, {{{0, 5, 9}, 0}, {{5, 15, 19}, 1}}, qpGEOMETRYNATIVE, true, true},
        {"a material past the list", 2, {{{0, 4, 9}, 0}, {{10, 15, 19}, 2}}, 0, false, false},
    };
    for (const Case& c : cases) {
        debug.reports.clear();
        std::vector<QpTriangle> triangles = c.triangles;
        QpGeometry geometry{};
        geometry.flags = c.flags;
        geometry.numVertices = 20;
        geometry.numTriangles = static_cast<int32_t>(triangles.size());
        geometry.triangles = triangles.data();
        geometry.matList.numMaterials = c.numMaterials;
        bool sorted = !c.sorted;
        const QpGeometry* answer = QpGeometryIsCorrectlySorted(&geometry, &sorted);
        EXPECT_EQ(answer != nullptr, c.answers) << c.what;
        if (c.answers) {
            EXPECT_EQ(sorted, c.sorted) << c.what;
        }
#if QVDEBUG
        EXPECT_EQ(Asserts().size(), c.answers ? 0u : 1u) << c.what;
#endif
    }
}

}  // namespace
