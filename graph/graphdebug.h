#pragma once

// The navigation graphs' debug display. A "Debug Graphs" page of the top
// debug menu switches two displays, drawn with the debug lines every
// running tick:
// - Display Graphs: every node of the loaded graphs within 100 units of the
//   render camera, 1.1 above the ground, as a small marker with arrows
//   along its connections and to its targets in loaded neighbour graphs,
//   each graph in a colour of its place in the load order (six colours,
//   then again from the first);
// - Display Node Vis: blue lines from the node nearest the camera, over all
//   loaded graphs, to every node of its graph that it sees.
// With both off nothing is drawn and no graph is read; without a render
// camera with a frame, or without loaded graphs, nothing is drawn.
//
// Development builds only; main thread only.

#include <cstdint>

#include "common/singleton.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/modules/debugmenu/debugmenupage.h"
#include "vandre/src/qvvector.h"

// The menu part: the "Debug Graphs" page and the sub-menu line it adds to
// the top menu, which it deletes (with the page) when it goes.
class GraphDebugMenu : public DebugMenuPageHandler {
public:
    // Asserts that no page of its title is there yet and that there is a top
    // menu; without a debug menu manager or a top menu no page is made.
    GraphDebugMenu(bool* pDisplayGraphs, bool* pDisplayNodeVis);
};

class GraphDebug : public Singleton<GraphDebug>, public CEventHandler {
public:
    struct Colour {
        uint8_t red, green, blue, alpha;
    };
    static constexpr uint32_t kNumColours = 6;
    static const Colour s_graphColours[kNumColours];
    // Nodes nearer the camera than this are drawn (squared: 100 units).
    static constexpr float kDrawDistanceSq = 10000.0f;
    static constexpr float kRaise = 1.1f;  // markers and lines stand above the node

    // Registers the singleton, builds the menu part with both switches off
    // and links the running tick at the default priority.
    GraphDebug();
    ~GraphDebug() override;

    void HandleEvents(const CMsg& msg) override;

    void DrawGraphs();
    void DrawNodeVisibility();
    // Three debug lines: a shaft from the tail to the tip and two head
    // strokes. At 0.3 long or more the tip stands 0.075 short of the head
    // point, the head's base 0.15 short, the shaft starts 0.15 after the
    // tail and the strokes reach 0.06 to either side of the base, across
    // the arrow in the horizontal plane; a shorter arrow is the same shape
    // scaled to its length. An arrow of no length draws nothing.
    static void DrawArrow(const QvV3d& head, const QvV3d& tail, const Colour& colour);

    const GraphDebugMenu& GetMenu() const { return m_menu; }

    bool m_displayGraphs;
    bool m_displayNodeVis;

private:
    GraphDebugMenu m_menu;
};
