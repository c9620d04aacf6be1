// Which vector instructions the ray searches use: AVX2 where the processor has
// it, plain x86-64 elsewhere. Both give the same results bit for bit.
#pragma once

enum class InstructionSet { portable, avx2 };

// AVX2 when this processor runs it, else portable.
InstructionSet InstructionSet_best();
// Whether this processor can run searches built for the set.
bool InstructionSet_isAvailable(InstructionSet set);
const char* InstructionSet_name(InstructionSet set);
