// The sign-in screen: one card with the product name, the theme swatches, the tabs
// "Anmelden" and "Konto erstellen", the fields of the chosen tab and the submit button,
// which starts the sign-in or registration job.
#pragma once

#include "app/client_app.h"
#include "ui/kit/theme.h"

namespace halvic {

// The central panel's content while nobody is signed in.
void draw_auth_screen(ClientApp& app, const ThemePalette& palette);

// What the button and Enter in the password field do: checks the fields, then starts
// request_login or request_register with copies of them. Nothing while busy.
void submit_auth(ClientApp& app);

}  // namespace halvic
