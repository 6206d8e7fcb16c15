// The image job against the local test service: download, cache, decoding, reduction,
// failures, and which requests carry the session token.
#include <gtest/gtest.h>

#include <atomic>

#include "app/fetch_image.h"
#include "startup_fixture.h"
#include "platform/base64.h"
#include "platform/image_cache.h"
#include "platform/image_samples.h"

namespace halvic {
namespace {

using startup_testing::IsolatedFolders;
using startup_testing::requests_for;
using startup_testing::wait_for_result;

// Checks, at the moment a result is delivered, that its URL is still marked in flight:
// a frame in between must not start the same download again.
class InFlightProbe final : public RepaintRequester {
public:
    // Runs while the job hands over its result, on the thread that runs the job. It takes the
    // mutex of the in-flight set itself, so the job has to deliver without holding that mutex.
    void request_repaint() override {
        // The context is set only at the end of SetUp, so a repaint before that has nothing to
        // look at.
        if (!context) return;
        std::lock_guard lock(context->images_in_flight->mutex);
        still_in_flight = context->images_in_flight->urls.count(url) > 0;
    }
    // Borrowed from the fixture, which outlives the job because run() calls it on the test's own
    // thread.
    const JobContext* context = nullptr;
    std::string url;
    std::atomic<bool> still_in_flight{false};
};

// The service is started once for the suite, while folders, probe, context and channel are new for
// each test, because gtest builds a new fixture object every time.
class FetchImage : public ::testing::Test {
protected:
    static void SetUpTestSuite() { service_ = new test::LocalService(); }
    static void TearDownTestSuite() {
        delete service_;
        service_ = nullptr;
    }
    void SetUp() override {
        // The last test expects the service's whole request list to be empty, so nothing may
        // remain from the tests before it.
        service_->reset();
        // The service's base URL becomes the context's own origin; the token test uses
        // second_origin() as the foreign one.
        auto [context, results] = make_job_context(ServiceConfig{service_->base_url()}, probe_);
        context_ = std::move(context);
        results_ = std::move(results);
        // Points at the member and not at the local context, which has been moved from and ends
        // with SetUp.
        probe_->context = &context_;
    }

    // Serves the bytes at the path, any number of times.
    void serve(const std::string& path, const std::string& bytes, int status = 200) {
        // The body travels as base64 because image bytes are not valid UTF-8 and could not stand
        // in a JSON string. The content type stays image/png for text, empty and error bodies too,
        // so those tests do not depend on that header.
        nlohmann::json script = {{"method", "GET"},  {"path", path},      {"times", 0},
                                 {"status", status}, {"content_type", "image/png"},
                                 {"body_b64", base64_encode(bytes)}};
        service_->script(script.dump());
    }

    // Runs the job on this thread, as the view would on a new one, and takes its result.
    JobResult run(const std::string& url, std::optional<std::string> token = "tok") {
        {
            // The caller marks the URL and the job releases it. The inner block gives the mutex
            // back before the job starts, since both the job and the probe need it on this same
            // thread.
            std::lock_guard lock(context_.images_in_flight->mutex);
            context_.images_in_flight->urls.insert(url);
        }
        probe_->url = url;
        fetch_image(context_, url, std::move(token), folders_.environment);
        // The job has returned by now, so the result must already be in the channel and no waiting
        // is needed.
        auto result = results_.try_receive();
        EXPECT_TRUE(result.has_value());
        EXPECT_FALSE(results_.try_receive().has_value()) << "exactly one result";
        std::lock_guard lock(context_.images_in_flight->mutex);
        EXPECT_EQ(context_.images_in_flight->urls.count(url), 0u) << "the URL is released at the end";
        // The stand-by failure only keeps the caller from reading an empty optional; the test has
        // already failed at the check for a result.
        return result ? std::move(*result) : JobResult(JobResult::ImageFailed{"none"});
    }

    static test::LocalService* service_;
    IsolatedFolders folders_;
    std::shared_ptr<InFlightProbe> probe_ = std::make_shared<InFlightProbe>();
    JobContext context_;
    ChannelReceiver<JobResult> results_;
};

// A static data member that is only declared in the class needs this one definition outside it.
test::LocalService* FetchImage::service_ = nullptr;

TEST_F(FetchImage, DownloadsDecodesAndCaches) {
    const std::string png = testing::encode_png(12, 8);
    serve("/img/a.png", png);
    const std::string url = service_->base_url() + "/img/a.png";

    JobResult result = run(url);
    ASSERT_TRUE(result.is<JobResult::ImageLoaded>());
    const auto& loaded = result.as<JobResult::ImageLoaded>();
    EXPECT_EQ(loaded.url, url);
    EXPECT_EQ(loaded.width, 12u);
    EXPECT_EQ(loaded.height, 8u);
    // PNG is lossless, so the 12 x 8 pixels, 384 bytes of RGBA, can be compared exactly.
    EXPECT_EQ(loaded.rgba, testing::gradient_rgba(12, 8));
    EXPECT_TRUE(probe_->still_in_flight);

    // The cache holds the downloaded bytes unchanged.
    const auto cache_file = folders_.data_folder() / "images" / (sha256_hex(url) + ".img");
    // The path is put together by hand here rather than with image_cache_path, which pins the file
    // name: the hash of the full URL plus .img in the images folder. A change of that scheme would
    // orphan files already cached.
    EXPECT_EQ(testing::read_text(cache_file), png);
    auto requests = requests_for(*service_, "/img/a.png");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(startup_testing::header_of(requests[0], "Authorization"), "Bearer tok");
    // The job has a session token only, and a plain GET goes out without the CSRF header.
    EXPECT_FALSE(startup_testing::header_of(requests[0], "X-CSRF-Token").has_value());
}

TEST_F(FetchImage, CachedImageNeedsNoRequestAlsoWithoutAToken) {
    const std::string url = service_->base_url() + "/img/cached.png";
    // No script is set up for this path, so the 3 x 2 image can only come from this file.
    store_cached_image(image_cache_path(url, folders_.environment), testing::encode_png(3, 2));
    JobResult result = run(url, std::nullopt);
    ASSERT_TRUE(result.is<JobResult::ImageLoaded>());
    EXPECT_EQ(result.as<JobResult::ImageLoaded>().width, 3u);
    EXPECT_TRUE(requests_for(*service_, "/img/cached.png").empty());
}

TEST_F(FetchImage, NotFoundFailsAndCachesNothing) {
    // The body is an error text in JSON; it must end up neither as an image nor in the cache.
    serve("/img/missing.png", "{\"error\":\"Datei nicht gefunden.\"}", 404);
    const std::string url = service_->base_url() + "/img/missing.png";
    JobResult result = run(url);
    ASSERT_TRUE(result.is<JobResult::ImageFailed>());
    EXPECT_EQ(result.as<JobResult::ImageFailed>().url, url);
    EXPECT_TRUE(probe_->still_in_flight) << "the failure is sent before the URL is released";
    EXPECT_FALSE(std::filesystem::exists(image_cache_path(url, folders_.environment)));
}

TEST_F(FetchImage, UndecodableOrEmptyBodiesFailAndAreNotCached) {
    serve("/img/text.png", "just some text");
    serve("/img/empty.png", "");
    // Both answers have status 200, so it is the content that decides: bytes are stored only once
    // they have proved to be an image.
    for (const char* path : {"/img/text.png", "/img/empty.png"}) {
        const std::string url = service_->base_url() + path;
        EXPECT_TRUE(run(url).is<JobResult::ImageFailed>()) << path;
        EXPECT_FALSE(std::filesystem::exists(image_cache_path(url, folders_.environment))) << path;
    }
}

TEST_F(FetchImage, LargeImageIsCachedWholeAndDeliveredReduced) {
    const std::string png = testing::encode_png(1920, 1080);
    serve("/img/big.png", png);
    const std::string url = service_->base_url() + "/img/big.png";
    JobResult result = run(url);
    ASSERT_TRUE(result.is<JobResult::ImageLoaded>());
    // Both sides are halved, 1920 to 960 and 1080 to 540, which keeps the proportions.
    EXPECT_EQ(result.as<JobResult::ImageLoaded>().width, 960u);
    EXPECT_EQ(result.as<JobResult::ImageLoaded>().height, 540u);
    EXPECT_EQ(result.as<JobResult::ImageLoaded>().rgba.size(), std::size_t{960} * 540 * 4);
    // Reduction concerns the delivered pixels only; the file keeps the original PNG, byte for
    // byte.
    EXPECT_EQ(testing::read_text(image_cache_path(url, folders_.environment)), png);
}

TEST_F(FetchImage, BodyOverTheCapIsCutAndNotCached) {
    // A valid image followed by padding beyond 15 MiB.
    std::string bytes = testing::encode_png(4, 4);
    // The padding alone is as long as the cap, so the body exceeds it by the size of the PNG. The
    // image at the front stays whole after the cut, which sets this case apart from a damaged
    // picture.
    bytes.append(kMaxImageBytes, '\0');
    serve("/img/huge.png", bytes);
    const std::string url = service_->base_url() + "/img/huge.png";
    EXPECT_TRUE(run(url).is<JobResult::ImageFailed>());
    EXPECT_FALSE(std::filesystem::exists(image_cache_path(url, folders_.environment)));
}

TEST_F(FetchImage, DamagedCacheFileIsReplacedByAFreshDownload) {
    const std::string url = service_->base_url() + "/img/fresh.png";
    const auto cache_file = image_cache_path(url, folders_.environment);
    // A cache file that exists but does not decode has to count as a miss, or the URL would fail
    // for as long as the file lay there.
    store_cached_image(cache_file, "damaged bytes");
    const std::string png = testing::encode_png(5, 5);
    serve("/img/fresh.png", png);
    EXPECT_TRUE(run(url).is<JobResult::ImageLoaded>());
    EXPECT_EQ(testing::read_text(cache_file), png);
}

TEST_F(FetchImage, OtherOriginGetsNoToken) {
    serve("/img/elsewhere.png", testing::encode_png(2, 2));
    // The same service answers under a second origin and logs the request as usual. run() still
    // passes "tok", so leaving the header out is the job's own decision, and the image loads
    // without it.
    const std::string url = service_->second_origin() + "/img/elsewhere.png";
    EXPECT_TRUE(run(url).is<JobResult::ImageLoaded>());
    auto requests = requests_for(*service_, "/img/elsewhere.png");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(startup_testing::header_of(requests[0], "Authorization").has_value());
}

TEST_F(FetchImage, OnlyHttpAndHttpsUrlsAreFetched) {
    // The relative path is not completed with the service's base URL, and the scheme is compared
    // case-sensitively, so "HTTPS:" is refused as well.
    for (const char* url : {"file:///etc/passwd", "/img/relative.png", "ftp://127.0.0.1/x.png", "HTTPS://x/y.png"}) {
        EXPECT_TRUE(run(url).is<JobResult::ImageFailed>()) << url;
    }
    // The whole list is checked and not single paths, since a wrongly fetched URL could arrive
    // under some other path.
    EXPECT_TRUE(nlohmann::json::parse(service_->control("GET", "requests"))["requests"].empty());
}

}  // namespace
}  // namespace halvic
