// One message of the chat view: its header line (author, time, edited and pinned marks),
// text, attachments (pictures inline, other files as links), poll and reactions.
//
// The body is laid out by one walk that either only measures it or also draws it, so that
// the height the message list keeps for a row is the height the row is drawn with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/client_app.h"
#include "imgui.h"
#include "records/message.h"
#include "ui/kit/theme.h"

namespace halvic {

// "HH:MM" of a creation time (milliseconds since the epoch) at UTC+1 without daylight
// saving; empty for times below 1.
std::string message_time_text(std::int64_t created_at);

// The size at which an inline picture is shown: inside 360 x 240 points, never enlarged.
ImVec2 inline_image_size(std::uint32_t width, std::uint32_t height);

// Where an attachment is fetched from, with the service's origin of this program.
std::string attachment_address(const ClientApp& app, std::string_view url);

// Text sizes of the message view.
inline constexpr float kAuthorPoints = 13.5f;
inline constexpr float kTimePoints = 11.0f;
inline constexpr float kEditedPoints = 10.5f;
inline constexpr float kPinPoints = 11.0f;
inline constexpr float kContentPoints = 13.8f;
inline constexpr float kAttachmentPoints = 12.0f;

// The height of the body in a column of that width; nothing is drawn or started.
float measure_message_body(const ClientApp& app, const HalvicMessage& message, float width);

// Draws the body at the cursor in a column of that width; returns its height (the same as
// measure_message_body gives for the same state). Starts the image jobs it needs.
float draw_message_body(ClientApp& app, const HalvicMessage& message, const ThemePalette& palette, float width);

}  // namespace halvic
