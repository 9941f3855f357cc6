// Replays every file of the given folders through the fuzz target, for builds without libFuzzer.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// Runs the linked fuzz target once over each regular file found below the folders named on the
// command line, in this one process. A target reports a finding by aborting, which ends the whole
// replay at that input, so its return value is not looked at. The exit code is 0 only when no
// folder failed to open and at least one input was run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    int count = 0;
    for (int a = 1; a < argc; ++a) {
        std::error_code ec;
        // With ec passed, a folder that cannot be opened throws nothing: the iterator compares
        // equal to the end, the body is skipped and the check after the loop sees the error.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[a], ec)) {
            // Folders show up as entries too. The iterator descends into them by itself, so
            // skipping them here loses none of their files.
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            // The extra parentheses around the first iterator keep this from being parsed as the
            // declaration of a function. Stream buffer iterators deliver the raw bytes, whitespace
            // included, which formatted reading would drop.
            std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                            std::istreambuf_iterator<char>());
            // An empty file arrives as size 0, and data() may then be null, so a target has to
            // test the size before it reads a byte.
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            ++count;
        }
        if (ec) {
            std::fprintf(stderr, "cannot read %s\n", argv[a]);
            return 1;
        }
    }
    std::printf("replayed %d inputs\n", count);
    // The count runs over all folders. With no arguments, or with folders that hold no files, it
    // stays 0 and the run fails, so a missing corpus cannot pass for a successful replay.
    return count > 0 ? 0 : 1;
}
