// Many devices on one key file at once: threads with their own handles, processes (POSIX),
// and savers killed at random moments. Afterwards every acknowledged change must still be in
// the file or overwritten by a change acknowledged after it began, the file must open, log in
// and sign with both pairs, and no temporary file may be left.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "kfprov.h"
#include "tempdir.h"

namespace {

using u64 = std::uint64_t;

constexpr const char* PIN_A = "24681357";
constexpr const char* PIN_B = "a PIN for a while";
constexpr u32 PAIR_1024 = 0x04000000;
constexpr u32 CERT_OFFSET = 1584, CERT_STRIDE = 2052, PUBLIC_OFFSET = 64;

enum Kind : u8 { CERT_WRITE, KEY_GENERATION, PIN_CHANGE, KIND_COUNT };
const char* const KIND_NAMES[KIND_COUNT] = {"certificate writes", "key generations",
                                            "PIN changes"};

// One event of a worker. A change is written as "begun" before its call and "acknowledged"
// after a result of 0; a killed worker leaves changes begun and never answered.
struct Record {
    u8 kind;
    u8 target;          // certificate slot 0..2 or key pair 0..1
    u8 acknowledged;
    u8 verified;        // a PIN change: a fresh device saw the new PIN right after it
    u32 worker;
    u32 seq;
    u64 time;           // steady clock, comparable between the processes of one machine
    u8 tag[16];         // the bytes that identify the change in the file
};

u64 now() {
    return static_cast<u64>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count());
}

// Where a worker's records go: a vector for threads, a pipe for processes (each record is
// one write below PIPE_BUF, so the writes of several children never interleave).
struct Sink {
    std::mutex lock;
    std::vector<Record> records;
    int fd = -1;
    void put(const Record& r) {
#ifndef _WIN32
        if (fd >= 0) {
            if (::write(fd, &r, sizeof r) != static_cast<ssize_t>(sizeof r)) std::abort();
            return;
        }
#endif
        std::lock_guard<std::mutex> hold(lock);
        records.push_back(r);
    }
};

int KF_CALL answerWith(void* name, u32, const char*, const char*, char* path) {
    std::snprintf(path, KF_MAX_PATH, "%s", static_cast<const char*>(name));
    return 0;
}

void* openDevice(const std::string& file) {
    char path[KF_MAX_PATH];
    std::snprintf(path, sizeof path, "%s", file.c_str());
    void* dev = nullptr;
    return Crypt_OpenDevice(&dev, path, 0, 0, 0) == KF_OK ? dev : nullptr;
}

// The certificate of one write: its first bytes name the writer and the write, so the file
// tells which write it holds; the length varies so that a mix of two writes shows.
std::vector<u8> certBytes(u32 worker, u32 seq) {
    std::vector<u8> cert(40 + (worker * 131 + seq * 17) % 400);
    for (size_t i = 0; i < cert.size(); ++i) cert[i] = static_cast<u8>(worker * 7 + seq + i);
    std::memcpy(cert.data(), &worker, 4);
    std::memcpy(cert.data() + 4, &seq, 4);
    return cert;
}

// What the file holds: for each certificate slot and key pair the tag of its content.
struct Contents {
    u8 cert[3][16];
    u8 key[2][16];
};

Contents contentsOf(const std::string& file) {
    // This reader opens the file as any program would, without sharing delete access. On
    // Win32 the saver that has just moved its temporary file over the key file still holds it
    // open with delete access for a moment, so such an open can fail and the read come back
    // empty (the library's own opens share delete access and never meet this): read again,
    // and never index a short read.
    kftest::Bytes image;
    for (int i = 0; i < 1000 && image.size() < 7756; ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        image = kftest::ReadFileBytes(file);
    }
    Contents c{};
    if (image.size() < 7756) {
        ADD_FAILURE() << "the key file cannot be read";
        return c;
    }
    for (int s = 0; s < 3; ++s) {
        const u8* slot = image.data() + CERT_OFFSET + s * CERT_STRIDE;
        u32 len = 0, worker = 0, seq = 0;
        std::memcpy(&len, slot, 4);
        std::memcpy(&worker, slot + 4, 4);
        std::memcpy(&seq, slot + 8, 4);
        std::memcpy(c.cert[s], slot + 4, 8);
        std::memcpy(c.cert[s] + 8, &len, 4);
        // The whole certificate must be the one its first bytes name: a torn or mixed slot
        // gets a tag that no change has.
        std::vector<u8> expected = certBytes(worker, seq);
        if (len != expected.size() || std::memcmp(slot + 4, expected.data(), len) != 0)
            std::memset(c.cert[s], 0xFF, sizeof c.cert[s]);
    }
    for (int k = 0; k < 2; ++k) std::memcpy(c.key[k], image.data() + PUBLIC_OFFSET + k * 128, 16);
    return c;
}

struct Plan {
    std::string file;
    int rounds;
    bool pinChanges;            // the kill test leaves the PIN alone
};

// loginEither logs in with whichever of the two PINs the file has now; the PIN may flip
// between two tries, so it tries a few times.
bool loginEither(void* dev) {
    for (int i = 0; i < 50; ++i) {
        if (Crypt_Login(dev, PIN_A) == KF_OK || Crypt_Login(dev, PIN_B) == KF_OK) return true;
    }
    return false;
}

#define WORKER_CHECK(cond)                                                                   \
    do {                                                                                     \
        if (!(cond)) {                                                                       \
            std::fprintf(stderr, "worker %u seq %u: %s failed\n", worker, seq, #cond);      \
            return false;                                                                    \
        }                                                                                    \
    } while (0)

// runWorker does the work of one device; false on a result no device may ever see.
bool runWorker(const Plan& plan, u32 worker, Sink& sink) {
    std::minstd_rand rng(worker * 7919 + 1);
    void* dev = openDevice(plan.file);
    u32 seq = 0;
    WORKER_CHECK(dev != nullptr);
    WORKER_CHECK(loginEither(dev));
    for (int round = 0; round < plan.rounds; ++round) {
        ++seq;
        u32 pick = static_cast<u32>(rng() % 100);
        Record r{};
        r.worker = worker;
        r.seq = seq;
        if (pick < 15) {
            // A wrong PIN is refused whatever the file's PIN is at the moment.
            WORKER_CHECK(Crypt_Login(dev, "not the PIN") == KF_ERR_WRONG_PIN);
            WORKER_CHECK(loginEither(dev));
        } else if (pick < 40) {
            u8 sig[128];
            u32 len = sizeof sig;
            u32 pair = 1 + static_cast<u32>(rng() % 2);
            KfResult rc = Crypt_Sign(dev, reinterpret_cast<const u8*>(&seq), 4, KF_SIGN_SHA1_RSA, pair, sig, &len);
            // After a PIN change elsewhere the device drops its login until it logs in again.
            WORKER_CHECK(rc == KF_OK || rc == KF_ERR_WRONG_PIN || rc == KF_ERR_NOT_LOGGED_IN);
            if (rc != KF_OK) WORKER_CHECK(loginEither(dev));
        } else if (pick < 85) {
            std::vector<u8> cert = certBytes(worker, seq);
            r.kind = CERT_WRITE;
            r.target = static_cast<u8>(rng() % 3);
            std::memcpy(r.tag, cert.data(), 8);
            u32 len = static_cast<u32>(cert.size());
            std::memcpy(r.tag + 8, &len, 4);
            r.time = now();
            sink.put(r);
            u32 selector = r.target == 2 ? 0 : r.target + 1u;
            KfResult rc = Crypt_WriteCert(dev, selector, cert.data(), len);
            r.time = now();
            WORKER_CHECK(rc == KF_OK || rc == KF_ERR_WRONG_PIN || rc == KF_ERR_NOT_LOGGED_IN);
            if (rc == KF_OK) {
                r.acknowledged = 1;
                sink.put(r);
            } else {
                WORKER_CHECK(loginEither(dev));
            }
        } else if (pick < 95 && plan.pinChanges) {
            // A change to B and back; right after the first, a fresh device must see B.
            r.kind = PIN_CHANGE;
            r.time = now();
            KfResult rc = Crypt_ChangePin(dev, PIN_A, PIN_B);
            WORKER_CHECK(rc == KF_OK || rc == KF_ERR_WRONG_PIN || rc == KF_ERR_NOT_LOGGED_IN);
            if (rc != KF_OK) {
                WORKER_CHECK(loginEither(dev));
                continue;
            }
            r.time = now();
            r.acknowledged = 1;
            void* probe = openDevice(plan.file);
            WORKER_CHECK(probe != nullptr);
            r.verified = Crypt_Login(probe, PIN_B) == KF_OK;
            Crypt_CloseDevice(probe);
            sink.put(r);
            // No one else can change the PIN from B: the way back must succeed.
            rc = Crypt_ChangePin(dev, PIN_B, PIN_A);
            WORKER_CHECK(rc == KF_OK);
            r.seq = ++seq;
            r.time = now();
            sink.put(r);
        } else {
            r.kind = KEY_GENERATION;
            r.target = static_cast<u8>(rng() % 2);
            r.time = now();
            sink.put(r);
            u8 pub[200];
            u32 pubLen = sizeof pub;
            KfResult rc = Crypt_GenKeyPair(dev, PAIR_1024 | (r.target + 1u), pub, &pubLen,
                                           nullptr, nullptr);
            r.time = now();
            WORKER_CHECK(rc == KF_OK || rc == KF_ERR_WRONG_PIN || rc == KF_ERR_NOT_LOGGED_IN);
            if (rc == KF_OK) {
                // RSAPublicKey: 30 81 89 02 81 81 00, then the modulus.
                WORKER_CHECK(pubLen > 7 + 16 && pub[6] == 0);
                std::memcpy(r.tag, pub + 7, 16);
                r.acknowledged = 1;
                sink.put(r);
            } else {
                WORKER_CHECK(loginEither(dev));
            }
        }
    }
    Crypt_CloseDevice(dev);
    return true;
}

struct Figures {
    int acknowledged[KIND_COUNT] = {};
    int lost[KIND_COUNT] = {};
};

// One change as the records tell it: when it began, whether and when it was acknowledged.
struct Change {
    const Record* begun;
    const Record* acked;        // null: the call failed or its worker was killed
};

// What the file held at a moment: read after `at` by a reader beside the workers, or at the
// end (at = the largest time).
struct Snapshot {
    u64 at;
    Contents contents;
};

// checkHistory: every content of a slot or pair that a snapshot shows must come from a change
// that was begun; an acknowledged change W counts as lost when a snapshot read after W was
// acknowledged still shows a content whose change was acknowledged before W began (W must
// have overwritten it). A change whose worker was killed before its answer may or may not be
// in the file.
Figures checkHistory(const std::vector<Record>& records, const std::vector<Snapshot>& shots) {
    Figures f;
    std::vector<Change> changes;
    for (const Record& r : records) {
        if (r.acknowledged) {
            ++f.acknowledged[r.kind];
            if (r.kind == PIN_CHANGE && !r.verified) ++f.lost[PIN_CHANGE];
        }
        if (r.kind == PIN_CHANGE) continue;
        if (!r.acknowledged) {
            changes.push_back({&r, nullptr});
            continue;
        }
        auto it = std::find_if(changes.begin(), changes.end(), [&](const Change& c) {
            return c.begun->worker == r.worker && c.begun->seq == r.seq;
        });
        if (it != changes.end()) it->acked = &r;
        else changes.push_back({&r, &r});   // the setup: begun and acknowledged at time 0
    }
    std::vector<const Record*> lost;
    for (const Snapshot& shot : shots) {
        for (int kind : {CERT_WRITE, KEY_GENERATION}) {
            size_t tagLen = kind == CERT_WRITE ? 12 : 16;
            for (u8 target = 0; target < (kind == CERT_WRITE ? 3 : 2); ++target) {
                const u8* have =
                    kind == CERT_WRITE ? shot.contents.cert[target] : shot.contents.key[target];
                u64 contentEnd = ~u64(0);
                bool known = false, unanswered = false;
                for (const Change& c : changes) {
                    if (c.begun->kind != kind || c.begun->target != target) continue;
                    if (c.acked == nullptr) unanswered = true;
                    // A key's modulus is known only from the answer.
                    const Record* tagged = kind == CERT_WRITE ? c.begun : c.acked;
                    if (tagged == nullptr || std::memcmp(tagged->tag, have, tagLen) != 0) continue;
                    known = true;
                    contentEnd = c.acked != nullptr ? c.acked->time : ~u64(0);
                }
                // Content that no begun change wrote is damage; only an unanswered key
                // generation may have written a modulus that no record names.
                if (!known && !(kind == KEY_GENERATION && unanswered)) {
                    ++f.lost[kind];
                    continue;
                }
                for (const Change& c : changes) {
                    if (c.begun->kind != kind || c.begun->target != target || c.acked == nullptr)
                        continue;
                    if (c.begun->time > contentEnd && c.acked->time < shot.at &&
                        std::find(lost.begin(), lost.end(), c.acked) == lost.end()) {
                        lost.push_back(c.acked);
                        ++f.lost[kind];
                    }
                }
            }
        }
    }
    return f;
}

// Snapshots reads the file again and again beside the workers, without a lock.
class Snapshots {
public:
    explicit Snapshots(const std::string& file) : file_(file) {
        reader_ = std::thread([this] {
            while (!stop_.load()) {
                u64 at = now();
                taken_.push_back({at, contentsOf(file_)});
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    // finish stops the reader and adds the file's final state.
    std::vector<Snapshot> finish() {
        stop_.store(true);
        reader_.join();
        taken_.push_back({~u64(0), contentsOf(file_)});
        return taken_;
    }

private:
    std::string file_;
    std::atomic<bool> stop_{false};
    std::vector<Snapshot> taken_;
    std::thread reader_;
};

void printFigures(const char* title, const Figures& f) {
    for (int k = 0; k < KIND_COUNT; ++k)
        std::printf("%s: %s acknowledged %d, lost %d\n", title, KIND_NAMES[k], f.acknowledged[k],
                    f.lost[k]);
}

int envInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::atoi(v) : fallback;
}

class StoreContention : public ::testing::Test {
protected:
    kftest::TempDir dir;
    std::string file;

    // A key file with both pairs and a certificate in every slot, under PIN A.
    void SetUp() override {
        file = dir.Path("shared.key");
        Crypt_SetFilePrompt(answerWith, const_cast<char*>(file.c_str()));
        char path[KF_MAX_PATH] = "";
        void* dev = nullptr;
        ASSERT_EQ(Crypt_OpenDevice(&dev, path, 0, 0, OPEN_CREATE), KF_OK);
        Crypt_SetFilePrompt(nullptr, nullptr);
        ASSERT_EQ(Crypt_Login(dev, PIN_A), KF_OK);
        for (u32 k = 1; k <= 2; ++k)
            ASSERT_EQ(Crypt_GenKeyPair(dev, PAIR_1024 | k, nullptr, nullptr, nullptr, nullptr),
                      KF_OK);
        for (u32 s : {0u, 1u, 2u}) {
            std::vector<u8> cert = certBytes(999, s);
            ASSERT_EQ(Crypt_WriteCert(dev, s, cert.data(), static_cast<u32>(cert.size())), KF_OK);
        }
        Crypt_CloseDevice(dev);
    }

    // The setup's content counts as begun and acknowledged before everything else.
    std::vector<Record> setupRecords() {
        std::vector<Record> out;
        Contents c = contentsOf(file);
        for (u8 s = 0; s < 3; ++s) {
            Record r{CERT_WRITE, s, 1, 0, 999, s, 0, {}};
            std::memcpy(r.tag, c.cert[s], 16);
            out.push_back(r);
        }
        for (u8 k = 0; k < 2; ++k) {
            Record r{KEY_GENERATION, k, 1, 0, 999, 10u + k, 0, {}};
            std::memcpy(r.tag, c.key[k], 16);
            out.push_back(r);
        }
        return out;
    }

    // The file ends whole: it opens, logs in with PIN A, signs with both pairs (each
    // signature checked with the pair's public key in the file), and no temporary file of
    // a save is left.
    void expectFileWhole() {
        void* dev = openDevice(file);
        ASSERT_NE(dev, nullptr);
        ASSERT_EQ(Crypt_Login(dev, PIN_A), KF_OK);
        const u8 data[] = "after the storm";
        for (u32 k = 1; k <= 2; ++k) {
            u8 sig[128];
            u32 len = sizeof sig;
            ASSERT_EQ(Crypt_Sign(dev, data, sizeof data, KF_SIGN_SHA1_RSA, k, sig, &len), KF_OK);
            EXPECT_EQ(Crypt_VerifySign(dev, data, sizeof data, KF_SIGN_SHA1_RSA, k, sig, len,
                                       nullptr, 0),
                      KF_OK)
                << "pair " << k;
        }
        Crypt_CloseDevice(dev);
        for (const auto& e : std::filesystem::directory_iterator(dir.Dir()))
            EXPECT_EQ(e.path().filename().string().find(".kfsave-"), std::string::npos)
                << e.path();
    }
};

// The setup's changes are history, not acknowledgements of the workers.
void subtractSetup(Figures& f, const std::vector<Record>& setup) {
    for (const Record& r : setup) --f.acknowledged[r.kind];
}

TEST_F(StoreContention, ThreadsWithTheirOwnHandlesLoseNothing) {
    int workers = envInt("KF_CONTENTION_WORKERS", 4);
    Plan plan{file, envInt("KF_CONTENTION_ROUNDS", 60), true};
    Sink sink;
    std::vector<Record> setup = setupRecords();
    std::vector<std::thread> threads;
    std::vector<int> ok(static_cast<size_t>(workers), 0);
    Snapshots shots(file);
    for (int w = 0; w < workers; ++w)
        threads.emplace_back([&, w] { ok[w] = runWorker(plan, static_cast<u32>(w), sink); });
    for (std::thread& t : threads) t.join();
    for (int w = 0; w < workers; ++w) EXPECT_TRUE(ok[w]) << "thread " << w;

    std::vector<Record> all = setup;
    all.insert(all.end(), sink.records.begin(), sink.records.end());
    Figures f = checkHistory(all, shots.finish());
    subtractSetup(f, setup);
    printFigures("threads", f);
    for (int k = 0; k < KIND_COUNT; ++k) EXPECT_EQ(f.lost[k], 0) << KIND_NAMES[k];
    EXPECT_GT(f.acknowledged[CERT_WRITE], 0);
    expectFileWhole();
}

#ifndef _WIN32
// readRecords collects what the children sent until every child closed its end.
std::vector<Record> readRecords(int fd) {
    std::vector<Record> out;
    Record r;
    while (::read(fd, &r, sizeof r) == static_cast<ssize_t>(sizeof r)) out.push_back(r);
    return out;
}

// spawnWorker forks a child that works as `worker` and sends its records into the pipe.
pid_t spawnWorker(const Plan& plan, u32 worker, const int pipeFds[2]) {
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        Sink sink;
        sink.fd = pipeFds[1];
        ::_exit(runWorker(plan, worker, sink) ? 0 : 1);
    }
    return pid;
}

TEST_F(StoreContention, ProcessesLoseNothing) {
    int workers = envInt("KF_CONTENTION_WORKERS", 4);
    Plan plan{file, envInt("KF_CONTENTION_ROUNDS", 60), true};
    std::vector<Record> setup = setupRecords();
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    std::vector<pid_t> children;
    for (int w = 0; w < workers; ++w) {
        pid_t pid = spawnWorker(plan, 100u + static_cast<u32>(w), pipeFds);
        ASSERT_GE(pid, 0);
        children.push_back(pid);
    }
    // Started after the forks: a child must not inherit a reader in the middle of a read.
    Snapshots shots(file);
    ::close(pipeFds[1]);
    std::vector<Record> all = readRecords(pipeFds[0]);
    ::close(pipeFds[0]);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << pid;
    }
    all.insert(all.begin(), setup.begin(), setup.end());
    Figures f = checkHistory(all, shots.finish());
    subtractSetup(f, setup);
    printFigures("processes", f);
    for (int k = 0; k < KIND_COUNT; ++k) EXPECT_EQ(f.lost[k], 0) << KIND_NAMES[k];
    EXPECT_GT(f.acknowledged[CERT_WRITE], 0);
    expectFileWhole();
}

// Savers killed at random moments, also between a temporary file's creation and its rename:
// the file stays whole, keeps what was acknowledged, and the next save removes what a dead
// saver left behind.
TEST_F(StoreContention, SaversKilledAtRandomMomentsLeaveTheFileWhole) {
    int kills = envInt("KF_KILLS", 40);
    Plan plan{file, 1000000, false};
    std::vector<Record> all = setupRecords();
    std::minstd_rand rng(12345);
    std::set<std::string> leftovers;
    for (int round = 0; round < kills; ++round) {
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        pid_t pid = spawnWorker(plan, 1000u + static_cast<u32>(round), pipeFds);
        ASSERT_GE(pid, 0);
        ::close(pipeFds[1]);
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + rng() % 40000));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status)) << "the saver ended by itself: " << status;
        std::vector<Record> got = readRecords(pipeFds[0]);
        ::close(pipeFds[0]);
        all.insert(all.end(), got.begin(), got.end());
        for (const auto& e : std::filesystem::directory_iterator(dir.Dir()))
            if (e.path().filename().string().find(".kfsave-") != std::string::npos)
                leftovers.insert(e.path().filename().string());
    }
    Figures f = checkHistory(all, {{~u64(0), contentsOf(file)}});
    std::printf("kills %d, temporary files left by killed savers %zu\n", kills, leftovers.size());
    printFigures("killed savers", f);
    for (int k = 0; k < KIND_COUNT; ++k) EXPECT_EQ(f.lost[k], 0) << KIND_NAMES[k];

    // One more save removes whatever the dead savers left.
    void* dev = openDevice(file);
    ASSERT_NE(dev, nullptr);
    ASSERT_EQ(Crypt_Login(dev, PIN_A), KF_OK);
    std::vector<u8> cert = certBytes(5000, 1);
    ASSERT_EQ(Crypt_WriteCert(dev, 0, cert.data(), static_cast<u32>(cert.size())), KF_OK);
    Crypt_CloseDevice(dev);
    expectFileWhole();
}
#endif

}  // namespace
