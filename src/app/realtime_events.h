// Applying one event of the realtime connection to the application state: messages,
// reactions, typing, presence, voice rooms, calls and the end of a session.
#pragma once

#include "app/client_app.h"
#include "records/json_value.h"

namespace halvic {

// Dispatches on the event's "type" text (matched exactly). Anything malformed is
// ignored without a trace; what was applied before the fault stays.
void apply_realtime_event(ClientApp& app, const json::Value& event);

}  // namespace halvic
