#include "render/MirrorChain.h"

#include <cstring>

#include "render/ColorArithmetic.h"

static Color MirrorLevel_apply(MirrorLevel level, Color reflected)
{
    return Color_saturatedSum(Color_scale(reflected, level.reflection), level.diffuseColor);
}

// A level that passes every colour through unchanged.
static bool MirrorLevel_isIdentity(MirrorLevel level)
{
    return level.reflection == 1.0f && level.diffuseColor == Color{0, 0, 0};
}

static bool MirrorChain_isConstant(const unsigned char (&table)[256])
{
    for (unsigned char entry : table)
        if (entry != table[0])
            return false;
    return true;
}

void MirrorChain::push(MirrorLevel level)
{
    // Skipped: any level once the outer levels give one colour whatever
    // comes back, and a level that passes every colour through unchanged.
    if (settled_ || MirrorLevel_isIdentity(level))
        return;
    // A level that scales every colour to 0 shows its diffuse colour alone.
    if (Color_scaleChannel(255, level.reflection) == 0) {
        settle(resolve(level.diffuseColor));
        return;
    }
    // Full mirrors in a row only add their diffuse colours, saturating.
    if (level.reflection == 1.0f && count_ > 0 && levels_[count_ - 1].reflection == 1.0f) {
        MirrorLevel& outer = levels_[count_ - 1];
        outer.diffuseColor = MirrorLevel_apply(level, outer.diffuseColor);
        return;
    }
    if (count_ == capacity)
        fold();
    levels_[count_++] = level;
}

Color MirrorChain::resolve(Color innermost) const
{
    if (settled_)
        return settledColor_;
    Color color = innermost;
    for (int i = count_ - 1; i >= 0; i--)
        color = MirrorLevel_apply(levels_[i], color);
    if (folded_)
        color = {outer_[0][color.red], outer_[1][color.green], outer_[2][color.blue]};
    return color;
}

// Replaces the buffered levels, and any table folded before, by one table per
// channel: what the whole chain shows for each value coming back.
void MirrorChain::fold()
{
    // Built aside: resolve reads the old table while the new one is worked out.
    unsigned char table[3][256];
    for (int value = 0; value < 256; value++) {
        const auto v = static_cast<unsigned char>(value);
        const Color through = resolve({v, v, v});
        table[0][value] = through.red;
        table[1][value] = through.green;
        table[2][value] = through.blue;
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
