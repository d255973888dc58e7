/*
 * Counts each reply time in the first bucket whose bound it does not exceed: 1000 us in bucket 0,
 * 1001 in bucket 1.
 */
#include "capture/reply_buckets.h"

namespace capture {

void ReplyBuckets::Add(Micros time) {
  if (time < 0) time = 0;
  size_t bucket = 0;
  while (bucket < kBoundsMs.size() && time > Micros{kBoundsMs[bucket]} * 1000) ++bucket;
  ++counts_[bucket];
  ++count_;
  sum_ += time;
}

uint64_t ReplyBuckets::UpTo(size_t bucket) const {
  uint64_t total = 0;
  for (size_t i = 0; i <= bucket && i < kBuckets; ++i) total += counts_[i];
  return total;
}

}  // namespace capture
