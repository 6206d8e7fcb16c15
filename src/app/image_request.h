// The GUI thread's side of the image job (app/fetch_image.h): asking for a message's image
// once, however many rows and frames show it before it arrives.
#pragma once

#include <string>

#include "app/client_app.h"

namespace halvic {

// An image nobody has asked for yet is asked for once: the URL goes into the shared
// images_in_flight, and only the caller who put it there starts the job.
void request_image(ClientApp& app, const std::string& url);

}  // namespace halvic
