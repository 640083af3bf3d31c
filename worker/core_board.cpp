#include "worker/core_board.h"

#include <new>

#include <sys/mman.h>

namespace folivane::worker {

// Lock-free atomics only: they work the same across the processes that share the page.
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

core_board* core_board::create() {
    void* memory = ::mmap(nullptr, sizeof(core_board), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        return nullptr;
    }
    return new (memory) core_board;
}

int core_board::reader_starts() {
    readers_.fetch_add(1);
    for (int place = 0; place < most_readers; ++place) {
        bool free = false;
        if (taken_[place].compare_exchange_strong(free, true)) {
            extra_[place].store(0);
            return place;
        }
    }
    return -1;
}

void core_board::reader_ended(int place) {
    if (place >= 0 && place < most_readers) {
        extra_[place].store(0);
        taken_[place].store(false);
    }
    readers_.fetch_sub(1);
}

int core_board::cores_in_use() const {
    int in_use = readers_.load();
    for (const auto& extra : extra_) {
        in_use += extra.load();
    }
    return in_use;
}

bool core_board::gate::try_take() {
    if (place_ < 0 || board_.cores_in_use() >= cores_) {
        return false;
    }
    // Two readers may both have seen the last free core: each counts itself in and looks again,
    // and one that finds the cores over-full steps back (both may, and try again later).
    board_.extra_[place_].fetch_add(1);
    if (board_.cores_in_use() > cores_) {
        board_.extra_[place_].fetch_sub(1);
        return false;
    }
    return true;
}

void core_board::gate::give_back() {
    if (place_ >= 0) {
        board_.extra_[place_].fetch_sub(1);
    }
}

} // namespace folivane::worker
