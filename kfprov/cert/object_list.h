// object_list.h - chains of caller data blocks (X509ListNode).
#pragma once

#include "kfprov.h"

namespace kf {

// List_Create returns a zeroed node, or null when memory runs out.
X509ListNode* List_Create();
// List_Destroy releases the chain from node on, each node's data first; null does nothing.
void List_Destroy(X509ListNode* node);

}  // namespace kf
