// Scratch folders per test and the small file helpers.
#include "tempdir.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>

namespace kftest {

#ifdef _WIN32
// Windows has no mkdtemp: a random name, and create_directory refuses one that exists.
TempDir::TempDir() {
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = std::filesystem::temp_directory_path() /
                         ("kftest." + std::to_string(rd()) + std::to_string(rd()));
        std::error_code ec;
        // The result is false both for a name already taken and for a real error such as a missing
        // parent folder; either way the next attempt draws a new name, and dir_ stays empty if all
        // 100 fail.
        if (std::filesystem::create_directory(candidate, ec)) {
            dir_ = candidate;
            return;
        }
    }
    ADD_FAILURE() << "cannot create a scratch folder";
}
#else
TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kftest.XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer with its own
    // terminating zero.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    dir_ = buf.data();
}
#endif

TempDir::~TempDir() {
    // The error_code overload reports failure without a filesystem exception, which must not leave
    // a destructor. A folder that cannot be removed is left behind silently.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

Bytes ReadFileBytes(const std::string& path) {
    // Binary mode keeps line endings as stored. A file that cannot be opened reads as empty bytes,
    // with no test failure.
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace kftest
