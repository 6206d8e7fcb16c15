// The friends view: the title with the four tabs, the add-friend form, and the list of
// friends and requests with their actions.
#pragma once

#include <vector>

#include "app/client_app.h"
#include "records/friend.h"
#include "ui/kit/theme.h"

namespace halvic {

// The main area's view for MainView::Friends: the title row with the tabs, and below it
// the body of the chosen tab, each in the space the main area gives it.
void draw_friends_header(ClientApp& app, const ThemePalette& palette);
void draw_friends_body(ClientApp& app, const ThemePalette& palette);

// Copies of the entries the tab admits, in list order: "Online" and "Alle" accepted
// friends (online ones only for "Online"), "Anfragen" every relationship beginning with
// "pending", "Hinzufügen" none.
std::vector<HalvicFriend> friends_in_tab(const std::vector<HalvicFriend>& friends, FriendsTab tab);

}  // namespace halvic
