// cipher benchmarks: in progress
