// The friends view's tab filter, shared by whoever lists friends by tab.
#pragma once

#include <vector>

#include "records/friend.h"

namespace halvic {

// Copies of the entries the tab admits, in list order: "Online" and "Alle" accepted
// friends (online ones only for "Online"), "Anfragen" every relationship beginning with
// "pending", "Hinzufügen" none.
std::vector<HalvicFriend> friends_in_tab(const std::vector<HalvicFriend>& friends, FriendsTab tab);

}  // namespace halvic
