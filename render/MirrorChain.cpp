#include "render/MirrorChain.h"

#include <algorithm>
#include <cstring>

static unsigned char Color_channel(Color color, int channel)
{
    return channel == 0 ? color.red : channel == 1 ? color.green : color.blue;
}

// min(255, value scaled + diffuse), as Color_saturatedSum(Color_scale(...)).
unsigned MirrorChain::Step_apply(const Step& step, unsigned value, int channel)
{
    return std::min(255u, ((value * step.multiplier) >> step.shift) + Color_channel(step.diffuseColor, channel));
}

static bool MirrorChain_isConstant(const unsigned char (&table)[256])
{
    for (unsigned char entry : table)
        if (entry != table[0])
            return false;
    return true;
}

static bool MirrorChain_isFullMirror(MirrorLevel level)
{
    return level.reflection == 1.0f;
}

// Every level that push does not append as it is.
void MirrorChain::pushUnusual(MirrorLevel level, Step step)
{
    // Skipped: a level that passes every colour through unchanged.
    if (MirrorChain_isFullMirror(level) && level.diffuseColor == Color{0, 0, 0})
        return;
    // A level that scales every colour to 0 shows its diffuse colour alone;
    // so does a channel whose diffuse part is 255 already.
    if (((255u * step.multiplier) >> step.shift) == 0) {
        settle(resolve(level.diffuseColor));
        return;
    }
    const Color d = level.diffuseColor;
    if (d.red == 255 || d.green == 255 || d.blue == 255) [[unlikely]] {
        channelSettled_[0] = channelSettled_[0] || d.red == 255;
        channelSettled_[1] = channelSettled_[1] || d.green == 255;
        channelSettled_[2] = channelSettled_[2] || d.blue == 255;
        if (channelSettled_[0] && channelSettled_[1] && channelSettled_[2]) {
            settle(resolve(d));
            return;
        }
    }
    // Full mirrors in a row only add their diffuse colours, saturating; the
    // full mirror outside them damps nothing.
    if (MirrorChain_isFullMirror(level) && count_ > 0 && steps_[count_ - 1].multiplier == step.multiplier &&
        steps_[count_ - 1].shift == step.shift) {
        Step& outer = steps_[count_ - 1];
        outer.diffuseColor = {static_cast<unsigned char>(Step_apply(step, outer.diffuseColor.red, 0)),
                              static_cast<unsigned char>(Step_apply(step, outer.diffuseColor.green, 1)),
                              static_cast<unsigned char>(Step_apply(step, outer.diffuseColor.blue, 2))};
        return;
    }
    if (count_ == capacity) {
        fold();
        if (settled_)
            return;
    }
    steps_[count_++] = step;
    expectedSpread_ *= level.reflection;
    if (expectedSpread_ < testDue)
        testSettled();
}

unsigned MirrorChain::resolveChannel(unsigned value, int channel) const
{
    for (int i = count_ - 1; i >= 0; i--)
        value = Step_apply(steps_[i], value, channel);
    return folded_ ? outer_[channel][value] : value;
}

Color MirrorChain::resolve(Color innermost) const
{
    if (settled_)
        return settledColor_;
    return {static_cast<unsigned char>(resolveChannel(innermost.red, 0)),
            static_cast<unsigned char>(resolveChannel(innermost.green, 1)),
            static_cast<unsigned char>(resolveChannel(innermost.blue, 2))};
}

// Each open channel's range: 0 and 255 passed out through every level. Two
// values that meet stay together from there on, and a channel once closed
// stays closed as levels are added inside it. The first channel still open
// ends the test.
void MirrorChain::testSettled()
{
    for (int channel = 0; channel < 3; channel++) {
        if (channelSettled_[channel])
            continue;
        unsigned low = 0;
        unsigned high = 255;
        for (int i = count_ - 1; i >= 0 && low != high; i--) {
            low = Step_apply(steps_[i], low, channel);
            high = Step_apply(steps_[i], high, channel);
        }
        if (folded_) {
            low = outer_[channel][low];
            high = outer_[channel][high];
        }
        if (low != high) {
            expectedSpread_ = static_cast<float>(high - low);
            return;
        }
        channelSettled_[channel] = true;
    }
    settle(resolve({0, 0, 0}));
}

// Replaces the buffered levels, and any table folded before, by one table per
// channel: what the whole chain shows for each value coming back.
void MirrorChain::fold()
{
    unsigned char table[3][256];
    for (int channel = 0; channel < 3; channel++) {
        // Every value coming back at once, level by level from the innermost.
        unsigned values[256];
        for (unsigned v = 0; v < 256; v++)
            values[v] = v;
        for (int i = count_ - 1; i >= 0; i--)
            for (unsigned& v : values)
                v = Step_apply(steps_[i], v, channel);
        for (int v = 0; v < 256; v++)
            table[channel][v] = static_cast<unsigned char>(folded_ ? outer_[channel][values[v]] : values[v]);
    }
    std::memcpy(outer_, table, sizeof outer_);
    folded_ = true;
    count_ = 0;
    if (MirrorChain_isConstant(outer_[0]) && MirrorChain_isConstant(outer_[1]) && MirrorChain_isConstant(outer_[2]))
        settle({outer_[0][0], outer_[1][0], outer_[2][0]});
}

// Every chain whose first surface reflects nothing settles at once, so this
// is per pixel: the one colour is kept, not three tables that all hold it.
void MirrorChain::settle(Color color)
{
    settledColor_ = color;
    settled_ = true;
    count_ = 0;
}
