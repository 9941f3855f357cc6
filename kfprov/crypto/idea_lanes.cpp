// idea_lanes.cpp - chooses the IDEA lane kernel at run time. Built for the baseline processor:
// the kernels are only reached after the check.
#include "idea_lanes.h"

namespace kf {

#if defined(KF_IDEA_LANES)

IdeaLanesFn IdeaLanes_Sse2() {
#if defined(__x86_64__)
    return IdeaKernel_Sse2;  // part of the x86-64 baseline
#else
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse2") ? IdeaKernel_Sse2 : nullptr;
#endif
}

IdeaLanesFn IdeaLanes_Avx2() {
    // The check covers the operating system's saving of the 256-bit registers as well.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? IdeaKernel_Avx2 : nullptr;
}

#else

IdeaLanesFn IdeaLanes_Sse2() { return nullptr; }
IdeaLanesFn IdeaLanes_Avx2() { return nullptr; }

#endif

IdeaLanesFn IdeaLanes_Best() {
    static const IdeaLanesFn best = [] {
        IdeaLanesFn f = IdeaLanes_Avx2();
        return f ? f : IdeaLanes_Sse2();
    }();
    return best;
}

}  // namespace kf
