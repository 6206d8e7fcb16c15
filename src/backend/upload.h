// Sending a request whose body is read from an open file while it goes out, so that a
// large upload never has to sit in memory.
#pragma once

#include <cstdint>
#include <string>

#include "backend/http.h"
#include "records/result.h"

namespace halvic {

// Why a file upload did not get a reply to read.
struct FileSendError {
    bool file_unreadable = false;  // reading the file failed (or it shrank) while sending
    RequestError request;          // otherwise: the request's own failure
};

// A reply below 400. Replies are small; a body beyond the cap is cut off and marked.
struct FileSendReply {
    long status = 0;
    std::string body;
    bool overflowed = false;
};

// The reply bodies an upload keeps at most.
inline constexpr std::size_t kUploadReplyLimit = 1 << 20;

// Sends exactly `size` bytes read from `fd` (from its current position) as the body.
// Redirects are not followed: a redirect answer is the reply. The request's headers go
// out as built; "Content-Type" must already be among them.
Result<FileSendReply, FileSendError> send_file_request(const HttpRequest& request, int fd, std::uint64_t size);

}  // namespace halvic
