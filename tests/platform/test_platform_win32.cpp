// The Win32 backend under the process code page 936: conversions, files, the prompt, clock.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>

#include "host.h"
#include "platform.h"
#include "platform_support.h"
#include "tempdir.h"

using namespace kf;
using namespace kftest;

namespace {

// Exercises the platform functions on Windows against real files, real threads and the process
// code page. This helper counts what a folder holds, and the file tests use it to prove that a
// replace, whether it worked or failed, leaves no temporary file behind. The conversion tests go
// through ToUtf16 and FromUtf16, which ask for the size first, and call the platform directly
// where the caller's room is the point. The byte strings in the path tests are GBK, so they mean
// what the tests expect only under code page 936.
size_t EntriesIn(const std::filesystem::path& dir) {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        (void)e;
        ++n;
    }
    return n;
}

}  // namespace

// The tests run in a Chinese locale; everything below about GBK depends on it.
TEST(CodePages, ProcessCodePageIsGbk) {
    ASSERT_EQ(::GetACP(), 936u) << "Wine takes it from LC_ALL=zh_CN.UTF-8";
}

TEST(CodePages, AnsiIsGbkAndUtf8IsUtf8) {
    const std::vector<u16> zhongwen = {0x4E2D, 0x6587, 'A'};
    // The literal is split because A is a hex digit: written together, the escape would run on and
    // take it in.
    const std::string gbk = "\xD6\xD0\xCE\xC4" "A";
    const std::string utf8 = "\xE4\xB8\xAD\xE6\x96\x87" "A";
    bool ok = false;
    EXPECT_EQ(ToUtf16(CodePage::Ansi, gbk, &ok), zhongwen);
    EXPECT_TRUE(ok);
    EXPECT_EQ(FromUtf16(CodePage::Ansi, zhongwen, &ok), gbk);
    EXPECT_TRUE(ok);
    EXPECT_EQ(ToUtf16(CodePage::Utf8, utf8, &ok), zhongwen);
    EXPECT_TRUE(ok);
    EXPECT_EQ(FromUtf16(CodePage::Utf8, zhongwen, &ok), utf8);
    EXPECT_TRUE(ok);

    struct Refused {
        CodePage cp;
        std::vector<u16> wide;
        const char* why;
    };
    // Each of these must fail outright. A substitute character would let a changed name or text
    // pass as converted.
    const Refused refused[] = {
        {CodePage::Ansi, {0xD83D, 0xDE00}, "U+1F600 is not in GBK"},
        {CodePage::Ansi, {0x0100}, "no best-fit look-alike (A) for U+0100"},
        {CodePage::Utf8, {0xD800}, "an unpaired surrogate"},
    };
    for (const Refused& r : refused) {
        FromUtf16(r.cp, r.wide, &ok);
        EXPECT_FALSE(ok) << r.why;
    }
    // Neither byte can occur anywhere in UTF-8.
    ToUtf16(CodePage::Utf8, "\xFF\xFE", &ok);
    EXPECT_FALSE(ok);
    ToUtf16(CodePage::Ansi, "\xD6", &ok);   // a lead byte without its trail byte
    EXPECT_FALSE(ok);

    // n starts at 7 so that the 0 must really be written: empty text is a success of length 0 and
    // not a failure.
    size_t n = 7;
    EXPECT_TRUE(Platform_ToUtf16(CodePage::Ansi, "", 0, nullptr, 0, &n));
    EXPECT_EQ(n, 0u);
    u16 tiny[1];
    // Two units do not fit a room of one. The call fails instead of returning the part that fits.
    EXPECT_FALSE(Platform_ToUtf16(CodePage::Utf8, "ab", 2, tiny, 1, &n));
    char small[3];
    // The text needs 2 + 2 + 1 = 5 bytes in GBK, and there is room for 3.
    EXPECT_FALSE(Platform_FromUtf16(CodePage::Ansi, zhongwen.data(), zhongwen.size(), small,
                                    sizeof small, &n));
}

TEST(Files, ReadPrefixReplaceAndAppend) {
    TempDir dir;
    std::string file = dir.Path("f.bin");
    u8 buf[8];
    // A value other than 0 shows that the failed read resets the count.
    size_t got = 99;
    EXPECT_EQ(Platform_ReadFilePrefix(file.c_str(), buf, sizeof buf, &got), FileStatus::CannotOpen);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(Platform_ReadFilePrefix(dir.Dir().string().c_str(), buf, sizeof buf, &got),
              FileStatus::CannotOpen) << "a folder is not a file";
    EXPECT_FALSE(Platform_FileExists(dir.Dir().string().c_str()));

    const u8 data[] = {1, 2, 3, 4, 5};
    ASSERT_EQ(Platform_ReplaceFile(file.c_str(), data, sizeof data), FileStatus::Ok);
    EXPECT_TRUE(Platform_FileExists(file.c_str()));
    // Asking for 3 of the 5 bytes stops at 3. Asking for 8 gives the 5 there are, and a file
    // shorter than the buffer is still Ok.
    ASSERT_EQ(Platform_ReadFilePrefix(file.c_str(), buf, 3, &got), FileStatus::Ok);
    EXPECT_EQ(got, 3u);
    ASSERT_EQ(Platform_ReadFilePrefix(file.c_str(), buf, sizeof buf, &got), FileStatus::Ok);
    EXPECT_EQ(got, 5u);

    const u8 shorter[] = {9, 8};
    ASSERT_EQ(Platform_ReplaceFile(file.c_str(), shorter, sizeof shorter), FileStatus::Ok);
    EXPECT_EQ(ReadFileBytes(file), Bytes(shorter, shorter + 2)) << "a replace leaves no old tail";
    EXPECT_EQ(EntriesIn(dir.Dir()), 1u) << "no temporary file is left behind";
    EXPECT_EQ(Platform_ReplaceFile(dir.Dir().string().c_str(), data, sizeof data),
              FileStatus::WriteError) << "a folder is never replaced";
    // A missing folder is an error; it is not created on the way.
    EXPECT_EQ(Platform_ReplaceFile(dir.Path("missing\\f.bin").c_str(), data, sizeof data),
              FileStatus::WriteError);
    EXPECT_EQ(EntriesIn(dir.Dir()), 1u);

    {
        // A reader that shares no deletion blocks the move: the old file stays whole.
        HeldOpen reader(file);
        ASSERT_TRUE(reader.Held());
        EXPECT_EQ(Platform_ReplaceFile(file.c_str(), data, sizeof data), FileStatus::WriteError);
    }
    EXPECT_EQ(ReadFileBytes(file), Bytes(shorter, shorter + 2));
    EXPECT_EQ(EntriesIn(dir.Dir()), 1u) << "the temporary file is removed after a failure";

    u8* whole = nullptr;
    size_t len = 0;
    ASSERT_EQ(Platform_ReadWholeFile(file.c_str(), 100, &whole, &len), FileStatus::Ok);
    EXPECT_EQ(Bytes(whole, whole + len), Bytes(shorter, shorter + 2));
    // The buffer comes from the platform and goes back to it together with its length.
    Platform_Free(whole, len);
    // The file has 2 bytes and the limit is 1. Too large a file is an error and is not cut to the
    // limit.
    EXPECT_EQ(Platform_ReadWholeFile(file.c_str(), 1, &whole, &len), FileStatus::ReadError);

    std::string log = dir.Path("log.txt");
    // The last argument asks for an existing file: with true nothing is created, with false the
    // log is made on first use. The later append then finds it and gives "a" + "bc".
    EXPECT_EQ(Platform_AppendText(log.c_str(), "a", 1, true), FileStatus::CannotOpen);
    EXPECT_FALSE(Platform_FileExists(log.c_str()));
    EXPECT_EQ(Platform_AppendText(log.c_str(), "a", 1, false), FileStatus::Ok);
    EXPECT_EQ(Platform_AppendText(log.c_str(), "bc", 2, true), FileStatus::Ok);
    EXPECT_EQ(ReadFileBytes(log), FromText("abc"));
}

// In code page 936 the trail byte of U+7C60 (GBK BB 5C) is a backslash: the folder of a path
// must be found character by character. A byte scan would take "<dir>\a<BB>" for the folder of
// "<dir>\a籠b.key" and fail to make the temporary file there.
TEST(Files, ReplaceWhereANameHoldsABackslashTrailByte) {
    TempDir dir;
    // The wide name does not depend on the code page, so it checks independently what the narrow
    // path below must reach.
    std::filesystem::path sub = dir.Dir() / std::filesystem::path(L"\u7C60");
    ASSERT_TRUE(::CreateDirectoryW(sub.c_str(), nullptr)) << ::GetLastError();
    // The bytes BB 5C are one character, both as the folder's name and inside the file's name. The
    // last split is needed because the b of b.key is a hex digit and would join the escape.
    std::string file = dir.Dir().string() + "\\\xBB\x5C" "\\a\xBB\x5C" "b.key";
    const u8 data[] = {7, 7, 7};
    ASSERT_EQ(Platform_ReplaceFile(file.c_str(), data, sizeof data), FileStatus::Ok);
    EXPECT_TRUE(std::filesystem::exists(sub / std::filesystem::path(L"a\u7C60b.key")));
    EXPECT_EQ(EntriesIn(sub), 1u);
    // The subfolder is the only entry, so no temporary file was made one level too high.
    EXPECT_EQ(EntriesIn(dir.Dir()), 1u);

    // A bare name lands in the current folder.
    std::filesystem::path here = std::filesystem::current_path();
    // The current folder belongs to the whole process, so it must be put back. The replace is an
    // EXPECT and not an ASSERT so that a failure still reaches that step.
    std::filesystem::current_path(sub);
    EXPECT_EQ(Platform_ReplaceFile("bare.key", data, sizeof data), FileStatus::Ok);
    std::filesystem::current_path(here);
    EXPECT_TRUE(std::filesystem::exists(sub / "bare.key"));
    EXPECT_EQ(EntriesIn(sub), 2u);
}

// No display under the test runner: the common dialog cannot open, which counts as cancel.
TEST(Prompt, WithoutADisplayTheAnswerIsCancel) {
    if (std::getenv("DISPLAY") != nullptr) GTEST_SKIP() << "a display is present";
    for (u32 mode : {1u, 2u, 3u}) {
        char path[260] = "unchanged";
        PromptRequest request{mode, "\xB4\xF2\xBF\xAA", "k (*.key)|*.key|a|*.*||", "key", "x.key"};
        // Any value other than 0 counts as no file chosen, and the caller's path must then keep
        // its old text.
        EXPECT_NE(Platform_FilePrompt(request, path, sizeof path), 0);
        EXPECT_STREQ(path, "unchanged");
    }
}

TEST(Clock, SecondsAndLocalTime) {
    u64 now = Platform_Seconds();
    u64 crt = static_cast<u64>(std::time(nullptr));
    // Both times are unsigned, so the smaller is taken from the larger; the other way round would
    // wrap to a huge number. Two seconds allow for the gap between the two readings.
    EXPECT_LE(now > crt ? now - crt : crt - now, 2u);
    CalendarTime t = Platform_LocalTime();
    EXPECT_GE(t.year, 2020);
    EXPECT_TRUE(t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31);
    // Second 60 is allowed for a leap second.
    EXPECT_TRUE(t.hour < 24 && t.minute < 60 && t.second < 61);
}

TEST(Memory, ZeroedAndFreeable) {
    u8* p = static_cast<u8*>(Platform_Alloc(4096));
    ASSERT_NE(p, nullptr);
    for (size_t i = 0; i < 4096; ++i) ASSERT_EQ(p[i], 0);
    // Writing every byte shows that the whole block belongs to the caller; Platform_Free then gets
    // the size that was allocated.
    std::memset(p, 0xA5, 4096);
    Platform_Free(p, 4096);
    // A block of size 0 still has an address, so callers can take null to mean failure alone.
    void* empty = Platform_Alloc(0);
    EXPECT_NE(empty, nullptr);
    Platform_Free(empty, 0);
    // Freeing null does nothing, even with a size beside it.
    Platform_Free(nullptr, 10);
}

TEST(Random, FillsAndDiffers) {
    u8 a[32] = {}, b[32] = {};
    ASSERT_TRUE(Platform_Random(a, sizeof a));
    ASSERT_TRUE(Platform_Random(b, sizeof b));
    // Two honest draws of 32 bytes match with a chance of 1 in 2^256, so equality means a broken
    // source.
    EXPECT_NE(0, std::memcmp(a, b, sizeof a));
}

TEST(Lock, ExcludesAnotherThread) {
    int shared = 0;
    // The lock is taken before the thread starts; otherwise the thread could get in first and set
    // shared to 2.
    Platform_Lock();
    std::thread other([&] {
        Platform_Lock();
        shared = 2;
        Platform_Unlock();
    });
    ::Sleep(50);
    // After the pause the other thread has had time to reach the lock, and shared is still 0
    // because it waits there.
    EXPECT_EQ(shared, 0);
    shared = 1;
    Platform_Unlock();
    other.join();
    // The 1 written under the lock was replaced by the thread's 2, so the thread went on only
    // after the unlock. The join above makes this read well ordered.
    EXPECT_EQ(shared, 2);
}
