#include "smfkit/tempomap.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const std::uint32_t lasttick = std::numeric_limits<std::uint32_t>::max();

// A time-code tick lasts 1 / (frames per second * ticks per frame) second;
// 30 drop-frame runs at 30000 / 1001 frames per second.
std::int64_t smpterate(std::int16_t division)
{
    return -(division >> 8) == 29 ? 1001000 : 1000000;
}

} // namespace

void TempoMap::addtempo(std::uint32_t tick, std::int32_t msperbeat)
{
    msperbeat = std::clamp<std::int32_t>(msperbeat, 0, 0xFFFFFF);
    if (!sorted_ || (!changes_.empty() && tick < changes_.back().tick)) {
        changes_.push_back(Change{tick, msperbeat, 0});
        sorted_ = false;
    } else if (!changes_.empty() && tick == changes_.back().tick) {
        changes_.back().msperbeat = msperbeat;
    } else {
        const Change* last = changes_.empty() ? nullptr : &changes_.back();
        std::int64_t units = last ? last->units + static_cast<std::int64_t>(tick - last->tick) * last->msperbeat
                                  : static_cast<std::int64_t>(tick) * defaulttempo;
        changes_.push_back(Change{tick, msperbeat, units});
    }
}

const std::vector<TempoMap::Change>& TempoMap::sorted() const
{
    if (sorted_)
        return changes_;
    // Stable, so that of the changes at one tick the last added stays.
    std::stable_sort(changes_.begin(), changes_.end(),
                     [](const Change& a, const Change& b) { return a.tick < b.tick; });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < changes_.size(); ++i) {
        if (kept > 0 && changes_[kept - 1].tick == changes_[i].tick)
            --kept;
        changes_[kept++] = changes_[i];
    }
    changes_.resize(kept);
    std::uint32_t from = 0;
    std::int64_t at = 0;
    std::int32_t msperbeat = defaulttempo;
    for (Change& change : changes_) {
        change.units = at + static_cast<std::int64_t>(change.tick - from) * msperbeat;
        from = change.tick;
        at = change.units;
        msperbeat = change.msperbeat;
    }
    sorted_ = true;
    return changes_;
}

std::int32_t TempoMap::tempoat(std::uint32_t tick) const
{
    const std::vector<Change>& changes = sorted();
    auto after = std::upper_bound(changes.begin(), changes.end(), tick,
                                  [](std::uint32_t t, const Change& change) { return t < change.tick; });
    return after == changes.begin() ? defaulttempo : (after - 1)->msperbeat;
}

std::int64_t TempoMap::scale() const
{
    if (division_ >= 0)
        return division_;
    std::int64_t fps = -(division_ >> 8);
    std::int64_t ticksperframe = division_ & 0xFF;
    return (fps == 29 ? 30 : fps) * ticksperframe;
}

// Ticks below 2^32 at most 0xFFFFFF or 1001000 units each: below 2^56, no
// overflow anywhere.
std::int64_t TempoMap::units(std::uint32_t tick) const
{
    if (division_ < 0)
        return tick * smpterate(division_);
    const std::vector<Change>& changes = sorted();
    auto after = std::upper_bound(changes.begin(), changes.end(), tick,
                                  [](std::uint32_t t, const Change& change) { return t < change.tick; });
    if (after == changes.begin())
        return static_cast<std::int64_t>(tick) * defaulttempo;
    const Change& change = *(after - 1);
    return change.units + static_cast<std::int64_t>(tick - change.tick) * change.msperbeat;
}

std::int64_t TempoMap::millis(std::uint32_t tick) const
{
    std::int64_t perms = scale() * 1000;
    return perms > 0 ? units(tick) / perms : 0;
}

std::int64_t TempoMap::nearestmillis(std::uint32_t tick) const
{
    std::int64_t perms = scale() * 1000;
    return perms > 0 ? (units(tick) + perms / 2) / perms : 0;
}

double TempoMap::seconds(std::uint32_t tick) const
{
    std::int64_t perus = scale();
    return perus > 0 ? static_cast<double>(units(tick)) / (static_cast<double>(perus) * 1e6) : 0.0;
}

std::uint32_t TempoMap::tickat(std::int64_t millis) const
{
    if (millis <= 0)
        return 0;
    if (scale() <= 0 || this->millis(lasttick) < millis)
        return lasttick;
    // At most the time of the last tick, so the product cannot overflow.
    return tickatunits(millis * scale() * 1000);
}

std::uint32_t TempoMap::tickatseconds(double seconds) const
{
    if (!(seconds > 0))
        return 0;
    if (scale() <= 0)
        return lasttick;
    const double target = std::ceil(seconds * static_cast<double>(scale()) * 1e6);
    if (target > static_cast<double>(units(lasttick)))
        return lasttick;
    return tickatunits(static_cast<std::int64_t>(target));
}

std::uint32_t TempoMap::tickatunits(std::int64_t target) const
{
    // The last stretch of constant tempo that begins before the target time
    // holds the first tick at or after it.
    std::uint32_t from = 0;
    std::int64_t at = 0;
    std::int64_t rate = division_ < 0 ? smpterate(division_) : defaulttempo;
    if (division_ > 0) {
        const std::vector<Change>& changes = sorted();
        auto after = std::lower_bound(changes.begin(), changes.end(), target,
                                      [](const Change& change, std::int64_t t) { return change.units < t; });
        if (after != changes.begin()) {
            const Change& change = *(after - 1);
            from = change.tick;
            at = change.units;
            rate = change.msperbeat;
        }
    }
    // A stretch at tempo 0 that begins before the target is the last one
    // (the time of the last tick reaches the target), so `rate` is not 0.
    return from + static_cast<std::uint32_t>((target - at + rate - 1) / rate);
}
