#include "worker/core_board.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace folivane::worker {
namespace {

TEST(core_board, lends_extra_cores_only_while_readers_leave_them_free) {
    core_board* board = core_board::create();
    ASSERT_NE(board, nullptr);
    const int first = board->reader_starts();
    ASSERT_GE(first, 0);
    core_board::gate alone(*board, first, 2);
    // One reader of two cores: its document may take the second, and not a third.
    EXPECT_TRUE(alone.try_take());
    EXPECT_FALSE(alone.try_take());
    EXPECT_EQ(board->cores_in_use(), 2);
    alone.give_back();

    // A second reader takes the free core with its own first thread: nothing is left to lend.
    const int second = board->reader_starts();
    ASSERT_GE(second, 0);
    EXPECT_NE(second, first);
    core_board::gate beside(*board, second, 2);
    EXPECT_FALSE(alone.try_take());
    EXPECT_FALSE(beside.try_take());
    // More cores allowed (a larger --jobs) lend again.
    core_board::gate wider(*board, second, 3);
    EXPECT_TRUE(wider.try_take());
    wider.give_back();

    board->reader_ended(second);
    EXPECT_TRUE(alone.try_take());
    alone.give_back();
    board->reader_ended(first);
    EXPECT_EQ(board->cores_in_use(), 0);
}

TEST(core_board, a_reader_without_a_place_gets_no_extra_core) {
    core_board* board = core_board::create();
    ASSERT_NE(board, nullptr);
    std::vector<int> places;
    for (int i = 0; i < core_board::most_readers; ++i) {
        places.push_back(board->reader_starts());
        ASSERT_GE(places.back(), 0);
    }
    const int none = board->reader_starts();
    EXPECT_EQ(none, -1);
    core_board::gate gate(*board, none, 1000);
    EXPECT_FALSE(gate.try_take());
    board->reader_ended(none);
    for (const int place : places) {
        board->reader_ended(place);
    }
    EXPECT_EQ(board->cores_in_use(), 0);
    // Places are used again once freed.
    EXPECT_GE(board->reader_starts(), 0);
}

// The board is shared with the processes forked after it was made, and a reader that dies holding
// cores loses them to the engine, not to the batch.
TEST(core_board, is_shared_with_forked_readers_and_freed_when_one_dies) {
    core_board* board = core_board::create();
    ASSERT_NE(board, nullptr);
    const int place = board->reader_starts();
    ASSERT_GE(place, 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        core_board::gate gate(*board, place, 3);
        const bool took_both = gate.try_take() && gate.try_take();
        ::_exit(took_both ? 0 : 1); // dies holding both
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(board->cores_in_use(), 3); // seen here: the memory is shared
    board->reader_ended(place);
    EXPECT_EQ(board->cores_in_use(), 0);
}

} // namespace
} // namespace folivane::worker
