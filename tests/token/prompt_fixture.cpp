// The scripted file prompt: the answers a test queued, and the prompts it saw.
#include "prompt_fixture.h"

#include <algorithm>
#include <cstring>

#include "prompt.h"

namespace kftest {

ScriptedPrompt::ScriptedPrompt() { kf::Prompt_SetHandler(&ScriptedPrompt::handle, this); }
ScriptedPrompt::~ScriptedPrompt() { kf::Prompt_SetHandler(nullptr, nullptr); }

int KF_CALL ScriptedPrompt::handle(void* self, u32 mode, const char* title,
                                   const char* initialName, char* path) {
    auto* me = static_cast<ScriptedPrompt*>(self);
    me->calls_.push_back({mode, title, initialName});
    if (me->answers_.empty()) return 1;
    Reply reply = me->answers_.front();
    me->answers_.erase(me->answers_.begin());
    if (reply.cancel) return 1;
    std::memset(path, 'x', KF_MAX_PATH);   // the provider must rely on the terminator only
    // An answer of KF_MAX_PATH characters or more arrives unterminated, as from a broken host.
    std::memcpy(path, reply.path.c_str(), std::min<size_t>(reply.path.size() + 1, KF_MAX_PATH));
    return 0;
}

}  // namespace kftest
