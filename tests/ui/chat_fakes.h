// Stand-ins for the desktop seams of the chat view: a file picker that answers from a
// queue, a link opener and a toolkit output that record what they were given.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/toolkit_output.h"
#include "platform/file_picker.h"
#include "platform/url_opener.h"

namespace halvic::testing {

class QueuedFilePicker final : public FilePicker {
public:
    std::optional<std::string> pick_file() override {
        ++calls;
        if (answers.empty()) return std::nullopt;
        std::optional<std::string> next = answers.front();
        answers.pop_front();
        return next;
    }
    std::deque<std::optional<std::string>> answers;
    int calls = 0;
};

class RecordingUrlOpener final : public UrlOpener {
public:
    void open_url(const std::string& url) override { opened.push_back(url); }
    std::vector<std::string> opened;
};

class RecordingToolkit final : public ToolkitOutput {
public:
    void copy_to_clipboard(std::string text) override { clipboard.push_back(std::move(text)); }
    std::uint64_t load_texture(const std::string&, const std::vector<std::uint8_t>&, std::uint32_t,
                               std::uint32_t) override {
        return next_handle++;
    }
    void release_texture(std::uint64_t handle) override { released.push_back(handle); }
    std::vector<std::string> clipboard;
    std::vector<std::uint64_t> released;
    std::uint64_t next_handle = 100;
};

}  // namespace halvic::testing
