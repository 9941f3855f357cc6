// The reader of the test-vector files: sections, attributes, and the check that each is used.
#include "vectors.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace kftest {
namespace {

// Turns text files of "name = value" lines into cases and lets a test prove that it read all of a
// case. Both loaders share one parser; LoadVectors reports an unreadable or empty file as a
// failure, while LoadRspVectors just returns an empty list. A case keeps its attributes in one map
// and the names already taken in another. Tests take their values first and call Finish last,
// because Finish compares the two maps.
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

std::vector<VectorCase> parse(std::istream& in, const std::string& file) {
    std::vector<VectorCase> cases;
    std::string section, line;
    VectorCase current;
    int lineNo = 0;
    auto flush = [&] {
        // Runs of blank lines and headers without attributes add no case, because a case exists
        // only once it has an attribute.
        if (!current.attrs_.empty()) cases.push_back(current);
        current = VectorCase{};
    };
    while (std::getline(in, line)) {
        ++lineNo;
        std::string t = trim(line);
        if (t.empty()) {
            flush();
            continue;
        }
        if (t[0] == '#') continue;
        // Headers are recognised before the search for '=', so "[L = 20]" becomes the section "L =
        // 20" and not an attribute.
        if (t.front() == '[' && t.back() == ']') {
            flush();
            section = t.substr(1, t.size() - 2);
            continue;
        }
        size_t eq = t.find('=');
        if (eq == std::string::npos) continue;
        // The first attribute stamps the case with its origin. The section is copied from the
        // outer variable because it holds for all following cases until the next header, while
        // flush resets the case itself.
        if (current.attrs_.empty()) {
            current.section = section;
            current.line = lineNo;
            current.file_ = file;
        }
        // Only the first '=' splits the line, so "A = b=c" stores "b=c". A name repeated within
        // one case replaces the earlier value.
        current.attrs_[trim(t.substr(0, eq))] = trim(t.substr(eq + 1));
    }
    flush();
    return cases;
}

}  // namespace

std::string DataPath(const std::string& relative) {
    if (!relative.empty() && relative[0] == '/') return relative;
    return std::string(KF_TEST_DATA_DIR) + "/" + relative;
}

std::string VectorCase::Where() const { return file_ + ":" + std::to_string(line); }

std::string VectorCase::Take(const std::string& name) {
    auto it = attrs_.find(name);
    if (it == attrs_.end()) {
        ADD_FAILURE() << Where() << ": no attribute " << name;
        return "";
    }
    used_[name] = true;
    return it->second;
}

unsigned long VectorCase::TakeNumber(const std::string& name) {
    // Base 0 follows the C prefixes: "16" gives 16, "0x10" gives 16 and "010" gives 8. An absent
    // attribute arrives as empty text, on which stoul throws.
    return std::stoul(Take(name), nullptr, 0);
}

void VectorCase::Finish() const {
    for (const auto& [name, value] : attrs_)
        if (!used_.count(name)) ADD_FAILURE() << Where() << ": attribute " << name << " unused";
}

std::vector<VectorCase> LoadVectors(const std::string& path) {
    std::string full = DataPath(path);
    std::ifstream in(full);
    if (!in) {
        ADD_FAILURE() << "cannot read " << full;
        return {};
    }
    auto cases = parse(in, path);
    if (cases.empty()) ADD_FAILURE() << full << " holds no case";
    return cases;
}

std::vector<VectorCase> LoadRspVectors(const std::string& path) {
    std::ifstream in(path);
    if (!in) return {};
    return parse(in, path);
}

}  // namespace kftest
