// sm3_vector.cpp - the SM3 vector form with SSSE3, rotations as two shifts and an OR. The
// functions carry their own target attribute and run only where CPUID reports SSSE3 and BMI2
// (rorx for the scalar rotations).
#include "cpu_features.h"
#include "sm3_compress.h"

#if defined(__x86_64__) || defined(__i386__)
#define KF_SM3_TARGET __attribute__((target("ssse3,bmi2")))
#include "sm3_vector_kernel.h"

namespace kf {
namespace {

struct Ssse3Rotation {
    template <int N>
    KF_SM3_TARGET KF_SM3_INLINE static __m128i rotl(__m128i x) {
        return _mm_or_si128(_mm_slli_epi32(x, N), _mm_srli_epi32(x, 32 - N));
    }
};

}  // namespace

bool Sm3_HasVectorForm() {
    const CpuFeatures& cpu = Cpu_Features();
    return cpu.ssse3 && cpu.bmi2;
}

KF_SM3_TARGET void Sm3_CompressVector(u32 v[8], const u8* blocks, size_t count) {
    Sm3VectorKernel<Ssse3Rotation>::compress(v, blocks, count);
}

}  // namespace kf

#else

namespace kf {

bool Sm3_HasVectorForm() { return false; }

void Sm3_CompressVector(u32 v[8], const u8* blocks, size_t count) {
    Sm3_CompressPortable(v, blocks, count);
}

}  // namespace kf

#endif
