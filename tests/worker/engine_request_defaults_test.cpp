// A command line without an option leaves the reading as the reading's own defaults have it: the
// engine hands its request's values on as they are, so the request's defaults must be those.

#include "convert/reading/page_text.h"
#include "worker/engine_request.h"

#include <gtest/gtest.h>

namespace folivane::worker {
namespace {

TEST(engine_request, without_options_reads_as_the_reading_does_by_default) {
    const engine_request_reading read = read_engine_request({"a.pdf"});
    ASSERT_TRUE(read.request.has_value()) << read.usage_error;
    const convert::reading_options reading;
    EXPECT_EQ(read.request->jobs, reading.jobs);
    EXPECT_EQ(read.request->tables, reading.tables);
    EXPECT_EQ(read.request->ocr.enabled, reading.ocr.enabled);
    EXPECT_EQ(read.request->ocr.languages, reading.ocr.languages);
    EXPECT_EQ(read.request->max_memory_mib, 0);
    EXPECT_FALSE(read.request->progress);
    EXPECT_FALSE(read.request->password_on_stdin);
    EXPECT_FALSE(read.request->path_in_hex);
}

} // namespace
} // namespace folivane::worker
