#pragma once

// The engine's count of the cores its readers use, in memory shared with every reader it forks,
// so that a reader gives its document extra threads only on cores that no other reader needs.
// Each reader's first thread counts from the moment the engine starts it until the engine sees
// it end; each extra thread counts while it holds a core. A reader that dies holding cores
// frees them when the engine sees it end.

#include "convert/reading/page_text.h"

#include <atomic>
#include <cstddef>

namespace folivane::worker {

class core_board {
public:
    // The readers one engine can tell apart; a reader beyond them gets no extra thread.
    static constexpr int most_readers = 256;

    // In memory that processes forked after this share; null if it cannot be had.
    static core_board* create();

    // The engine, before it forks a reader: the reader's place on the board, or -1 if none is
    // free. The reader's first thread counts from here on.
    int reader_starts();
    // The engine, once the reader has ended (never before): frees its place and its cores.
    void reader_ended(int place);

    // The cores counted now: the readers' first threads and the extra threads holding one.
    int cores_in_use() const;

    // What a reader at place hands its document: up to `cores` cores in all.
    class gate final : public convert::core_gate {
    public:
        gate(core_board& board, int place, int cores)
            : board_(board), place_(place), cores_(cores) {}
        bool try_take() override;
        void give_back() override;

    private:
        core_board& board_;
        int place_;
        int cores_;
    };

private:
    core_board() = default;

    std::atomic<int> readers_{0};
    std::atomic<bool> taken_[most_readers] = {};
    std::atomic<int> extra_[most_readers] = {};
};

} // namespace folivane::worker
