// The index of the views, one header each: draw_frame places the sign-in screen, the
// panels of the main layout and the dialog windows; the main area hands its space on.
#pragma once

// The central panel before signing in.
#include "ui/views/auth_screen.h"

// Panels of the main layout.
#include "ui/views/inspector.h"
#include "ui/views/main_area.h"
#include "ui/views/server_rail.h"
#include "ui/views/sidebar.h"

// What the main area shows: the banners at its top and the view that app.view names.
#include "ui/views/chat_view.h"
#include "ui/views/discover_view.h"
#include "ui/views/friends_view.h"
#include "ui/views/voice_view.h"

// Parts of the chat view.
#include "ui/views/composer.h"
#include "ui/views/message_body.h"
#include "ui/views/message_list.h"

// Contents of the dialog windows (the frame draws the windows themselves).
#include "ui/views/poll_creator.h"
#include "ui/views/server_windows.h"
#include "ui/views/settings_window.h"

// The decisions of the rail, the sidebar and the voice view, apart from drawing.
#include "ui/views/sidebar_rows.h"
#include "ui/views/voice_view_rules.h"
