#pragma once
// VSK_HOT_LOOP before a function of a pixel loop builds it twice, for the x86-64-v3 processors
// (AVX2) and for the baseline, the choice made once at load time by the processor that runs it
// (the CMake option VSK_MULTIVERSION). The sources with such loops build without multiply-add
// contraction, so both builds compute every value alike.

#if defined(VSK_MULTIVERSION) && defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VSK_HOT_LOOP __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define VSK_HOT_LOOP
#endif
// The pieces of such a loop, inlined into each of its builds.
#define VSK_LOOP_PART [[gnu::always_inline]] inline
