// Folding a key binding's modifiers into both nibbles.
#include "framework/modules/console/keybinding.h"

#include <gtest/gtest.h>

namespace {

TEST(KeyBindingTest, FoldModifiersSetsBothNibblesToTheirUnionAndKeepsKeyAndLocks) {
    const struct {
        uint8_t from, to;
    } cases[] = {{0x01, 0x11}, {0x40, 0x44}, {0x21, 0x33}, {0x00, 0x00}, {0x11, 0x11}, {0x70, 0x77}, {0x0F, 0xFF}};
    for (const auto& c : cases) {
        KeyBinding folded(1, 1, 1);
        KeyBinding::FoldModifiers(KeyBinding(KEY_F12, KEYLOCK_CAPS, c.from), &folded);
        EXPECT_EQ(folded, KeyBinding(KEY_F12, KEYLOCK_CAPS, c.to)) << int(c.from);
    }
    // A shortcut given with one bit of a pair matches the keyboard's report.
    KeyBinding shortcut;
    KeyBinding::FoldModifiers(KeyBinding(KEY_F12, 0, 0x01), &shortcut);
    EXPECT_EQ(shortcut, KeyBinding(KEY_F12, 0, KEYMOD_CTRL));
}

}  // namespace
