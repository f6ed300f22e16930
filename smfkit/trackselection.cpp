#include "smfkit/trackselection.h"

#include <new>

TrackSelection::~TrackSelection()
{
    release();
}

int TrackSelection::reset(const std::int64_t* times, std::int16_t count)
{
    release();
    times_ = times;
    count_ = count > 0 ? count : 0;
#if defined(__SSE2__)
    if (count_ <= blocksize) {
        blocks_ = new (std::nothrow) Block[1];
        if (!blocks_) {
            release();
            return 0;
        }
        keys_ = blocks_[0].keys;
        // Every track counts as finished until the caller tells its time.
        for (std::int32_t& key : blocks_[0].keys)
            key = finishedkey;
        ahead_ = 1;
    }
#endif
    return 1;
}

void TrackSelection::release()
{
    delete[] blocks_;
    blocks_ = nullptr;
    keys_ = nullptr;
    times_ = nullptr;
    count_ = 0;
    ahead_ = 0;
    base_ = 0;
}

void TrackSelection::rebase(std::int64_t lasttime)
{
    base_ = lasttime;
    for (std::int16_t i = 0; i < count_; ++i)
        keys_[i] = key(times_[i]);
}
