#include "render/MirrorChain.h"

#include <algorithm>
#include <bit>
#include <cstring>

// A settle test is due once the reflections pushed since the last one have
// damped the range an open channel had then below this many units: a chain
// settles when every channel's range, what the levels make of 0 and of 255
// coming back, has closed to one value. Testing sooner costs a pass through
// the levels that finds them still open; later, levels lit for nothing.
static constexpr double MirrorChain_testDue = 4.0;

static unsigned char Color_channel(Color color, int channel)
{
    return channel == 0 ? color.red : channel == 1 ? color.green : color.blue;
}

// Color_scaleChannel's double product is exact for a float factor and a
// channel, and so is its truncation here. Factors below 2^-8 scale every
// channel to 0, and above 256 every channel but 0 to 255 or more, as 256 does;
// in between a factor is a normal float, its significand with the hidden bit
// times 2 to the power of its exponent less 23.
MirrorChain::Step MirrorChain::Step_create(MirrorLevel level)
{
    Step step{0, 0, level.diffuseColor};
    // Written so that NaN lands here too, as a factor of 0.
    if (!(level.reflection >= 0x1p-8f))
        return step;
    const auto bits = std::bit_cast<uint32_t>(std::min(level.reflection, 256.0f));
    step.multiplier = (bits & 0x7FFFFFu) | 0x800000u;
    step.shift = static_cast<uint8_t>(150u - (bits >> 23));
    return step;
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

void MirrorChain::push(MirrorLevel level)
{
    // Skipped: any level once the outer levels give one colour whatever
    // comes back, and a level that passes every colour through unchanged.
    if (settled_ || (MirrorChain_isFullMirror(level) && level.diffuseColor == Color{0, 0, 0}))
        return;
    const Step step = Step_create(level);
    // A level that scales every colour to 0 shows its diffuse colour alone;
    // so does a channel whose diffuse part is 255 already.
    if (((255u * step.multiplier) >> step.shift) == 0) {
        settle(resolve(level.diffuseColor));
        return;
    }
    for (int channel = 0; channel < 3; channel++)
        channelSettled_[channel] = channelSettled_[channel] || Color_channel(level.diffuseColor, channel) == 255;
    if (channelSettled_[0] && channelSettled_[1] && channelSettled_[2]) {
        settle(resolve(level.diffuseColor));
        return;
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
    damping_ *= std::min(double{level.reflection}, 256.0);
    if (damping_ * spread_ < MirrorChain_testDue)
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
            damping_ = 1.0;
            spread_ = static_cast<int>(high - low);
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
        for (int i = count_ - 1; i >= 0; i--) {
            const Step step = steps_[i];
            const unsigned diffuse = Color_channel(step.diffuseColor, channel);
            for (unsigned& v : values)
                v = std::min(255u, ((v * step.multiplier) >> step.shift) + diffuse);
        }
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
