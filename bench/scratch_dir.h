// scratch_dir.h - where the benchmarks keep their key files.
//
// A folder of this process's own under the temporary directory: two benchmark runs at once
// (two engineers on one machine) would otherwise replace each other's key files and sign with a
// key the other run just generated.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

// The folder is made on first use and removed with what it holds when the process ends.
struct BenchScratchDir {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("kfbench-" + std::to_string(static_cast<long>(getpid())));
    BenchScratchDir() { std::filesystem::create_directories(path); }
    ~BenchScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

inline std::string BenchScratchPath(const std::string& name) {
    static const BenchScratchDir dir;
    return (dir.path / name).string();
}
