// Heap blocks of at most 65,520 bytes, the largest a 16-bit segment gives.
// Blocks in use are counted so that tests can see every path give its
// memory back.
#include <cstdlib>

#include "platform/fault_seam.h"
#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace {

uint32_t blocks_in_use = 0;  // handed out by heap_alloc, not yet released

}  // namespace

void* heap_alloc(uint32_t size)
{
    if (size > HEAP_BLOCK_LIMIT || fault_heap_refuses(size))
        return nullptr;
    // A block of 0 bytes is still a block of its own, as malloc may not make it.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr)
        ++blocks_in_use;
    return block;
}

void heap_free(void* block)
{
    if (block == nullptr)
        return;
    std::free(block);
    --blocks_in_use;
}

uint32_t heap_blocks_in_use()
{
    return blocks_in_use;
}
