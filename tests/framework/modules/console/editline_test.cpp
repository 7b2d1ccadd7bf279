// The command line: the editing keys, history browsing in place, Commit's
// limits, lines that fill the buffer, and wrapped drawing.
#include "framework/modules/console/editline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/framework/modules/console/consoletextfixture.h"

namespace {

// Feeds key sequences to an edit line and checks its text, cursor, history and drawing. HandleKey
// only reports Enter; Commit then files the line in the history, so the helpers make the two calls
// in that order. Filed entries and the line being typed share one buffer of fixed size, with the
// oldest entry first, which is why a long line can push entries out. Scroll position and the
// empty-line Escape are written to variables of the fixture, which persist from one call to the
// next.
KeyBinding Key(uint16_t code, uint8_t modifiers = 0) { return KeyBinding(code, 0, modifiers); }

class EditLineTest : public test::ConsoleTextTest {
protected:
    // Sends the keys; answers whether any of them was Enter.
    bool Send(EditLine& line, const std::vector<KeyBinding>& keys) {
        bool entered = false;
        // The |= does not short-circuit, so keys after an Enter are still delivered.
        for (const KeyBinding& key : keys) entered |= line.HandleKey(key, &scroll, &emptyEscape);
        return entered;
    }
    bool Type(EditLine& line, const std::string& text) {
        std::vector<KeyBinding> keys;
        for (char c : text) keys.push_back(Key(static_cast<uint8_t>(c)));
        return Send(line, keys);
    }
    void Enter(EditLine& line, const std::string& text) {
        Type(line, text);
        EXPECT_TRUE(Send(line, {Key(KEY_ENTER)}));
        line.Commit();
    }
    // Index 0 is the oldest entry, and the line being typed is not included.
    static std::vector<std::string> History(const EditLine& line) {
        std::vector<std::string> texts;
        for (uint32_t i = 0; i < line.GetHistory().size(); ++i) texts.emplace_back(line.GetEntryText(i));
        return texts;
    }

    // Starts at 0 for each test but is shared by all lines within it.
    int32_t scroll = 0;
    uint8_t emptyEscape = 0;
};

TEST_F(EditLineTest, EditingKeysChangeTheLineAndCursor) {
    struct Case {
        const char* name;
        std::string typed;
        std::vector<KeyBinding> keys;
        std::string line;
        int32_t cursor;
    };
    const uint8_t ctrl = KEYMOD_CTRL;
    // A control arrow lands on a word's first letter: in "ab cd" right from 0 gives 3, and left
    // from the end gives 3, then 0. In "ab  cd" the first jump reaches 4 and the second the end,
    // 6. Modifier 0x01 works as control too.
    const Case cases[] = {
        {"control right from the first letter", "ab cd", {Key(KEY_HOME), Key(KEY_RIGHT, ctrl)}, "ab cd", 3},
        {"control left from the end", "ab cd", {Key(KEY_LEFT, ctrl)}, "ab cd", 3},
        {"control left twice", "ab cd", {Key(KEY_LEFT, ctrl), Key(KEY_LEFT, ctrl)}, "ab cd", 0},
        {"control right runs to the end", "ab  cd", {Key(KEY_HOME), Key(KEY_RIGHT, 0x01), Key(KEY_RIGHT, ctrl)}, "ab  cd", 6},
        {"plain arrows stop at the ends", "ab", {Key(KEY_RIGHT), Key(KEY_LEFT), Key(KEY_LEFT), Key(KEY_LEFT)}, "ab", 0},
        {"backspace", "abc", {Key(KEY_BACKSPACE)}, "ab", 2},
        {"backspace at the start", "abc", {Key(KEY_HOME), Key(KEY_BACKSPACE)}, "abc", 0},
        {"delete", "abc", {Key(KEY_HOME), Key(KEY_DELETE)}, "bc", 0},
        {"delete at the end", "abc", {Key(KEY_DELETE)}, "abc", 3},
        {"insert inside", "ac", {Key(KEY_LEFT), Key('b')}, "abc", 2},
        {"typed before the last letter stays in order", "ad", {Key(KEY_LEFT), Key('b'), Key('c')}, "abcd", 3},
        {"overwrite", "abc", {Key(KEY_HOME), Key(KEY_INSERT), Key('X'), Key('Y')}, "XYc", 2},
        {"overwrite back to insert", "abc", {Key(KEY_HOME), Key(KEY_INSERT), Key(KEY_INSERT), Key('X')}, "Xabc", 1},
        {"home and end", "abc", {Key(KEY_HOME), Key(KEY_END)}, "abc", 3},
        {"tab, function keys and print do nothing", "a", {Key(KEY_TAB), Key(KEY_F1), Key(KEY_F12), Key(KEY_PRINT), Key(27), Key(28)}, "a", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new line, because the overwrite mode set by Insert stays with the line.
        EditLine line(&allocator, 64, 8);
        Type(line, c.typed);
        EXPECT_FALSE(Send(line, c.keys));
        EXPECT_EQ(line.GetLine(), c.line);
        // The length counts the terminator: "ab cd" has length 6.
        EXPECT_EQ(line.GetLength(), static_cast<int32_t>(c.line.size()) + 1);
        EXPECT_EQ(line.GetCursor(), c.cursor);
    }
}

TEST_F(EditLineTest, PageKeysScrollTheLogAndNoKeyIsNotSeen) {
    EditLine line(&allocator, 64, 8);
    Send(line, {Key(KEY_PAGEUP), Key(KEY_PAGEUP), Key(KEY_PAGEDOWN)});
    EXPECT_EQ(scroll, 1);
    // Two Page Downs from 1 end at 0, not at -1.
    Send(line, {Key(KEY_PAGEDOWN), Key(KEY_PAGEDOWN)});
    EXPECT_EQ(scroll, 0);
    EXPECT_TRUE(line.KeySeen());
    Send(line, {Key(0xFFFF)});
    EXPECT_FALSE(line.KeySeen());
    // KeySeen speaks of the last key only: 'a' was taken, but the code 0 after it resets the
    // answer.
    Send(line, {Key('a'), Key(0)});
    EXPECT_FALSE(line.KeySeen());
    EXPECT_STREQ(line.GetLine(), "a");
}

TEST_F(EditLineTest, UpAndDownShowEntriesInPlaceAndEditingCopiesOne) {
    EditLine line(&allocator, 256, 8);
    // With an empty history Up does not start browsing.
    Send(line, {Key(KEY_UP)});
    EXPECT_FALSE(line.IsBrowsing());
    Enter(line, "one");
    Enter(line, "two");
    Enter(line, "three");
    Type(line, "typed");

    Send(line, {Key(KEY_UP)});
    EXPECT_TRUE(line.IsBrowsing());
    // Both sides are char pointers, so this compares addresses: while browsing, the line is the
    // entry itself and not a copy.
    EXPECT_EQ(line.GetLine(), line.GetEntryText(2));  // shown in place
    Send(line, {Key(KEY_UP)});
    EXPECT_STREQ(line.GetLine(), "two");
    Send(line, {Key(KEY_DOWN), Key(KEY_DOWN)});
    EXPECT_STREQ(line.GetLine(), "three");  // Down at the newest stays

    // The first edit copies the entry into the line, so the history keeps "three" unchanged.
    Send(line, {Key('!')});
    EXPECT_FALSE(line.IsBrowsing());
    EXPECT_STREQ(line.GetLine(), "three!");
    EXPECT_EQ(History(line), (std::vector<std::string>{"one", "two", "three"}));

    // Escape while browsing brings back what was typed, then empties it.
    EditLine other(&allocator, 256, 8);
    Enter(other, "old");
    Type(other, "new");
    // A single Escape does both steps. Since the line had text, it is not reported as an Escape on
    // an empty line.
    Send(other, {Key(KEY_UP), Key(KEY_ESCAPE)});
    EXPECT_FALSE(other.IsBrowsing());
    EXPECT_STREQ(other.GetLine(), "");
    EXPECT_EQ(emptyEscape, 0);
    EXPECT_EQ(History(other), std::vector<std::string>{"old"});
}

TEST_F(EditLineTest, EndBrowseMakesTheShownEntryTheLine) {
    EditLine line(&allocator, 256, 8);
    Enter(line, "first");
    Enter(line, "second");
    Send(line, {Key(KEY_UP), Key(KEY_UP)});
    line.EndBrowse();
    EXPECT_FALSE(line.IsBrowsing());
    EXPECT_STREQ(line.GetLine(), "first");
    EXPECT_EQ(line.GetCursor(), 5);
    // Compares addresses again: after EndBrowse the text is the line's own copy, so editing it
    // cannot alter the entry.
    EXPECT_NE(line.GetLine(), line.GetEntryText(0));
    Send(line, {Key(KEY_ENTER)});
    line.Commit();
    // Committing a text that is already in the history adds it a second time.
    EXPECT_EQ(History(line), (std::vector<std::string>{"first", "second", "first"}));

    // Without a block to copy the entry through, the typed line comes back whole.
    Type(line, "typed");
    Send(line, {Key(KEY_UP), Key(KEY_UP)});
    // With the allocator refusing, the shown entry cannot become the line; the key then goes to
    // the "typed" text that was kept during browsing.
    allocator.refuse = true;
    Send(line, {Key('!')});
    allocator.refuse = false;
    EXPECT_STREQ(line.GetLine(), "typed!");
}

TEST_F(EditLineTest, EscapeEmptiesTheLineAndASecondOneReportsTheEmptyLine) {
    EditLine line(&allocator, 64, 8);
    Type(line, "abc");
    Send(line, {Key(KEY_ESCAPE)});
    EXPECT_STREQ(line.GetLine(), "");
    EXPECT_EQ(line.GetCursor(), 0);
    EXPECT_EQ(emptyEscape, 0);
    Send(line, {Key(KEY_ESCAPE)});
    EXPECT_EQ(emptyEscape, 1);
}

TEST_F(EditLineTest, CommitKeepsAtMostOneEntryFewerThanTheLargestHistory) {
    EditLine line(&allocator, 1024, 32);
    for (int i = 0; i < 40; ++i) Enter(line, "line" + std::to_string(i));
    // The 40 short lines fit the 1024 bytes easily, so the count sets the limit: the nine oldest
    // go and line9 to line39 remain.
    ASSERT_EQ(line.GetHistory().size(), 31u);
    EXPECT_STREQ(line.GetEntryText(0), "line9");
    EXPECT_STREQ(line.GetEntryText(30), "line39");
    EXPECT_STREQ(line.GetLine(), "");

    EditLine none(&allocator, 64, 0);
    Type(none, "kept");
    EXPECT_TRUE(Send(none, {Key(KEY_ENTER)}));
    // With a largest history of 0 there is nowhere to file the line, so Commit leaves it as it
    // was.
    none.Commit();
    EXPECT_TRUE(none.GetHistory().empty());
    EXPECT_STREQ(none.GetLine(), "kept");
}

TEST_F(EditLineTest, DropOldestEntryMovesTheRestDown) {
    EditLine line(&allocator, 64, 8);
    Enter(line, "aa");
    Enter(line, "bbb");
    Type(line, "cc");
    line.DropOldestEntry();
    EXPECT_EQ(History(line), std::vector<std::string>{"bbb"});
    EXPECT_EQ(line.GetHistory()[0].offset, 0u);
    EXPECT_STREQ(line.GetLine(), "cc");
    // Only filed entries reduce the free space: "bbb" and its terminator take 4 bytes, and the
    // typed "cc" is not counted.
    EXPECT_EQ(line.GetFree(), 64 - 4);
}

// A full line takes no more keys, and older entries make way before that.
TEST_F(EditLineTest, TheLineNeverRunsPastItsBuffer) {
    EditLine line(&allocator, 8, 8);
    // Eight bytes hold seven letters and the terminator; the other five keys are dropped.
    Type(line, "abcdefghijkl");
    EXPECT_STREQ(line.GetLine(), "abcdefg");
    Send(line, {Key(KEY_HOME), Key('X')});  // inserting into a full line drops its last letter
    EXPECT_STREQ(line.GetLine(), "Xabcdef");
    EXPECT_EQ(line.GetLength(), 8);

    EditLine history(&allocator, 16, 8);
    Enter(history, "abcdef");
    Enter(history, "gh");
    // The entries take 7 and 3 of the 16 bytes. Ten digits and a terminator need 11, so "abcdef"
    // has to go, while "gh" can stay as 3 + 11 = 14.
    Type(history, "0123456789");
    EXPECT_STREQ(history.GetLine(), "0123456789");
    EXPECT_EQ(History(history), std::vector<std::string>{"gh"});

    // A line that filled the whole buffer is filed and leaves the next one
    // at the buffer's end: Escape there has no byte to clear, and the next
    // character drops the entry to make room.
    Enter(line, "");
    EXPECT_EQ(History(line), std::vector<std::string>{"Xabcdef"});
    EXPECT_EQ(line.GetFree(), 0);
    Send(line, {Key(KEY_ESCAPE), Key(KEY_ESCAPE), Key(KEY_BACKSPACE), Key(KEY_DELETE)});
    // Both Escapes met an empty line, yet the value is 1: it is a flag, not a count.
    EXPECT_EQ(emptyEscape, 1);
    QvV2d at = {0.05f, 0.15f}, cursor = {};
    line.Draw(&at, &cursor, 1.0f);
    EXPECT_TRUE(fonts.lines.empty());
    // One letter and its terminator need two bytes where none are free, which costs the only
    // entry.
    Type(line, "z");
    EXPECT_STREQ(line.GetLine(), "z");
    EXPECT_TRUE(line.GetHistory().empty());
}

TEST_F(EditLineTest, DrawWrapsTheLineAndMovesThePositionForEveryRowPastTwo) {
    EditLine line(&allocator, 64, 8);
    Type(line, "abcdefghijklmnopqrst");  // 20 letters: rows of 8, 8 and 4
    QvV2d at = {0.05f, 0.15f};
    QvV2d cursor = {};
    line.Draw(&at, &cursor, 1.0f);
    // Three rows are one past two, so the position rises by one row height, from 0.15 to 0.25. The
    // first row is drawn there and the others go below it.
    EXPECT_NEAR(at.y, 0.25f, 1e-6f);
    EXPECT_EQ(fonts.lines, (std::vector<std::string>{"0.050,0.250 1.0 0 abcdefgh", "0.050,0.150 1.0 0 ijklmnop",
                                                     "0.050,0.050 1.0 0 qrst"}));
    // The cursor follows the four letters of the last row: 0.05 + 4 * 0.1 = 0.45.
    EXPECT_NEAR(cursor.x, 0.45f, 1e-5f);
    EXPECT_NEAR(cursor.y, 0.05f, 1e-5f);

    Send(line, {Key(KEY_HOME)});
    fonts.lines.clear();
    // Draw moved the position it was given, so it is set again before the second call.
    at = {0.05f, 0.15f};
    line.Draw(&at, &cursor, 1.0f);
    EXPECT_NEAR(cursor.x, 0.05f, 1e-6f);
    EXPECT_NEAR(cursor.y, 0.25f, 1e-6f);
    EXPECT_EQ(line.GetLength(), 21);  // drawing leaves the text as it was
    EXPECT_STREQ(line.GetLine(), "abcdefghijklmnopqrst");
}

}  // namespace
