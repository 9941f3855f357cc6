// vectors.h - reads the test-vector files of tests/data/.
//
// Format: "[Algorithm]" starts a section; "Name = value" lines form a case; a blank line ends a
// case; lines starting with '#' are comments. Every attribute a case holds must be consumed by
// the test (Take), and Finish() fails the test when one was left unread.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "hex.h"

namespace kftest {

class VectorCase {
public:
    std::string section;
    int line = 0;                                // where the case starts, for messages

    bool Has(const std::string& name) const { return attrs_.count(name) != 0; }
    // Take returns the attribute's text and marks it consumed; fails the test if absent.
    std::string Take(const std::string& name);
    Bytes TakeHex(const std::string& name) { return FromHex(Take(name)); }
    unsigned long TakeNumber(const std::string& name);
    // Finish reports attributes that the test did not consume.
    void Finish() const;
    std::string Where() const;

    std::map<std::string, std::string> attrs_;
    std::map<std::string, bool> used_;
    std::string file_;
};

// LoadVectors reads a file (path relative to tests/data/ unless absolute) into its cases.
// Fails the test when the file cannot be read or holds no case.
std::vector<VectorCase> LoadVectors(const std::string& path);

// LoadRspVectors reads a NIST/CAVP-style ".rsp"/".txt" file (the format of the
// cryptography vectors package): "[section]" headers, "KEY = value" lines, blank lines
// between cases. Returns no cases when the file is missing (the caller decides).
std::vector<VectorCase> LoadRspVectors(const std::string& path);

std::string DataPath(const std::string& relative);

}  // namespace kftest
