// prompt_fixture.h - a scripted stand-in for the user at the file prompt.
#pragma once

#include <string>
#include <vector>

#include "kfprov.h"

namespace kftest {

struct PromptCall {
    u32 mode;
    std::string title;
    std::string initialName;
};

// ScriptedPrompt installs itself as the prompt handler for its lifetime. Each question pops
// the next answer; Cancel() or an exhausted script cancels.
class ScriptedPrompt {
public:
    ScriptedPrompt();
    ~ScriptedPrompt();
    void Answer(const std::string& path) { answers_.push_back({false, path}); }
    void Cancel() { answers_.push_back({true, ""}); }
    const std::vector<PromptCall>& Calls() const { return calls_; }

private:
    static int KF_CALL handle(void* self, u32 mode, const char* title,
                              const char* initialName, char* path);
    struct Reply {
        bool cancel;
        std::string path;
    };
    std::vector<Reply> answers_;
    std::vector<PromptCall> calls_;
};

}  // namespace kftest
