/*
 * Pins down the type code tables: the depth and group of a code, the code chosen for a depth, and
 * the details of the GST types. Valid input must leave the error recorder empty, while unsupported
 * input must give a fixed fallback value and a report. Plain error texts are expected in every
 * configuration, but failed checks only where the configuration reports them, so the last test
 * counts the two separately.
 */
#include "trellis/shape/texeltype.h"

#include <gtest/gtest.h>

#include "tests/support/configuration.h"
#include "tests/trellis/shape/shapefixture.h"

namespace {

using Trellis::GstTypeHelper;
using Trellis::GstTypeInfo;
using Trellis::TexelType;
using Trellis::TexelTypeHelper;

// A depth of 0 is the answer for codes without one, including 0x100, which lies beyond a single
// byte. Many samples sit on either side of a range's edge, such as 0x07 and 0x08 or 0x88 and 0x89.
TEST(TexelTypeHelper, DepthsAndGroups) {
    struct Case {
        uint32_t type, depth;
    };
    const Case cases[] = {
        {0x00, 0},  {0x01, 4},  {0x05, 32}, {0x07, 0},  {0x08, 1},  {0x0B, 1},  {0x0C, 2},
        {0x0F, 2},  {0x17, 0},  {0x1C, 12}, {0x2A, 32}, {0x2B, 0},  {0x5A, 16}, {0x5C, 16},
        {0x60, 4},  {0x62, 8},  {0x63, 0},  {0x68, 16}, {0x69, 0},  {0x6C, 12}, {0x7A, 4},
        {0x7C, 0},  {0x7D, 32}, {0x7F, 24}, {0x80, 1},  {0x88, 1},  {0x89, 0},  {0xFF, 0},
        {0x100, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(TexelTypeHelper::GetDepth(c.type), c.depth) << c.type;

    EXPECT_TRUE(TexelTypeHelper::IsClutType(0x2A));
    EXPECT_FALSE(TexelTypeHelper::IsTextureType(0x2A));
    EXPECT_TRUE(TexelTypeHelper::IsTextureType(0x7D));
    EXPECT_TRUE(TexelTypeHelper::IsTextureType(0x08));
    EXPECT_FALSE(TexelTypeHelper::IsTextureType(0x00));
    // Codes of other element kinds never make textures, whatever their depth.
    EXPECT_FALSE(TexelTypeHelper::IsTextureType(0x7A));
    EXPECT_FALSE(TexelTypeHelper::IsTextureType(0x81));
    EXPECT_TRUE(TexelTypeHelper::IsBlockType(0x61));
    EXPECT_FALSE(TexelTypeHelper::IsBlockType(0x64));
    // Indexed depths give two to the power of the depth, so 4 gives 16 and 8 gives 256; 16 bits
    // gives 0, meaning no clut.
    EXPECT_EQ(TexelTypeHelper::GetClutEntryCount(4), 16u);
    EXPECT_EQ(TexelTypeHelper::GetClutEntryCount(8), 256u);
    EXPECT_EQ(TexelTypeHelper::GetClutEntryCount(16), 0u);
}

TEST(TexelType, DepthConversions) {
    // The recorder clears the shared list when constructed and puts the previous handler back when
    // destroyed, so this test counts only its own reports.
    test::RecordingErrors errors;
    const uint32_t textures[][2] = {{4, 0x79}, {8, 0x7B}, {15, 0x7E}, {16, 0x78}, {32, 0x7D}};
    for (const auto& t : textures) EXPECT_EQ(TexelType::DepthToTextureType(t[0]), t[1]);
    EXPECT_EQ(TexelType::DepthToClutType(32), 0x2Au);
    EXPECT_TRUE(errors.texts().empty());

    // An unsupported depth returns 0 and reports once, printing the depth in hex: 24 appears as
    // 0x18. Depth 16 is valid for a texture but not for a clut.
    EXPECT_EQ(TexelType::DepthToTextureType(24), 0u);
    EXPECT_EQ(TexelType::DepthToClutType(16), 0u);
    ASSERT_EQ(errors.texts().size(), 2u);
    EXPECT_EQ(errors.texts()[0],
              "TexelType::DepthToTextureType - SPECIFIED TEXTURE DEPTH 0x18 NOT SUPPORTED ON THIS "
              "PLATFORM\n");
    EXPECT_EQ(errors.texts()[1],
              "TexelType::DepthToClutType - SPECIFIED CLUT DEPTH 0x10 NOT SUPPORTED ON THIS "
              "PLATFORM\n");
}

TEST(GstTypeHelper, TypeInfo) {
    test::RecordingErrors errors;
    // Row type - 8 belongs to each code, so 0x0D reads row 5, {2, 2, 2}.
    const uint32_t expected[8][3] = {{1, 2, 1}, {2, 2, 1}, {4, 2, 1}, {8, 2, 1},
                                     {1, 2, 2}, {2, 2, 2}, {4, 2, 2}, {8, 2, 2}};
    for (uint32_t type = 0x08; type <= 0x0F; ++type) {
        GstTypeInfo info{};
        GstTypeHelper::GetGstTypeInfo(type, &info);
        EXPECT_EQ(info.a, expected[type - 8][0]) << type;
        EXPECT_EQ(info.b, expected[type - 8][1]) << type;
        EXPECT_EQ(info.c, expected[type - 8][2]) << type;
        EXPECT_EQ(GstTypeHelper::ConvertGstType(type), type);
    }
    EXPECT_TRUE(errors.texts().empty());

    // The sevens show that the fallback values are really written for a code outside the GST
    // range, and not left over from initialisation.
    GstTypeInfo info{7, 7, 7};
    GstTypeHelper::GetGstTypeInfo(0x7D, &info);
    EXPECT_EQ(info.a, 1u);
    EXPECT_EQ(info.b, 1u);
    EXPECT_EQ(info.c, 0u);
    // The type is valid here, so only the null pointer check may fail, and the call must still
    // return.
    GstTypeHelper::GetGstTypeInfo(0x08, nullptr);
    EXPECT_EQ(GstTypeHelper::ConvertGstType(0x10), 9u);
    EXPECT_EQ(errors.Errors(), std::vector<std::string>{"GstTypeHelper::ConvertGstType: Invalid GST type.\n"});
    const std::vector<std::string> checks = errors.Checks();
    // The two failed checks come from the two GetGstTypeInfo calls above; ConvertGstType adds a
    // plain error instead.
    ASSERT_EQ(checks.size(), test::Reported(2));
    // Where checks are not reported the list is empty, so indexing it has to stay inside this
    // branch.
    if constexpr (test::kReportsChecks) {
        EXPECT_NE(checks[0].find("GstTypeHelper::GetGstTypeInfo: Invalid GST type. "
                                 "(TexelTypeHelper::IsGstType( type )\n)"),
                  std::string::npos);
        EXPECT_NE(checks[1].find("GstTypeHelper::GetGstTypeInfo: typeInfo parameter has not been initialized. "
                                 "(typeInfo != NULL\n)"),
                  std::string::npos);
    }
}

}  // namespace
