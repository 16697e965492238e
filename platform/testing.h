// Seams through which tests reach the failure paths of the memory blocks.
// They belong to the platform layer, so the library itself holds no test code.
#ifndef PELMOR_PLATFORM_TESTING_H
#define PELMOR_PLATFORM_TESTING_H

namespace pelmor::platform::testing {

// Makes the n-th allocation or growth from now fail (1: the next one); 0
// lets every one succeed again.
void FailNthAllocation(unsigned n);

// Blocks allocated and not yet released, over the whole process.
long LiveBlocks();

// The size in bytes of a block that AllocateBlock or GrowBlock returned.
unsigned long BlockBytes(const void *block);

} // namespace pelmor::platform::testing

#endif // PELMOR_PLATFORM_TESTING_H
