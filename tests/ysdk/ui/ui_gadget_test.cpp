// The object and gadget base: ids, the event path, the hidden and disabled
// rules, hit testing through nested children and masks, and the focus.
#include "ui_screen.h"

#include <SDL.h>

namespace {

using events = std::vector<ui_event>;

TEST_F(Ui, AutomaticIdsCountDownward) {
    ui_window w;
    ui_window_create(w, 0, 0, 10, 10, -1, 0);
    ui_gadget a, b, c;
    ui_gadget_create(a, &w, UI_TYPE_NONE, 0, 0, 1, 1, -7, false);
    ui_gadget_create(b, &w, UI_TYPE_NONE, 0, 0, 1, 1, 7, false);
    ui_gadget_create(c, &w, UI_TYPE_NONE, 0, 0, 1, 1, -1, false);
    EXPECT_LT(w.id, 0);
    EXPECT_EQ(a.id, w.id - 1);
    EXPECT_EQ(b.id, 7);
    EXPECT_EQ(c.id, w.id - 2);
}

TEST_F(Ui, EventsClimbThroughParentsToTheDialogUntilOneTakesThem) {
    test_screen s;
    s.build();
    // The id stands in for its placeholder; the drawing placeholder stays.
    s.apply.send_event(UI_EVENT_CLICKED, UI_PARAM_ID);
    s.apply.send_event(UI_EVENT_CLICKED, UI_PARAM_DIALOG_DRAW);
    s.dialog.send_event(UI_EVENT_SHOWN, UI_PARAM_ID);
    EXPECT_EQ(ui_events, (events{{12, 4}, {12, -99998}, {10, 100}}));

    // A parent's callback that takes the event stops it there.
    ui_events.clear();
    s.group.callback = [](int32_t e, int32_t p) {
        ui_events.push_back({e + 1000, p});
        return e == UI_EVENT_CLICKED;
    };
    s.apply.send_event(UI_EVENT_CLICKED, UI_PARAM_ID);
    s.apply.send_event(UI_EVENT_RIGHT_CLICKED, UI_PARAM_ID);
    EXPECT_EQ(ui_events, (events{{1012, 4}, {1013, 4}, {13, 4}}));

    // Drawing: the dialog's two events around its gadgets, each plain
    // gadget's after its children's (buttons draw themselves, silently).
    s.group.callback = nullptr;
    ui_events.clear();
    ui_render_all(nullptr);
    EXPECT_EQ(ui_events, (events{{0, -99998}, {2, 11}, {2, 10}, {1, -99998}}));
}

TEST_F(Ui, HidingAndDisablingFollowTheDialogAndTheParentsAndTakeTheFocus) {
    test_screen s;
    s.build();
    ui_set_focus(&s.ok);
    s.ok.set_hidden(true);
    s.ok.set_hidden(true); // no change, no event
    s.ok.set_shown(true);
    EXPECT_EQ(ui_events, (events{{3, 1}, {4, 1}, {9, 1}, {10, 1}}));
    EXPECT_EQ(ui_get_focus(), nullptr);

    ui_events.clear();
    ui_set_focus(&s.cancel);
    ui_object_set_disabled(s.cancel, true);
    EXPECT_EQ(ui_events, (events{{3, 2}, {4, 2}})) << "disabling sends only the focus loss";
    ui_object_set_enabled(s.cancel, true);

    // Own flags clear, yet hidden or disabled through what holds them.
    s.panel.set_hidden(true);
    EXPECT_TRUE(s.apply.is_hidden());
    EXPECT_FALSE(s.apply.hidden);
    s.panel.set_shown(true);
    ui_object_set_disabled(s.group, true);
    EXPECT_TRUE(ui_gadget_is_disabled(s.apply));
    EXPECT_FALSE(ui_gadget_is_disabled(s.ok));
    ui_object_set_enabled(s.group, true);

    ui_window modal;
    ui_window_create(modal, 0, 0, 50, 50, -1, UI_WINDOW_MODAL);
    EXPECT_TRUE(ui_window_is_blocked(s.dialog));
    EXPECT_TRUE(ui_gadget_is_disabled(s.ok));
    EXPECT_FALSE(ui_gadget_is_enabled(s.ok));
    EXPECT_EQ(ui_top_modal(), &modal);
    modal.set_hidden(true);
    EXPECT_FALSE(ui_gadget_is_disabled(s.ok));
    EXPECT_EQ(ui_top_modal(), nullptr);
    modal.set_shown(true);

    // A new layer hides every dialog made before it.
    ui_push_layer();
    EXPECT_TRUE(s.ok.is_hidden());
    EXPECT_FALSE(ui_window_is_blocked(s.dialog)) << "a modal dialog on another layer is hidden";
    ui_pop_layer();
    EXPECT_FALSE(s.ok.is_hidden());

    // Hotkey 0 is no key, whatever a slot holds.
    ui_gadget_set_hotkey(s.ok, 1, 0);
    EXPECT_FALSE(ui_gadget_has_hotkey(s.ok, 0));
    EXPECT_TRUE(ui_gadget_has_hotkey(s.ok, 24));
}

TEST_F(Ui, HitTestingFindsTheDeepestGadgetThroughNestedChildren) {
    test_screen s;
    s.build();
    // Two overlapping children of the group: the older one wins.
    ui_gadget older, newer;
    ui_gadget_create(older, &s.dialog, UI_TYPE_NONE, 150, 5, 40, 30, 20, false);
    ui_gadget_create(newer, &s.dialog, UI_TYPE_NONE, 170, 5, 40, 30, 21, false);
    ui_gadget_attach(older, &s.group);
    ui_gadget_attach(newer, &s.group);
    struct {
        int x, y;
        ui_gadget *want;
    } const cases[] = {
        {135, 165, &s.apply}, // apply's top left corner: inside
        {214, 188, &s.apply}, // its last pixel
        {215, 170, &s.group}, // one right of it: the group around it
        {130, 160, &s.group}, // the group's corner
        {125, 150, &s.panel}, // the panel, outside its children
        {130, 120, &s.ok},    // a child of the panel
        {300, 230, &s.help},  // a root gadget
        {290, 170, &older},   // only the older one
        {300, 170, &older},   // both: the older one
        {330, 170, &newer},   // only the newer one
        {110, 90, nullptr},   // inside the dialog, on no gadget
        {20, 20, nullptr},    // outside every dialog
        {400, 230, nullptr},  // the dialog's right edge is outside
    };
    for (const auto &c : cases)
        EXPECT_EQ(ui_window_gadget_at(s.dialog, c.x, c.y), c.want) << c.x << "," << c.y;

    // A hidden group is passed over, and its children with it.
    s.group.set_hidden(true);
    EXPECT_EQ(ui_window_gadget_at(s.dialog, 140, 170), &s.panel);
    s.group.set_shown(true);
    // A hidden dialog has no gadgets to hit.
    s.dialog.set_hidden(true);
    EXPECT_EQ(ui_window_gadget_at(s.dialog, 140, 170), nullptr);
}

TEST_F(Ui, AMaskMakesAGadgetAnswerOnlyWhereItsValueIsTheHotspot) {
    ui_window w;
    ui_window_create(w, 50, 60, 40, 30, -1, 0);
    ui_window_set_mask_bitmap(w, UI_MASK_FILE);
    ASSERT_NE(w.mask_pixels, nullptr);
    ui_gadget left, right, container;
    ui_gadget_create(left, &w, UI_TYPE_NONE, 0, 0, 40, 30, 1, false);
    ui_gadget_set_hotspot(left, 1);
    ui_gadget_create(right, &w, UI_TYPE_NONE, 0, 0, 40, 15, 2, false);
    ui_gadget_set_hotspot(right, 2);
    // The mask has values left of x 20 of 1 and right of it of 2.
    EXPECT_EQ(ui_window_mask_id_at(w, 69, 70), 1);
    EXPECT_EQ(ui_window_mask_id_at(w, 70, 70), 2);
    EXPECT_EQ(ui_window_mask_id_at(w, 90, 70), -1);
    EXPECT_EQ(ui_window_gadget_at(w, 55, 65), &left);
    EXPECT_EQ(ui_window_gadget_at(w, 85, 65), &right);
    EXPECT_EQ(ui_window_gadget_at(w, 85, 80), nullptr) << "right of 20 only the lower gadget";
    // A container is solid wherever the mask it sees is not 0.
    ui_gadget_create(container, &w, UI_TYPE_CONTAINER, 0, 15, 40, 15, 3, false);
    EXPECT_EQ(ui_window_gadget_at(w, 85, 80), &container);
    // Without a mask every point counts: the older of the two wins.
    ui_window_clear_bitmaps(w);
    EXPECT_EQ(ui_window_mask_id_at(w, 55, 65), -1);
    EXPECT_EQ(ui_window_gadget_at(w, 85, 65), &left);
}

TEST_F(Ui, AClickOnAnEmptySpotOfADialogDropsTheFocusAndOneOutsideGoesNowhere) {
    test_screen s;
    s.build();
    ui_set_focus(&s.help);
    ui_events.clear();
    ui_click(30, 30); // outside every dialog
    EXPECT_EQ(ui_get_focus(), &s.help);
    EXPECT_TRUE(ui_events.empty());
    ui_click(110, 90); // the dialog's frame, on no gadget
    EXPECT_EQ(ui_get_focus(), nullptr);
    EXPECT_EQ(ui_events, (events{{4, 3}}));
}

TEST_F(Ui, TheSelectionFollowsThePointerAndTheArrowKeys) {
    test_screen s;
    s.build();
    // Resting on a button makes it the current gadget; leaving it for no
    // gadget clears it (the dialog keeps no selection).
    s.point_at(s.ok);
    ui_frame();
    EXPECT_EQ(s.dialog.current, &s.ok);
    s.point_at(s.cancel);
    ui_frame();
    ui_point(110, 90);
    ui_frame();
    EXPECT_EQ(s.dialog.current, nullptr);
    EXPECT_EQ(ui_events, (events{{7, 1}, {8, 1}, {7, 2}, {5, 1}, {8, 2}, {5, 2}}));

    // Arrows move through the tree by the 45-degree rule; a key the arrow
    // step does not know passes through.
    s.dialog.current = &s.ok;
    struct {
        int scancode;
        ui_button *from, *want;
    } const moves[] = {
        {SDL_SCANCODE_RIGHT, &s.ok, &s.cancel},
        {SDL_SCANCODE_DOWN, &s.ok, &s.apply},
        {SDL_SCANCODE_RIGHT, &s.apply, &s.help},
        {SDL_SCANCODE_UP, &s.help, &s.cancel},
        {SDL_SCANCODE_LEFT, &s.cancel, &s.ok},
        {SDL_SCANCODE_LEFT, &s.ok, &s.ok}, // nothing further left
    };
    for (const auto &m : moves) {
        s.dialog.current = m.from;
        int key = ui_type(m.scancode);
        EXPECT_EQ(ui_step(key), 0) << "arrows are consumed";
        EXPECT_EQ(s.dialog.current, m.want) << m.from->text << " " << m.scancode;
    }
    EXPECT_EQ(ui_step(ui_type(SDL_SCANCODE_TAB)), 15);

    // With wrap, the search starts again from the opposite edge.
    s.dialog.flags |= UI_WINDOW_ALLOW_WRAP;
    s.dialog.current = &s.ok;
    ui_step(ui_type(SDL_SCANCODE_LEFT));
    EXPECT_EQ(s.dialog.current, &s.cancel);
    // Without a selection the first arrow takes the gadget nearest the edge
    // it comes from, focusable or not.
    s.dialog.current = nullptr;
    ui_step(ui_type(SDL_SCANCODE_DOWN));
    EXPECT_EQ(s.dialog.current, &s.panel);
}

TEST_F(Ui, AlwaysASelectionKeepsOneAndStallsOnNone) {
    ui_window empty;
    ui_window_create(empty, 0, 0, 100, 100, -1, UI_WINDOW_ALWAYS_SELECTION);
    ui_gadget plain;
    ui_gadget_create(plain, &empty, UI_TYPE_NONE, 10, 10, 20, 20, -1, false);
    ui_point(15, 15);
    ui_frame();
    EXPECT_EQ(empty.current, nullptr) << "nothing takes the focus";

    test_screen s;
    s.build(300, 200);
    s.dialog.flags |= UI_WINDOW_ALWAYS_SELECTION;
    ui_frame();
    EXPECT_EQ(s.dialog.current, &s.ok) << "the first focusable gadget made";
    s.point_at(s.help);
    ui_frame();
    ui_point(310, 210);
    ui_frame();
    EXPECT_EQ(s.dialog.current, &s.help) << "kept when the pointer leaves";
}

} // namespace
