// The GUI thread's request for an image: one job per image while it is in flight.
#include <gtest/gtest.h>

#include <mutex>

#include "app/image_request.h"
#include "app_fixture.h"

namespace halvic {
namespace {

class ImageRequest : public testing::AppTest {
protected:
    // Supplies the token session-1 that the expected jobs carry.
    void SetUp() override { sign_in(); }
    // Stands in for the end of a fetch job by taking the URL out of the shared set, under the
    // mutex that guards it.
    void job_finished(const std::string& url) {
        std::lock_guard lock(app_.jobs.images_in_flight->mutex);
        app_.jobs.images_in_flight->urls.erase(url);
    }
};

TEST_F(ImageRequest, AskedOnceWhileInFlightAndAgainOnceItsJobLetItGo) {
    const std::string a = "https://127.0.0.1:9/files/a.png";
    const std::string b = "https://127.0.0.1:9/files/b.png";
    request_image(app_, a);
    request_image(app_, a);
    request_image(app_, b);
    using Fetch = JobRequest::FetchImage;
    EXPECT_EQ(starter_->of<Fetch>(), (std::vector<Fetch>{{a, "session-1"}, {b, "session-1"}}));
    job_finished(a);
    request_image(app_, a);
    request_image(app_, b);
    // The list keeps growing over the test: the third entry is the new request for a, while b is
    // still in flight and adds nothing.
    EXPECT_EQ(starter_->of<Fetch>(), (std::vector<Fetch>{{a, "session-1"}, {b, "session-1"}, {a, "session-1"}}));
}

}  // namespace
}  // namespace halvic
