// sm3_vector_avx512.cpp - the SM3 vector form with the AVX-512 rotation (vprold on 128-bit
// registers): one instruction of one cycle where SSSE3 needs three in two steps, which
// shortens the chain of the message expansion. The functions carry their own target attribute
// and run only where CPUID and the operating system report AVX-512F and VL, and BMI2.
#include "cpu_features.h"
#include "sm3_compress.h"

#if defined(__x86_64__) || defined(__i386__)
#define KF_SM3_TARGET __attribute__((target("avx512f,avx512vl,bmi2")))
#include "sm3_vector_kernel.h"

namespace kf {
namespace {

struct Avx512Rotation {
    template <int N>
    KF_SM3_TARGET KF_SM3_INLINE static __m128i rotl(__m128i x) { return _mm_rol_epi32(x, N); }
};

}  // namespace

bool Sm3_HasVectorAvx512Form() {
    const CpuFeatures& cpu = Cpu_Features();
    return cpu.avx512vl && cpu.bmi2;
}

KF_SM3_TARGET void Sm3_CompressVectorAvx512(u32 v[8], const u8* blocks, size_t count) {
    Sm3VectorKernel<Avx512Rotation>::compress(v, blocks, count);
}

}  // namespace kf

#else

namespace kf {

bool Sm3_HasVectorAvx512Form() { return false; }

void Sm3_CompressVectorAvx512(u32 v[8], const u8* blocks, size_t count) {
    Sm3_CompressPortable(v, blocks, count);
}

}  // namespace kf

#endif
