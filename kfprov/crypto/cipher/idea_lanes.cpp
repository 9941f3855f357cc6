// idea_lanes.cpp - chooses the IDEA lane kernel at run time. Built for the baseline processor:
// the kernels are only reached after the check.
#include "idea_lanes.h"

#include "cpu_features.h"

namespace kf {

#if defined(KF_IDEA_LANES)

IdeaLanesFn IdeaLanes_Sse2() { return Cpu_Features().sse2 ? IdeaKernel_Sse2 : nullptr; }
IdeaLanesFn IdeaLanes_Avx2() { return Cpu_Features().avx2 ? IdeaKernel_Avx2 : nullptr; }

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
