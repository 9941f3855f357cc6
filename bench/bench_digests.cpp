// digest benchmarks: in progress
