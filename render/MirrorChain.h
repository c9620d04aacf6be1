// The colour of a chain of mirror reflections, outermost level first, worked
// out in bounded memory at any length and exactly as nested evaluation gives it.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

#include "geometry/Color.h"

// One level of a chain. The colour it shows, given the colour x its reflection
// ray brings back, is min(255, x scaled by reflection + diffuseColor) per
// channel.
struct MirrorLevel {
    float reflection;
    Color diffuseColor;
};

// The levels pushed so far, outermost first. A chain longer than the buffer is
// folded, from the outermost side, into a lookup table per channel that maps
// the colour coming back into the buffered levels to the colour of the whole
// chain.
class MirrorChain {
public:
    // Appends the level inside the innermost one so far. Inline: every lit
    // level of a chain pushes one, and a call passed the level through memory.
    void push(MirrorLevel level)
    {
        if (settled_)
            return;
        const Step step = Step_create(level);
        const Color d = level.diffuseColor;
        // A partial or amplifying mirror goes in as it is while there is room;
        // pushUnusual takes every other level.
        if (level.reflection != 1.0f && ((255u * step.multiplier) >> step.shift) != 0 && d.red != 255 &&
            d.green != 255 && d.blue != 255 && count_ < capacity) {
            steps_[count_++] = step;
            expectedSpread_ *= level.reflection;
            if (expectedSpread_ < testDue)
                testSettled();
            return;
        }
        pushUnusual(level, step);
    }

    // Whether the chain's colour no longer depends on what comes back. Found
    // out as levels are pushed, for partial mirrors mostly at once and within
    // two levels.
    bool isSettled() const { return settled_; }

    // The chain's colour when innermost comes back into its innermost level.
    Color resolve(Color innermost) const;

private:
    // A level in integer arithmetic: a channel x scaled by the reflection is
    // (x multiplier) >> shift, exactly (the reflection is multiplier 2^-shift).
    struct Step {
        uint32_t multiplier;
        uint8_t shift;
        Color diffuseColor;
    };

    static constexpr int capacity = 64;

    // A settle test is due once the reflections pushed since the last one have
    // damped the range an open channel had then below this many units: a chain
    // settles when every channel's range, what the levels make of 0 and of 255
    // coming back, has closed to one value. Testing sooner costs a pass through
    // the levels that finds them still open; later, levels lit for nothing.
    static constexpr float testDue = 4.0f;

    // Color_scaleChannel's double product is exact for a float factor and a
    // channel, and so is its truncation here. Factors below 2^-8 scale every
    // channel to 0, and above 256 every channel but 0 to 255 or more, as 256
    // does; in between a factor is a normal float, its significand with the
    // hidden bit times 2 to the power of its exponent less 23.
    static Step Step_create(MirrorLevel level)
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

    static unsigned Step_apply(const Step& step, unsigned value, int channel);

    void pushUnusual(MirrorLevel level, Step step);

    unsigned resolveChannel(unsigned value, int channel) const;
    void testSettled();
    void fold();
    void settle(Color color);

    Step steps_[capacity];
    int count_ = 0;
    bool folded_ = false;  // outer_ holds the levels folded so far
    bool settled_ = false;
    Color settledColor_;   // the chain's colour once settled
    // When the next settle test is due: the range an open channel had at the
    // last one, times the reflections pushed since.
    float expectedSpread_ = 255.0f;
    bool channelSettled_[3] = {false, false, false};
    unsigned char outer_[3][256];
};
