// The engines that run the program's numeric kernels: the reference code (the
// reference loops the others are tested against), and the fast code on the vector
// units of the processor. Every engine gives the same bits; the program runs the best
// one the processor has, and tests and benchmarks may force any through make_run_state.
#pragma once

enum Engine {
    engine_reference = 0,  // the reference code: spectrum, levels, curve, reader, writer, one thread
    engine_128 = 1,        // the fast code on 128-bit vectors: SSE2 on x86-64, NEON on arm64
    engine_avx2 = 2,       // the fast code on AVX2 (x86-64)
    engine_avx512 = 3,     // the fast code on AVX-512 (x86-64)
};
constexpr int engine_count = 4;

// Whether this build and this processor can run the engine.
bool engine_supported(int engine);

// The fastest engine this processor has.
Engine best_engine();

// The engine's name: "reference", "SSE2" (or "NEON", or "portable" elsewhere), "AVX2",
// "AVX-512".
const char* engine_name(int engine);

// The engine of a name as engine_name gives it, or as a word of letters and digits only
// ("AVX512", "SSE2"); -1 for none.
int engine_of_name(const char* name);
