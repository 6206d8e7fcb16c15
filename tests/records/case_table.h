// A table of texts read as one record type through every input kind, each with the
// outcome it must have in a reply or file and in a realtime event.
#pragma once

#include <span>
#include <string>

#include <gtest/gtest.h>

#include "read_helpers.h"

namespace halvic::testing {

inline constexpr Input kEveryInput[] = {Input::Reply, Input::File, Input::Event};

struct ReadCase {
    const char* name;
    std::string json;
    bool ok_in_reply_and_file;
    bool ok_in_event;
    // The start of the failure text, checked where the text fails in every input kind
    // (the texts of an extra array element differ between the kinds).
    const char* error_start = "";
};

template <class T>
void expect_read_outcomes(std::span<const ReadCase> cases) {
    for (const ReadCase& c : cases) {
        for (Input input : kEveryInput) {
            SCOPED_TRACE(std::string(c.name) + " / " + input_name(input));
            const bool want = input == Input::Event ? c.ok_in_event : c.ok_in_reply_and_file;
            auto read = read_as<T>(input, c.json);
            ASSERT_EQ(read.ok(), want) << (read.ok() ? "read, but should fail" : read.error().text);
            if (!read.ok() && !c.ok_in_reply_and_file && !c.ok_in_event) {
                EXPECT_EQ(read.error().text.rfind(c.error_start, 0), 0u) << read.error().text;
                if (input != Input::Event) {
                    EXPECT_NE(read.error().text.find(" at line "), std::string::npos) << read.error().text;
                }
            }
        }
    }
}

// Reads in every input kind; the reads must succeed and agree.
template <class T>
T read_everywhere(std::string_view json) {
    T first{};
    bool have_first = false;
    for (Input input : kEveryInput) {
        SCOPED_TRACE(input_name(input));
        auto read = read_as<T>(input, json);
        EXPECT_TRUE(read.ok()) << read.error().text;
        if (!read.ok()) continue;
        if (!have_first) {
            first = *read;
            have_first = true;
        } else {
            EXPECT_EQ(*read, first);
        }
    }
    return first;
}

}  // namespace halvic::testing
