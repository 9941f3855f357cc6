// The provider as a host sees it: loaded with dlopen, reached through the function table.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "kfprov.h"
#include "tempdir.h"

using namespace kftest;

namespace {

// Loads the provider library at run time and calls it as a host would, through exported names and
// the table that Crypt_GetFunctionList hands out. Each test makes its own Provider, checks the
// table pointer, and then calls through it. Table pointers and looked-up functions hold only while
// that Provider lives, because its destructor unloads the library.
class Provider {
public:
    Provider() {
        const char* lib = std::getenv("KFPROV_LIB");
        // RTLD_NOW makes an unresolved symbol fail here rather than at a later call, and
        // RTLD_LOCAL keeps the library's symbols out of the global scope, so the tests reach them
        // by dlsym.
        handle_ = ::dlopen(lib != nullptr ? lib : "libkfprov.so", RTLD_NOW | RTLD_LOCAL);
    }
    ~Provider() {
        if (handle_ != nullptr) ::dlclose(handle_);
    }
    template <class Fn>
    Fn Get(const char* name) const {
        return reinterpret_cast<Fn>(::dlsym(handle_, name));
    }
    const CryptFunctionList* Table() const {
        auto get = Get<KfResult(KF_CALL*)(const CryptFunctionList**)>("Crypt_GetFunctionList");
        const CryptFunctionList* table = nullptr;
        // A missing export and a failing call both give null, so one ASSERT_NE in the caller
        // covers them.
        if (get == nullptr || get(&table) != KF_OK) return nullptr;
        return table;
    }
    bool Loaded() const { return handle_ != nullptr; }

private:
    void* handle_ = nullptr;
};

// Serves as the file prompt: name is the context pointer given to Crypt_SetFilePrompt and is read
// as a C string, so that text must outlive the prompt's use. path must have room for KF_MAX_PATH
// bytes.
int KF_CALL answerWith(void* name, u32, const char*, const char*, char* path) {
    std::snprintf(path, KF_MAX_PATH, "%s", static_cast<const char*>(name));
    return 0;
}

const void* slot(const CryptFunctionList* t, int i) {
    // Reading the table as an array of pointers needs a struct of pointer-sized members without
    // padding; the sizeof check in the first test guards that.
    const void* const* slots = reinterpret_cast<const void* const*>(t);
    return slots[i];
}

}  // namespace

TEST(FunctionTable, SlotsAndSharedEntryPoints) {
    Provider p;
    ASSERT_TRUE(p.Loaded()) << ::dlerror();
    const CryptFunctionList* t = p.Table();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(sizeof(CryptFunctionList), KF_FUNCTION_SLOTS * sizeof(void*));
    // Slots 3 and 25 are Crypt_Logout and Crypt_Finalize, so giving either one its own function
    // breaks this expectation.
    EXPECT_EQ(slot(t, 3), slot(t, 25));
    EXPECT_EQ(slot(t, 26), slot(t, 28));
    for (int i = 32; i < KF_FUNCTION_SLOTS; ++i) EXPECT_EQ(slot(t, i), nullptr) << i;

    // Every named export that has a slot is that slot's entry point.
    struct Named {
        const char* name;
        int index;
    } named[] = {
        {"Crypt_OpenDevice", 0},     {"Crypt_CloseDevice", 1},   {"Crypt_Login", 2},
        {"Crypt_Logout", 3},         {"Crypt_WriteCert", 4},     {"Crypt_ReadCert", 5},
        {"Crypt_GenRandom", 6},      {"Crypt_ReadPublicKey", 7}, {"Crypt_Hash", 8},
        {"Crypt_GenKeyPair", 9},     {"Crypt_PublicEncrypt", 10}, {"Crypt_PrivateDecrypt", 11},
        {"Crypt_Sign", 12},          {"Crypt_SignHash", 13},     {"Crypt_VerifySign", 14},
        {"Crypt_Encrypt", 15},       {"Crypt_Decrypt", 16},      {"Crypt_ChangePin", 23},
        {"Crypt_Initialize", 24},    {"Crypt_Finalize", 25},     {"Crypt_InitDevice", 26},
        {"Crypt_InitPin", 27},       {"Crypt_ExportKey", 29},    {"Crypt_ImportKey", 30},
        {"Crypt_DeriveKey", 31}};
    // Every slot from 0 to 31 is offered; those without a name are the session-key slots.
    for (int i = 0; i < 32; ++i) EXPECT_NE(slot(t, i), nullptr) << i;
    // A missing export fails here too: dlsym gives null, while the loop above has shown the slot
    // to be filled.
    for (const Named& n : named)
        EXPECT_EQ(p.Get<const void*>(n.name), slot(t, n.index)) << n.name;

    auto getList = p.Get<KfResult(KF_CALL*)(const CryptFunctionList**)>("Crypt_GetFunctionList");
    EXPECT_EQ(getList(nullptr), u32(KF_ERR_BAD_ARGUMENT));
}

TEST(FunctionTable, FrameOperations) {
    Provider p;
    const CryptFunctionList* t = p.Table();
    ASSERT_NE(t, nullptr);
    // These calls accept null handles and arguments and return 0, whereas GenRandom below refuses
    // a null handle.
    EXPECT_EQ(t->CloseDevice(nullptr), 0u);
    EXPECT_EQ(t->Logout(nullptr), 0u);
    EXPECT_EQ(t->Finalize(nullptr), 0u);
    EXPECT_EQ(t->Initialize(nullptr), 0u);
    EXPECT_EQ(t->InitDevice(nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(t->InitPin(nullptr, nullptr), 0u);
    EXPECT_EQ(t->ExportKey(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(t->ImportKey(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0u);

    u8 out[16];
    // The fill pattern makes a write by the refused call visible.
    std::memset(out, 0xAB, sizeof out);
    EXPECT_EQ(t->GenRandom(nullptr, sizeof out, out), u32(KF_ERR_NULL_HANDLE));
    for (u8 b : out) EXPECT_EQ(b, 0xAB);
}

TEST(FunctionTable, CreateOpenRandomClose) {
    Provider p;
    const CryptFunctionList* t = p.Table();
    ASSERT_NE(t, nullptr);
    auto setPrompt = p.Get<void(KF_CALL*)(Crypt_FilePromptFn, void*)>("Crypt_SetFilePrompt");
    ASSERT_NE(setPrompt, nullptr);
    TempDir dir;
    std::string file = dir.Path("host.key");
    setPrompt(answerWith, const_cast<char*>(file.c_str()));

    char path[KF_MAX_PATH] = "";
    void* dev = nullptr;
    ASSERT_EQ(t->OpenDevice(&dev, path, 0, 0, OPEN_CREATE), 0u);
    EXPECT_STREQ(path, file.c_str());
    // The handle is read as a KfDeviceHeader, so that header must stay at the very start of the
    // device object.
    EXPECT_STREQ(static_cast<const KfDeviceHeader*>(dev)->filePath, file.c_str());
    EXPECT_EQ(static_cast<const KfDeviceHeader*>(dev)->capabilities, 0u);

    u8 a[16], b[16];
    ASSERT_EQ(t->GenRandom(dev, sizeof a, a), 0u);
    ASSERT_EQ(t->GenRandom(dev, sizeof b, b), 0u);
    // Two independent 16-byte draws agree with a chance of 2^-128, so equality means a repeating
    // generator.
    EXPECT_NE(0, std::memcmp(a, b, sizeof a));
    // A null buffer is accepted only together with length 0.
    EXPECT_EQ(t->GenRandom(dev, 0, nullptr), 0u);
    EXPECT_EQ(t->GenRandom(dev, 4, nullptr), u32(KF_ERR_BAD_ARGUMENT));
    EXPECT_EQ(t->CloseDevice(dev), 0u);

    // The file now exists: opening it by name asks nothing.
    setPrompt(nullptr, nullptr);
    std::snprintf(path, sizeof path, "%s", file.c_str());
    ASSERT_EQ(t->OpenDevice(&dev, path, 0, 0, 0), 0u);
    EXPECT_EQ(t->CloseDevice(dev), 0u);
}
