// What the processor offers, asked once for every hot loop that has builds
// for several instruction sets. Included only by the x86-64 sources that
// pick between those builds (rw/offer_cells.cc, grid/fold_steps.cc).
#ifndef RWMAXIMA_BASE_PROCESSOR_H_
#define RWMAXIMA_BASE_PROCESSOR_H_

/// Whether the processor runs AVX2 instructions. Also valid before the
/// runtime's own constructors have asked the processor.
inline bool HasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

#endif  // RWMAXIMA_BASE_PROCESSOR_H_
