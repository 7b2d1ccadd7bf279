// The shape library's resources by identifier, its containers and the built-ins.
#include "pyra/shapes/shapemanager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

VFXGuid Id(const std::string& name) { return VFXName::FromText(name.c_str()); }

// Counts the updates of the containers it places.
class CountingShape : public ShapeResource {
public:
    explicit CountingShape(const std::string& name) : ShapeResource(SHAPERESOURCETYPE_POINTS, Id(name)) {}
    ShapeContainer* CreateContainer(const VFXGuid& id, float scale, const mat44flt* matrix, float radius,
                                    Entity* owner) override {
        return new Counting(this, id, scale, matrix, radius, owner);
    }
    struct Counting : ShapeContainer {
        using ShapeContainer::ShapeContainer;
        void Update() override { ++static_cast<CountingShape*>(resource)->updates; }
    };
    int updates = 0;
};

TEST(ShapeManagerTest, ResourcesAreFoundByIdentifierAndTheTableHoldsTwentyFive) {
    ShapeManager shapes;
    std::vector<std::unique_ptr<ShapeResource>> made;
    for (int i = 0; i < 26; ++i)
        made.push_back(std::make_unique<ShapeResource>(ShapeResource::SHAPERESOURCETYPE_WAVE, Id("s" + std::to_string(i))));
    for (int i = 0; i < 25; ++i) EXPECT_TRUE(shapes.AddResource(made[i].get()));
    EXPECT_FALSE(shapes.AddResource(made[25].get()));
    EXPECT_EQ(shapes.FindResource(Id("s25")), nullptr);
    EXPECT_EQ(shapes.FindResource(Id("s7")), made[7].get());

    shapes.RemoveResource(made[12].get());
    shapes.RemoveResource(made[25].get());  // never registered: nothing changes
    EXPECT_EQ(shapes.NumShapes(), 24);
    EXPECT_EQ(shapes.FindResource(Id("s12")), nullptr);
    EXPECT_EQ(shapes.FindResource(Id("s13")), made[13].get());
    EXPECT_TRUE(shapes.AddResource(made[25].get()));
    EXPECT_EQ(shapes.FindResource(Id("s25")), made[25].get());
}

TEST(ShapeManagerTest, ContainersArePlacedNewestFirstAndTheDeadGoAtTheNextUpdate) {
    ShapeManager shapes;
    CountingShape resource("res_count");
    mat44flt placement;
    mat44flt_Identity(&placement);
    placement.m[12] = 5.0f;
    ShapeContainer* first = shapes.CreateContainer(&resource, Id("a"), 2.0f, &placement, 1.0f, nullptr);
    ShapeContainer* second = shapes.CreateContainer(&resource, Id("b"), 1.0f, nullptr, 1.0f, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(shapes.Containers(), second);
    EXPECT_EQ(second->next, first);
    EXPECT_EQ(first->inverseMatrix.m[12], -5.0f);
    EXPECT_EQ(second->matrix.m[12], 0.0f);  // no placement: the identity
    EXPECT_EQ(shapes.CreateContainer(nullptr, Id("c"), 1.0f, nullptr, 1.0f, nullptr), nullptr);

    second->flags |= ShapeContainer::kFlag_Dead;
    shapes.Update();
    EXPECT_EQ(resource.updates, 1);  // only the live one
    EXPECT_EQ(shapes.Containers(), first);
    EXPECT_EQ(first->previous, nullptr);
}

TEST(ShapeManagerTest, BuiltinsAreFoundUntilReleased) {
    ShapeManager shapes;
    ShapeManager::SetInstance(&shapes);
    CreateBuiltinShapes();
    CreateBuiltinShapes();  // a second call adds nothing
    EXPECT_EQ(shapes.NumShapes(), 4);
    for (const char* name : {"res_square", "res_cross", "res_circle", "res_wave"}) {
        ShapeResource* found = shapes.FindResource(Id(name));
        ASSERT_NE(found, nullptr) << name;
        EXPECT_EQ(found->identifier, Id(name));
    }
    EXPECT_EQ(shapes.FindResource(Id("res_circle"))->m_Type, uint32_t{ShapeResource::SHAPERESOURCETYPE_CIRCLE});
    ReleaseBuiltinShapes();
    EXPECT_EQ(shapes.NumShapes(), 0);
    EXPECT_EQ(shapes.FindResource(Id("res_circle")), nullptr);
    ShapeManager::SetInstance(nullptr);
}

}  // namespace
