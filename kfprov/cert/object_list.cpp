// A caller's chain of data blocks: nodes made and released with the provider's allocator.
#include "object_list.h"

#include "platform.h"

namespace kf {

X509ListNode* List_Create() {
    return static_cast<X509ListNode*>(Platform_Alloc(sizeof(X509ListNode)));
}

void List_Destroy(X509ListNode* node) {
    while (node != nullptr) {
        X509ListNode* next = node->next;
        // The data block's size is the caller's: it is released without a wipe.
        if (node->data != nullptr) Platform_Free(node->data, 0);
        Platform_Free(node, sizeof *node);
        node = next;
    }
}

}  // namespace kf
