// The starter's queue of data records: the data thread takes each record out
// of the exchange block into the queue (one copy, made outside the queue's
// lock), a reader copies the oldest into its own buffer (one copy, also
// outside the lock) and drops it. The value arrays of dropped and read
// records are kept for the next ones, so a stream of records of one size
// allocates nothing and touches no fresh page once it runs.
//
// No function here throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "unit_block.h"

namespace varnik::unit {

class RecordQueue {
public:
    explicit RecordQueue(std::size_t limit) : limit_(limit) {}

    enum class Taken { Nothing, Queued, NoMemory };
    // Takes the block's record, when it holds one that readRecord accepts,
    // into the queue; at the limit the oldest record is dropped. Only the
    // thread that holds the block's data (its state is 2) calls it.
    Taken take(UnitExchangeBlock& b);

    // What a read of the oldest record finds: its value count and its
    // parameter, or none.
    struct Front {
        bool present = false;
        int32_t size = 0;
        int32_t param = 0;
    };
    // Looks at the oldest record; when `accept` says so (true for that
    // record) and `data` is given, copies its values into `data` and drops
    // it. The answer is what was seen before the copy.
    template <typename Accept> Front read(float* data, Accept accept) {
        std::vector<float> values;
        Front f;
        {
            std::lock_guard g(lock_);
            if (queue_.empty()) return f;
            const UnitRecord& r = queue_.front();
            f = {true, static_cast<int32_t>(r.values.size()), r.param};
            if (!data || r.values.empty() || !accept(f)) return f;
            values = std::move(queue_.front().values);
            queue_.pop_front();
        }
        copyOut(data, values);
        recycle(std::move(values));
        return f;
    }

    bool empty() const;
    void clear();

private:
    static void copyOut(float* data, const std::vector<float>& values);
    void recycle(std::vector<float> values);

    const std::size_t limit_;
    mutable std::mutex lock_;
    std::deque<UnitRecord> queue_;
    std::vector<std::vector<float>> spare_; // value arrays for the next records
    UnitRecord next_;                       // the data thread's own
};

} // namespace varnik::unit
