#pragma once

/** Whether the processor running the tests has AVX2, asked of the processor
    itself (not of the plug-in's own choice, which the tests check). */
inline bool processorHasAvx2()
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") != 0;
#else
    return false;
#endif
}
