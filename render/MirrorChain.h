// The colour of a chain of mirror reflections, outermost level first, worked
// out in bounded memory at any length and exactly as nested evaluation gives it.
#pragma once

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
    // Appends the level inside the innermost one so far.
    void push(MirrorLevel level);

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

    static Step Step_create(MirrorLevel level);
    static unsigned Step_apply(const Step& step, unsigned value, int channel);

    unsigned resolveChannel(unsigned value, int channel) const;
    void testSettled();
    void fold();
    void settle(Color color);

    Step steps_[capacity];
    int count_ = 0;
    bool folded_ = false;  // outer_ holds the levels folded so far
    bool settled_ = false;
    Color settledColor_;   // the chain's colour once settled
    // When the next settle test is due: the product of the reflections pushed
    // since the last one, and the widest range an open channel had then.
    double damping_ = 1.0;
    int spread_ = 255;
    bool channelSettled_[3] = {false, false, false};
    unsigned char outer_[3][256];
};
