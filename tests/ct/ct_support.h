// ct_support.h - what the Valgrind programs share: the kernel set named on the command line,
// forced on even where the processor the tool shows lacks it.
#pragma once

#include <cstdio>
#include <string>

#include "mp_mont.h"

namespace cttest {

// Forces the set named by argv[1] (words, limbs or adx) on. Returns 0 when it is in use, 77
// (the tests' skip code) when this build lacks it, 2 with a usage line for another name.
inline int UseKernelSet(int argc, char** argv, const char* tool) {
    const std::string set = argc > 1 ? argv[1] : "";
    kf::MpMontKernelSet kernels = set == "words"  ? kf::MP_MONT_WORDS
                                  : set == "limbs" ? kf::MP_MONT_LIMBS
                                  : set == "adx"   ? kf::MP_MONT_LIMBS_ADX
                                                   : kf::MP_MONT_AUTO;
    if (kernels == kf::MP_MONT_AUTO) {
        std::fprintf(stderr, "usage: %s words|limbs|adx\n", tool);
        return 2;
    }
    return kf::Mp_MontUseKernel(kernels, true) ? 0 : 77;
}

}  // namespace cttest
