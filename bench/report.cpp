// The benchmark driver: runs every registered benchmark, then prints per algorithm our figure,
// each peer's, and the ratios of ours to OpenSSL's and to the best peer's.
//
// With --benchmark_repetitions=N every implementation keeps its best repetition: on a shared
// machine the slow ones are the ones something else disturbed.
//
// Benchmarks are named "<Algorithm>/<implementation>", the implementation being "ours",
// "openssl", "botan" or "cryptopp", or "module" and "direct" for the PKCS#11 module beside the
// token's exports; each reports its throughput (SetBytesProcessed) or, for
// operations, its rate (items per second, SetItemsProcessed).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

struct Figure {
    double value = 0;       // MB/s or operations per second
    bool bytes = true;
};

class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            std::string name = run.benchmark_name();
            size_t slash = name.find('/');
            if (slash == std::string::npos) continue;
            std::string alg = name.substr(0, slash);
            std::string impl = name.substr(slash + 1);
            size_t more = impl.find('/');
            if (more != std::string::npos) impl = impl.substr(0, more);
            Figure f;
            auto bytes = run.counters.find("bytes_per_second");
            auto items = run.counters.find("items_per_second");
            if (bytes != run.counters.end()) {
                f.value = bytes->second.value / 1e6;
            } else if (items != run.counters.end()) {
                f.value = items->second.value;
                f.bytes = false;
            } else {
                continue;
            }
            if (!figures_.count(alg)) order_.push_back(alg);
            auto [slot, fresh] = figures_[alg].try_emplace(impl, f);
            if (!fresh && f.value > slot->second.value) slot->second = f;
        }
    }

    void PrintRatios() const {
        std::printf("\n%-22s %12s %12s %12s %12s %8s %8s\n", "algorithm", "ours", "openssl",
                    "botan", "cryptopp", "/openssl", "/best");
        for (const std::string& alg : order_) {
            const auto& row = figures_.at(alg);
            if (row.count("module")) continue;
            auto get = [&](const char* impl) {
                auto it = row.find(impl);
                return it == row.end() ? -1.0 : it->second.value;
            };
            double ours = get("ours"), best = 0;
            for (const char* peer : {"openssl", "botan", "cryptopp"}) {
                best = std::max(best, get(peer));
            }
            bool bytes = row.begin()->second.bytes;
            auto ratio = [](double r) {
                char buf[32];
                std::snprintf(buf, sizeof buf, "%.2f", r);
                return std::string(buf);
            };
            auto cell = [](double v) {
                char buf[32];
                if (v < 0) std::snprintf(buf, sizeof buf, "-");
                else std::snprintf(buf, sizeof buf, "%.1f", v);
                return std::string(buf);
            };
            const double openssl = get("openssl");
            std::printf("%-22s %12s %12s %12s %12s %8s %8s %s\n", alg.c_str(), cell(ours).c_str(),
                        cell(openssl).c_str(), cell(get("botan")).c_str(),
                        cell(get("cryptopp")).c_str(),
                        ours >= 0 && openssl > 0 ? ratio(ours / openssl).c_str() : "-",
                        ours >= 0 && best > 0 ? ratio(ours / best).c_str() : "-",
                        bytes ? "MB/s" : "op/s");
        }
        PrintModuleRatios();
        PrintArrangementRatios();
    }

    // Rows of our own code in two arrangements (one shared object against one per thread).
    void PrintArrangementRatios() const {
        for (const std::string& alg : order_) {
            const auto& row = figures_.at(alg);
            auto shared = row.find("one-device"), separate = row.find("15-devices");
            if (shared == row.end() || separate == row.end()) continue;
            std::printf("%-22s one device %.1f op/s, 15 devices %.1f op/s: %.2f\n", alg.c_str(),
                        shared->second.value, separate->second.value,
                        shared->second.value / separate->second.value);
        }
    }

    // The PKCS#11 module's rows: the module beside the token's exports it calls ("direct").
    void PrintModuleRatios() const {
        bool header = false;
        for (const std::string& alg : order_) {
            const auto& row = figures_.at(alg);
            auto module = row.find("module"), direct = row.find("direct");
            if (module == row.end()) continue;
            if (!header) {
                std::printf("\n%-22s %12s %12s %8s\n", "through the module", "module", "direct",
                            "/direct");
                header = true;
            }
            if (direct == row.end()) {
                std::printf("%-22s %12.1f %12s %8s op/s\n", alg.c_str(), module->second.value,
                            "-", "-");
                continue;
            }
            std::printf("%-22s %12.1f %12.1f %8.2f op/s\n", alg.c_str(), module->second.value,
                        direct->second.value, module->second.value / direct->second.value);
        }
    }

private:
    std::vector<std::string> order_;
    std::map<std::string, std::map<std::string, Figure>> figures_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    collector.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
