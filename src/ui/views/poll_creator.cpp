/*
 * Draws the poll form directly on the fields of ClientApp and turns it into a CreatePoll job. The
 * text fields and the checkbox edit the draft in place on each frame, so a half-written poll lives
 * in the app state and nothing here clears it except publishing. A click on the button runs
 * publish, which ignores an incomplete draft and otherwise moves the texts into the job, empties
 * the form and closes the window.
 */
#include "ui/views/poll_creator.h"

#include <string>
#include <utility>
#include <vector>

#include "imgui.h"
#include "records/unicode_text.h"
#include "ui/kit/layout.h"
#include "ui/kit/view_parts.h"
#include "ui/kit/widgets.h"

namespace halvic {

namespace {

// Limits only the "+ Option" button; a longer list would still be drawn and sent whole.
constexpr std::size_t kMaxOptions = 6;

// The options trimmed, blank ones left out, in list order.
std::vector<std::string> collected_options(const std::vector<std::string>& options) {
    std::vector<std::string> out;
    for (const std::string& option : options) {
        const std::string_view trimmed = trim_white_space(option);
        if (!trimmed.empty()) out.emplace_back(trimmed);
    }
    return out;
}

void publish(ClientApp& app) {
    std::vector<std::string> options = collected_options(app.poll_options);
    // Checked before anything is moved out, so a refused click leaves the draft as it was. Blank
    // options do not count: "Ja", " ", "Nein" gives two and passes, "Ja", " " gives one and stops
    // here.
    if (trim_white_space(app.poll_question).empty() || options.size() < 2 || !app.selected_channel_id) return;
    // The question goes as typed; the multiple-choice flag stays for the next poll.
    std::string question = std::exchange(app.poll_question, std::string());
    start_job(app, JobRequest::CreatePoll{*app.selected_channel_id, std::move(question), std::move(options),
                                          app.poll_multi, app.prefs.session_token, app.prefs.csrf_token});
    // Two empty fields again, the fewest a poll can be published with.
    app.poll_options = {std::string(), std::string()};
    app.poll_window_open = false;
}

}  // namespace

void draw_poll_creator(ClientApp& app, const ThemePalette& palette) {
    text_field("##poll_question", app.poll_question, default_field("Frage"));
    add_space(6.0f);
    for (std::size_t i = 0; i < app.poll_options.size(); ++i) {
        // All option fields share one label, so the index keeps their ImGui ids apart.
        ImGui::PushID(static_cast<int>(i));
        const std::string hint = "Antwortoption " + std::to_string(i + 1);
        text_field("##poll_option", app.poll_options[i], default_field(hint.c_str()));
        ImGui::PopID();
    }
    if (app.poll_options.size() < kMaxOptions && ImGui::SmallButton("+ Option")) app.poll_options.emplace_back();
    ImGui::Checkbox("Mehrfachauswahl", &app.poll_multi);
    if (filled_button("Veröffentlichen", {ImVec2(0, 0), palette.accent, kWidgetWhite, 0})) publish(app);
}

}  // namespace halvic
