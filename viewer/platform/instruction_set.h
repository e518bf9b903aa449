// Which of the processor's vector instruction sets the viewer's hot loops
// run: the one place that asks the processor, and the one switch that builds
// a loop once per instruction set. Touches nothing but the processor's
// feature flags.
#pragma once

namespace viewer {

// MORVIK_VECTOR_CLONES before a function builds it twice on x86-64 with GCC,
// for the baseline (SSE2) and for AVX2, and the processor's own build is
// chosen when the program loads; elsewhere the function is built once.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define MORVIK_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#define MORVIK_HAS_VECTOR_CLONES 1
#else
#define MORVIK_VECTOR_CLONES
#define MORVIK_HAS_VECTOR_CLONES 0
#endif

// The x86 code written with intrinsics (immintrin.h) is built where this is 1.
#if defined(__x86_64__) || defined(__i386__)
#define MORVIK_X86_INTRINSICS 1
#else
#define MORVIK_X86_INTRINSICS 0
#endif

enum class InstructionSet {
  kPortable,     // plain C++, one build for every processor
  kX86Baseline,  // what every x86-64 runs (SSE2)
  kSsse3,
  kAvx2,
};

// The richest of the sets the viewer has code for that this processor runs.
inline InstructionSet vector_instructions() {
#if MORVIK_X86_INTRINSICS
  static const InstructionSet runs_here = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) {
      return InstructionSet::kAvx2;
    }
    if (__builtin_cpu_supports("ssse3")) {
      return InstructionSet::kSsse3;
    }
    return InstructionSet::kX86Baseline;
  }();
  return runs_here;
#else
  return InstructionSet::kPortable;
#endif
}

// Which build of a MORVIK_VECTOR_CLONES function runs here.
inline InstructionSet clone_that_runs() {
#if MORVIK_HAS_VECTOR_CLONES
  return vector_instructions() == InstructionSet::kAvx2 ? InstructionSet::kAvx2
                                                        : InstructionSet::kX86Baseline;
#else
  return InstructionSet::kPortable;
#endif
}

}  // namespace viewer
