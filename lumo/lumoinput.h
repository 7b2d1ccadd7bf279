#pragma once

// Controller input of the player: an input word is {class (bits 0-1, 1 for
// keys and sticks), controller (bits 2-9), state (bits 10-16), input type
// (bits 17-31)}. The queued words are dispatched once a frame, in order.
// Player thread only.

#include <cstdint>

// Splits the word and dispatches it: key clip events and the buttons' key
// conditions, key listeners, then the navigation override or the grid focus.
void LumoHandleInput(uint32_t word);
// Over the instances with key events inside the modal root: a press fires
// KeyDown, and KeyPress until one instance ran something for it (a stick
// word KeyDown alone); a release fires KeyUp. A press that no KeyPress took
// queues the first button key condition whose code is the input type. The
// walks go over snapshots, so scripts may change the sets meanwhile.
void DispatchKeyEvents(uint32_t type, uint32_t state, uint32_t word);
// A press (KeyDown) or release (KeyUp) queues the onKeyDown or onKeyUp
// handler of every key listener that has one (an instance through its
// clip-event listeners, another object through its or its prototype's
// handler mask), at the back of the queue with the word as its input; a
// handler bound to another object runs as a copy bound to the listener.
void DispatchKeyListeners(uint32_t type, uint32_t state, uint32_t word);
class LumoCIH;
// The focused button's parent may steer a direction press with a member
// "_left", "_right", "_up" or "_down": a target path text or an instance
// names the next focus (*candidate, counted, when it is a button or clip
// inside the modal root); a function is called at once on the parent and
// an instance result is the candidate, any other result takes the press
// (true: the focus stays, no grid search).
bool GetNavigationOverride(uint32_t type, uint32_t state, LumoCIH** candidate);
// A grid name ends in "<column>_<row>", both decimal; false for any other name.
bool ParseGridName(const char* name, int32_t* column, int32_t* row);
// How far a candidate lies in the direction (left, right, up, down types):
// the distance along it plus ten times the distance across; -1 when the
// candidate is not that way.
float DirectionScore(uint32_t type, int32_t column, int32_t row, int32_t candidateColumn, int32_t candidateRow);

// The nearest grid-named button or clip in the direction inside the
// container (the first one when there is no current instance), searching
// the container's parent when it has none and descending into a clip found.
LumoCIH* FindButtonInDirection(uint32_t type, LumoCIH* container, LumoCIH* current);
// The button's transition (button-condition bits): its conditions queued on
// its parent, its own handlers at the front, its sounds; then the queue runs.
void LumoButtonEvent(LumoCIH* button, uint32_t events);
// A direction press moves the focus to the candidate, or to the nearest
// grid-named button that way from the focused one.
void LumoNavigate(LumoCIH* candidate, uint32_t type, uint32_t state);

struct LumoMatrix2D;
// Whether the point lies inside one of the shape's triangles (vertex x, y
// pairs; three vertex indexes each) under the matrix, by a crossing-number
// test per triangle. A triangle naming a vertex past nVertices is skipped.
bool LumoPointInShape(const float* vertices, uint32_t nVertices, const uint16_t* indexes, uint32_t nTriangles,
                      const LumoMatrix2D& matrix, float x, float y);
// Whether the pool's pointer position lies inside the instance's global
// bounds, edges included; false without a player or instance.
bool LumoPointInGlobalBounds(LumoCIH* instance);
