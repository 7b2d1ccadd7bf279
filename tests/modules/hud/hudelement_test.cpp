// HUD elements: type ids and typed lookups, the name map over trees, and
// what each class draws (meter cuts, icon rows, text placement, text boxes,
// raster quads), with the setters refusing an element of another class.
#include "modules/hud/hudelement.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/modules/hud/hudfixture.h"
#include "tests/support/configuration.h"

namespace {

using Lines = std::vector<std::string>;

// A meter whose type id says image: what a setter on the wrong class meets.
class MislabelledMeter : public HudMeterElement {
public:
    // The id goes to the base constructor by hand, so the object is a meter in C++ while its id
    // says image. The meter bit, which the setters ask for, is missing.
    MislabelledMeter() : HudMeterElement(HudImageElement::kElementId, "bad", 0, 0, HUD_ELEMENT_VISIBLE) {}
};

class HudElementTest : public test::HudTest {};

TEST_F(HudElementTest, TypeIdsAnswerForTheClassAndItsBasesAndTypedLookupsCheckThem) {
    HudElement base("base", 0, 0, 0);
    HudImageElement image("image", 0, 0, 0);
    HudTextElement text("text", 0, 0, 0);
    HudMeterElement meter("meter", 0, 0, 0);
    HudTextBoxElement box("box", 0, 0, 0);
    HudIconMeterElement icons("icons", 0, 0, 0);
    HudRasterElement raster("raster", 0, 0, 0);
    struct Case {
        HudElement* element;
        uint32_t typeId;
    };
    // An id is a set of bits in which a class adds its own bit to those of its base: the image is
    // 2 + 1 = 3, the meter 8 + 3 = 11 and the icon meter 32 + 11 = 43.
    const Case cases[] = {{&base, 1}, {&image, 3}, {&text, 5}, {&meter, 11}, {&box, 19}, {&icons, 43}, {&raster, 65}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.element->GetTypeId(), c.typeId) << c.element->GetName();
        for (uint32_t bit = 1; bit <= 64; bit <<= 1)
            EXPECT_EQ(c.element->IsTypeOf(bit), (c.typeId & bit) != 0) << c.element->GetName() << " " << bit;
        display->AddElement(c.element);
    }
    // A mask of several bits matches only when all of them are set: the icon meter has both of
    // these, while a plain meter has the meter bit but no text bit.
    EXPECT_TRUE(icons.IsTypeOf(ELEMENT_ID_METER | ELEMENT_ID_IMAGE));
    EXPECT_FALSE(meter.IsTypeOf(ELEMENT_ID_METER | ELEMENT_ID_TEXT));

    EXPECT_EQ(display->GetElement<HudMeterElement>("icons"), &icons);
    EXPECT_EQ(display->GetElement<HudIconMeterElement>("meter"), nullptr);
    // A lookup by a base class finds the derived element, as 19 holds the image's 3. The next one
    // gives null although the box shows text, because 19 lacks the text bit 4.
    EXPECT_EQ(display->GetElement<HudImageElement>("box"), &box);
    EXPECT_EQ(display->GetElement<HudTextElement>("box"), nullptr);
    EXPECT_EQ(display->GetElement<HudTextBoxElement>("box"), &box);
    EXPECT_EQ(display->GetElement<HudRasterElement>("image"), nullptr);
    EXPECT_EQ(display->GetElement<HudRasterElement>("raster"), &raster);
    EXPECT_EQ(display->GetElement<HudElement>("text"), &text);
    EXPECT_EQ(display->GetElement<HudElement>("nosuch"), nullptr);
}

// root ─ a ─ a1 "dup"
//      │   └ a2 ""
//      └ b "dup"
TEST_F(HudElementTest, ATreeEntersEveryNamedElementTheLaterOfTwoWinsAndAnyRemovalDropsTheName) {
    HudElement root("root", 0, 0, 1), a("a", 0, 0, 1), a1("dup", 0, 0, 1), a2("", 0, 0, 1), b("dup", 0, 0, 1),
        unnamed(nullptr, 0, 0, 1);
    root.SetFirstChild(&a);
    a.SetFirstChild(&a1);
    a1.SetNextSibling(&a2);
    a2.SetNextSibling(&unnamed);
    a.SetNextSibling(&b);
    // The second argument picks the direction: false enters the names of the tree, true removes
    // them.
    display->RegisterElementTree(&root, false);
    EXPECT_EQ(display->FindElement("root"), &root);
    EXPECT_EQ(display->FindElement("a"), &a);
    EXPECT_EQ(display->FindElement("dup"), &b);  // after a's children in the walk
    EXPECT_EQ(display->FindElement(""), nullptr);

    // Removal goes by name and does not ask which element the name maps to: a1 is no longer the
    // one found under "dup", yet b's entry goes.
    display->RemoveElement(&a1);
    EXPECT_EQ(display->FindElement("dup"), nullptr);
    // Entered again so that "dup" is back before the subtree is removed. a1 lies below a, so
    // removing that subtree takes the name from b once more, while root lies above it and stays.
    display->RegisterElementTree(&root, false);
    display->RegisterElementTree(&a, true);
    EXPECT_EQ(display->FindElement("root"), &root);
    EXPECT_EQ(display->FindElement("a"), nullptr);
    EXPECT_EQ(display->FindElement("dup"), nullptr);
}

TEST_F(HudElementTest, AMeterCutsItsImageAndTextureInTheFillDirection) {
    // The image is cut to value / max and not squeezed, so position and UV move together. Filling
    // up at 1 of 4, the height is 0.2 / 4 = 0.05 and the top 0.2 + 0.2 - 0.05 = 0.35; in the
    // texture, v is 0.5 - 0.125 = 0.375. A value of 0 still gives a quad, of no height, whereas a
    // max of 0 or less, or a direction outside the four, gives none.
    struct Case {
        uint32_t direction;
        int32_t max, value;
        const char* drawn;  // "" for nothing
    };
    // At (0.1, 0.2), 0.4 x 0.2, UV (0, 0, 1, 0.5).
    const Case cases[] = {
        {METER_FILL_UP, 4, 1, "quad 0.1,0.35 0.4,0.05 1.2.3.4 none 0,0.375,1,0.125"},
        {METER_FILL_UP, 4, 0, "quad 0.1,0.4 0.4,0 1.2.3.4 none 0,0.5,1,0"},
        {METER_FILL_UP, 4, 4, "quad 0.1,0.2 0.4,0.2 1.2.3.4 none 0,0,1,0.5"},
        {METER_FILL_DOWN, 4, 1, "quad 0.1,0.2 0.4,0.05 1.2.3.4 none 0,0,1,0.125"},
        {METER_FILL_LEFT, 4, 1, "quad 0.4,0.2 0.1,0.2 1.2.3.4 none 0.75,0,0.25,0.5"},
        {METER_FILL_RIGHT, 4, 1, "quad 0.1,0.2 0.1,0.2 1.2.3.4 none 0,0,0.25,0.5"},
        {METER_FILL_RIGHT, 0, 1, ""},
        {METER_FILL_RIGHT, -3, 1, ""},
        {4, 4, 1, ""},
    };
    for (const Case& c : cases) {
        HudMeterElement meter("m", 0, 0, 1);
        meter.m_width = 0.4f;
        meter.m_height = 0.2f;
        meter.m_colour = {1, 2, 3, 4};
        meter.m_uv = {0.0f, 0.0f, 1.0f, 0.5f};
        meter.m_direction = c.direction;
        meter.SetMax(c.max);
        meter.SetValue(c.value);
        display->lines.clear();
        meter.Draw({0.1f, 0.2f});
        EXPECT_EQ(display->lines, *c.drawn ? Lines{c.drawn} : Lines{}) << c.direction << " " << c.max << " " << c.value;
    }

    // A setter on an element of another class is refused.
    MislabelledMeter bad;
    test::RecordingAssertHandler asserts;
    bad.SetValue(3);
    bad.SetMax(3);
    // The refusal leaves both fields at 0 whether or not the build reports checks; only the count
    // of reports below depends on that.
    EXPECT_EQ(bad.GetValue(), 0);
    EXPECT_EQ(bad.GetMax(), 0);
    ASSERT_EQ(asserts.reports.size(), test::Reported(2));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].expression, "IsTypeOf(ELEMENT_ID_METER)");
    }
}

TEST_F(HudElementTest, AnIconMeterDrawsItsBackgroundThenOneIconPerUnitFromTheRowOffset) {
    // The first icon stands at the edge where the fill begins, and the offset is added unmirrored
    // in each direction. Filling left, x is 0.5 + 0.4 - 0.1 + 0.01 = 0.81, then one icon width
    // less, 0.71. Filling up, y is 0.5 + 0.2 - 0.05 + 0.02 = 0.67, then 0.62.
    struct Case {
        uint32_t direction;
        int32_t value;
        Lines icons;
    };
    // At (0.5, 0.5), 0.4 x 0.2, icons 0.1 x 0.05 from offset (0.01, 0.02).
    const Case cases[] = {
        {METER_FILL_RIGHT, 3,
         {"quad 0.51,0.52 0.1,0.05 9.9.9.9 none 0,0,0.5,0.5", "quad 0.61,0.52 0.1,0.05 9.9.9.9 none 0,0,0.5,0.5",
          "quad 0.71,0.52 0.1,0.05 9.9.9.9 none 0,0,0.5,0.5"}},
        {METER_FILL_LEFT, 2,
         {"quad 0.81,0.52 0.1,0.05 9.9.9.9 none 0,0,0.5,0.5", "quad 0.71,0.52 0.1,0.05 9.9.9.9 none 0,0,0.5,0.5"}},
        {METER_FILL_UP, 2,
         {"quad 0.51,0.67 0.1,0.05 9.9.9.9 none 0,0,0.5,0.5", "quad 0.51,0.62 0.1,0.05 9.9.9.9 none 0,0,0.5,0.5"}},
        {METER_FILL_DOWN, 2,
         {"quad 0.51,0.52 0.1,0.05 9.9.9.9 none 0,0,0.5,0.5", "quad 0.51,0.57 0.1,0.05 9.9.9.9 none 0,0,0.5,0.5"}},
        {METER_FILL_RIGHT, 0, {}},
        {METER_FILL_RIGHT, -2, {}},
        {7, 3, {}},
    };
    for (const Case& c : cases) {
        HudIconMeterElement icons("i", 0, 0, 1);
        icons.m_width = 0.4f;
        icons.m_height = 0.2f;
        icons.m_colour = {9, 9, 9, 9};
        icons.m_direction = c.direction;
        icons.m_max = 1;  // plays no part
        icons.m_value = c.value;
        icons.m_iconUV = {0.0f, 0.0f, 0.5f, 0.5f};
        icons.m_iconWidth = 0.1f;
        icons.m_iconHeight = 0.05f;
        icons.m_iconOffsetX = 0.01f;
        icons.m_iconOffsetY = 0.02f;
        display->lines.clear();
        icons.Draw({0.5f, 0.5f});
        // The background comes first, so that the icons lie over it, and keeps its full size and
        // UV whatever the value. It is drawn even for a value of 0 or less and for an unknown
        // direction.
        Lines expected = {"quad 0.5,0.5 0.4,0.2 9.9.9.9 none 0,0,1,1"};
        expected.insert(expected.end(), c.icons.begin(), c.icons.end());
        EXPECT_EQ(display->lines, expected) << c.direction << " " << c.value;
    }
    // A value from data draws a bounded row.
    HudIconMeterElement many("many", 0, 0, 1);
    many.m_direction = METER_FILL_RIGHT;
    // Without a bound, this value would ask for some two thousand million quads in one draw. The
    // expected count is the background plus the most icons a row may have.
    many.m_value = INT32_MAX;
    display->lines.clear();
    many.Draw({0, 0});
    EXPECT_EQ(display->lines.size(), 1u + HudIconMeterElement::kMaxIcons);
}

TEST_F(HudElementTest, TextsGoToTheFontSystemWithYUpwardAndTextBoxesFlowIntoTheirMarginBox) {
    HudTextElement text("t", 0, 0, 1);
    text.Draw({0.25f, 0.25f});
    EXPECT_TRUE(fonts->lines.empty());  // no text

    char buffer[8] = "first";
    text.SetText(buffer);
    text.m_fontKey = 77;
    text.m_colourIndex = 14;
    text.m_scale = 2.0f;
    // The element keeps the pointer and not a copy, so the overwritten buffer is what gets drawn.
    // A caller must keep the characters alive for as long as the element may draw them.
    std::strcpy(buffer, "later");
    text.Draw({0.25f, 0.25f});
    EXPECT_EQ(fonts->lines, Lines{"0.250,0.750 2.0 14 later"});
    EXPECT_EQ(fonts->font, 77u);

    HudTextBoxElement box("b", 0, 0, 1);
    box.m_width = 0.5f;
    box.m_height = 0.25f;
    box.m_colour = {10, 20, 30, 40};
    box.m_marginX = 0.05f;
    box.m_marginY = 0.025f;
    // The offsets shrink the flow box as well as shifting it: the width loses two margins of 0.05
    // and then 0.1, the height two of 0.025 and then 0.05.
    box.m_textOffsetX = -0.1f;
    box.m_textOffsetY = 0.05f;
    box.m_outlineColour = {1, 1, 1, 1};
    box.m_fontKey = 5;
    box.m_colourIndex = 3;
    box.m_textScale = 0.5f;
    box.Draw({0.25f, 0.5f});
    EXPECT_EQ(display->lines, Lines{"quad 0.25,0.5 0.5,0.25 10.20.30.40 none 0,0,1,1"});
    box.m_outline = 1;
    box.SetText("boxed");
    fonts->lines.clear();
    display->lines.clear();
    box.Draw({0.25f, 0.5f});
    EXPECT_EQ(display->lines, (Lines{"quad 0.25,0.5 0.5,0.25 10.20.30.40 none 0,0,1,1", "outline 0.25,0.5 0.5,0.25 1.1.1.1"}));
    // left 0.25 + 0.05 - 0.1, y 1 - (0.5 + 0.25 + 0.05 - 0.025), width 0.5 - 0.1 - 0.1, height 0.25 - 0.05 - 0.05.
    EXPECT_EQ(fonts->lines, Lines{"flow 0.200,0.225 0.300,0.150 0.5 3 1 boxed"});
    EXPECT_EQ(fonts->font, 5u);
}

TEST_F(HudElementTest, ARasterQuadIsTexturedByItsRasterWhenSet) {
    HudRasterElement raster("r", 0, 0, 1);
    raster.m_width = 0.5f;
    raster.m_height = 0.25f;
    raster.m_colour = {7, 8, 9, 10};
    raster.Draw({0.1f, 0.1f});
    QvRaster* pixels = QvRasterCreate(4, 4, 0, qvRASTERTYPETEXTURE | qvRASTERFORMAT8888);
    raster.SetRaster(pixels);
    raster.Draw({0.1f, 0.1f});
    EXPECT_EQ(display->lines, (Lines{"raster 0.1,0.1 0.5,0.25 7.8.9.10 none 0,0,1,1",
                                     "raster 0.1,0.1 0.5,0.25 7.8.9.10 tex 0,0,1,1"}));
    QvRasterDestroy(pixels);
}

TEST_F(HudElementTest, AnImageResolvesItsTextureOnceAndWithoutAReferenceDrawsUntextured) {
    QvTexture* stone = FontTexture("stone", 16);
    HudImageElement image("i", 0, 0, 1);
    image.m_width = image.m_height = 0.5f;
    // With no reference the texture slot stays null, so the name given afterwards is still looked
    // up at the next draw. The lines expected below also show the defaults, opaque white and the
    // whole texture.
    image.Draw({0, 0});
    image.m_pTextureRef = "stone";
    image.Draw({0, 0});
    EXPECT_EQ(image.m_pTexture, stone);
    EXPECT_EQ(display->lines, (Lines{"quad 0,0 0.5,0.5 255.255.255.255 none 0,0,1,1",
                                     "quad 0,0 0.5,0.5 255.255.255.255 tex 0,0,1,1"}));
    float w = 0, h = 0;
    image.GetSize(&w, &h);
    EXPECT_EQ(w, 0.5f);
    EXPECT_EQ(h, 0.5f);
}

}  // namespace
