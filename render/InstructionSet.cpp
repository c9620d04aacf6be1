/*
 * Chooses the vector instruction set by querying the processor at run time.
 */
#include "render/InstructionSet.h"

InstructionSet InstructionSet_best()
{
    return InstructionSet_isAvailable(InstructionSet::avx2) ? InstructionSet::avx2 : InstructionSet::portable;
}

bool InstructionSet_isAvailable(InstructionSet set)
{
    // Short-circuits for portable, so the processor is asked only about avx2.
    return set == InstructionSet::portable || __builtin_cpu_supports("avx2");
}

const char* InstructionSet_name(InstructionSet set)
{
    return set == InstructionSet::avx2 ? "avx2" : "portable";
}
