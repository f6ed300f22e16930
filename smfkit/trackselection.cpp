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
    if (count_ <= maxblocks * blocksize) {
        const int blocks = count_ > blocksize ? (count_ + blocksize - 1) / blocksize : 1;
        blocks_ = new (std::nothrow) Block[blocks];
        if (!blocks_) {
            release();
            return 0;
        }
        keys_ = blocks_[0].keys;
        // Every track counts as finished until the caller tells its time.
        for (int i = 0; i < blocks * blocksize; ++i)
            keys_[i] = finishedkey;
        ahead_ = static_cast<unsigned char>(blocks);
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
        keys_[i] = key(times_[i], i);
}

#if defined(__SSE2__)
std::int32_t TrackSelection::scanwide() const
{
    switch (ahead_) {
    case 2: return scanahead<2>();
    case 3: return scanahead<3>();
    default: return scanahead<4>();
    }
}
#endif
