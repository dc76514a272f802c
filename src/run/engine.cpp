/*
 * Tells which engines this build and processor can run, picks the fastest, and maps engines to and
 * from their printed names. best_engine asks engine_supported once and keeps the answer.
 * engine_of_name keeps only the letters and digits of both names, in upper case, before comparing
 * them, so "avx-512" matches "AVX-512".
 */
#include "run/engine.h"

#include <cctype>
#include <cstring>

bool engine_supported(int engine)
{
    switch (engine) {
    case engine_reference:
    case engine_128: return true;
#if defined(__x86_64__)
    // The processor is asked at run time. On other processors these cases are not compiled, so the
    // AVX engines fall to the default and are unsupported.
    case engine_avx2: return __builtin_cpu_supports("avx2");
    case engine_avx512: return __builtin_cpu_supports("avx512f");
#endif
    default: return false;
    }
}

Engine best_engine()
{
    // A static local is computed on the first call only, so every later call returns the same
    // engine.
    static const Engine best = engine_supported(engine_avx512) ? engine_avx512
                               : engine_supported(engine_avx2) ? engine_avx2
                                                               : engine_128;
    return best;
}

const char* engine_name(int engine)
{
    switch (engine) {
    case engine_reference: return "reference";
#if defined(__x86_64__)
    case engine_128: return "SSE2";
#elif defined(__aarch64__)
    case engine_128: return "NEON";
#else
    case engine_128: return "portable";
#endif
    case engine_avx2: return "AVX2";
    case engine_avx512: return "AVX-512";
    default: return "unknown";
    }
}

// The letters and digits of a name, in upper case.
static void bare(const char* name, char* out, std::size_t size)
{
    std::size_t n = 0;
    // Stopping at n + 1 leaves room for the terminator. A longer name is cut to size - 1 kept
    // characters.
    for (; *name && n + 1 < size; ++name)
        if (std::isalnum(static_cast<unsigned char>(*name))) out[n++] = static_cast<char>(std::toupper(static_cast<unsigned char>(*name)));
    out[n] = '\0';
}

int engine_of_name(const char* name)
{
    char want[32], have[32];
    bare(name, want, sizeof want);
    // The first engine whose bare name matches wins. An empty or unmatched name gives -1.
    for (int e = 0; e < engine_count; ++e) {
        bare(engine_name(e), have, sizeof have);
        if (std::strcmp(want, have) == 0) return e;
    }
    return -1;
}
