// The call log: the file-presence switch, the mask and the exact entry texts.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "log.h"
#include "tempdir.h"

using namespace kf;
using namespace kftest;

namespace {

// Runs each test in its own current directory, where the log file is looked for.
class CallLog : public ::testing::Test {
protected:
    TempDir dir;
    std::string previous;
    // The log name is relative, so moving into the temporary directory decides which file the
    // logger finds. The old path is saved first, and TearDown goes back to it before dir is
    // destroyed, because gtest calls TearDown ahead of the fixture's destructor.
    void SetUp() override {
        previous = std::filesystem::current_path().string();
        std::filesystem::current_path(dir.Dir());
    }
    void TearDown() override { std::filesystem::current_path(previous); }
    // An empty file is enough to switch logging on. A test that leaves this call out runs with
    // logging off.
    void CreateLog() { WriteFileBytes(LOG_FILE_NAME, {}); }
    std::string Log() const {
        Bytes b = ReadFileBytes(LOG_FILE_NAME);
        return std::string(b.begin(), b.end());
    }
};

}  // namespace

TEST_F(CallLog, WritesOnlyIntoAnExistingFile) {
    Log_Printf(LOG_LEVEL_ALWAYS, "x");
    Log_CallTrace(LOG_LEVEL_ALWAYS, 0, LOG_PHASE_BEGIN, "f", "\n");
    EXPECT_FALSE(std::filesystem::exists(LOG_FILE_NAME));
}

// With the default mask, LOG_LEVEL_ALWAYS and bit 0x1 get through, while LOG_LEVEL_DER and 0x100
// are dropped without leaving even a blank.
TEST_F(CallLog, MaskFiltersTheDecoderLevel) {
    CreateLog();
    Log_Printf(LOG_LEVEL_DER, "der ");
    Log_Printf(LOG_LEVEL_ALWAYS, "always ");
    Log_Printf(0x00000001, "one ");
    Log_Printf(0x00000100, "above-mask");
    EXPECT_EQ(Log(), "always one ");
}

TEST_F(CallLog, CallTraceHeaders) {
    CreateLog();
    Log_CallTrace(1, 0, LOG_PHASE_BEGIN, "DER_Decode", "pb=%d\n", 5);
    Log_CallTrace(1, 0x35, LOG_PHASE_END, "DER_Decode", "\n");
    // Phase 7 is neither begin nor end, so the header is just the name with "()" and a space
    // before the caller's text. The status shows only in the end entry, as 0x35 above.
    Log_CallTrace(1, 0, 7, "DER_Decode", "mid\n");
    // The timestamps vary, so digits are matched by pattern. regex_match must cover the whole log,
    // so an extra entry or a stray newline fails too.
    const std::regex expected(
        "\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d: DER_Decode\\(\\),begin\\.\\.\\.\npb=5\n"
        "\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d: DER_Decode\\(\\),ret:0x35 \\.\\.\\.end\n"
        "\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d: DER_Decode\\(\\) mid\n");
    EXPECT_TRUE(std::regex_match(Log(), expected)) << Log();
}

TEST_F(CallLog, HexDumpRows) {
    const std::string pad(3, ' ');
    auto spaces = [&](int groups) {
        std::string s;
        for (int i = 0; i < groups; ++i) s += pad;
        return s;
    };
    std::string row16 = "  0000  ";
    Bytes sixteen(16), seventeen(17);
    for (int i = 0; i < 17; ++i) seventeen[i] = static_cast<u8>('A' + i);
    // The bytes are 7F, then 81 to 8F. They pin the edge of the text column: 7F is copied as it
    // is, and bytes from 81 up become dots.
    for (int i = 0; i < 16; ++i) sixteen[i] = static_cast<u8>(i == 0 ? 0x7F : 0x80 + i);
    for (u8 b : sixteen) row16 += ToHex(&b, 1) + " ";

    struct Case {
        const char* label;
        Bytes data;
        std::string expected;
    } cases[] = {
        {"pbEncoded:", {0x30, 0x03, 0x02, 0x01, 0x05},
         "  pbEncoded:(len=5)\n  0000  30 03 02 01 05 " + spaces(11) + " 0....\n\n"},
        {"x", sixteen, "  x(len=16)\n" + row16 + " \x7F" + std::string(15, '.') + "\n\n"},
        {"y", seventeen,
         "  y(len=17)\n  0000  41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50  ABCDEFGHIJKLMNOP\n"
         "  0010  51 " + spaces(15) + " Q\n\n"},
        {"none", {}, "  none(len=0)\n\n"},
    };
    // A short row is padded with three spaces for each absent byte, so the text column stays
    // aligned: 5 bytes need 11 groups and the lone 17th byte needs 15. Recreating the file leaves
    // only the current case's dump to compare.
    for (const Case& c : cases) {
        std::filesystem::remove(LOG_FILE_NAME);
        CreateLog();
        Log_HexDump(1, c.label, c.data.data(), static_cast<int>(c.data.size()));
        EXPECT_EQ(Log(), c.expected) << c.label;
    }
}

TEST_F(CallLog, HexDumpStopsAfter8192Bytes) {
    CreateLog();
    Bytes big(10000, 0x41);
    Log_HexDump(1, "big", big.data(), static_cast<int>(big.size()));
    std::string log = Log();
    size_t rows = 0;
    // Two spaces before "41 41" occur only after a row's offset, so each row counts once. 8192 /
    // 16 gives 512 rows, the last at offset 1FF0, and 10000 - 8192 leaves the 1808 ignored bytes.
    for (size_t pos = 0; (pos = log.find("  41 41", pos)) != std::string::npos; ++pos) ++rows;
    EXPECT_EQ(rows, 512u);
    const std::string tail = "        ..................ignored 1808 bytes\n\n";
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
    EXPECT_NE(log.find("  1FF0  41 "), std::string::npos);
}
