/*
 * Moves data records from the exchange block into a bounded queue and keeps their value arrays in
 * circulation. A record is copied into next_ without the lock and moved in under it; next_ then
 * gets an array back from the record dropped at the limit, or else from the spares that recycle
 * fills after a read.
 */
#include "record_queue.h"

#include <cstring>
#include <new>

namespace varnik::unit {
namespace {
// Arrays kept beyond those in the queue: enough for a reader that is a few
// records behind the data thread.
constexpr std::size_t kSpares = 4;
} // namespace

RecordQueue::Taken RecordQueue::take(UnitExchangeBlock& b) {
    try {
        if (!readRecordInto(b, next_)) return Taken::Nothing;
        std::vector<float> reuse;
        {
            std::lock_guard g(lock_);
            if (queue_.size() >= limit_) {
                reuse = std::move(queue_.front().values);
                queue_.pop_front();
            } else if (!spare_.empty()) {
                reuse = std::move(spare_.back());
                spare_.pop_back();
            }
            queue_.push_back(std::move(next_));
        }
        next_.values = std::move(reuse);
        return Taken::Queued;
    } catch (const std::bad_alloc&) {
        next_.values = {};
        return Taken::NoMemory;
    }
}

bool RecordQueue::empty() const {
    std::lock_guard g(lock_);
    return queue_.empty();
}

void RecordQueue::clear() {
    std::lock_guard g(lock_);
    queue_.clear();
    spare_.clear();
}

void RecordQueue::copyOut(float* data, const std::vector<float>& values) {
    std::memcpy(data, values.data(), values.size() * sizeof(float));
}

void RecordQueue::recycle(std::vector<float> values) {
    std::lock_guard g(lock_);
    // With four spares kept, a fifth array is freed with the parameter, after the guard has
    // released the lock.
    if (spare_.size() < kSpares) spare_.push_back(std::move(values));
}

} // namespace varnik::unit
