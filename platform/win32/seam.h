// The state behind the memory seams of platform/testing.h, shared by the
// forwards in memory.cpp and the seam functions in testing.cpp. Like the
// kernel library's own heap it is process-wide; the builtins keep it exact
// when threads allocate at once without needing a C runtime.
#ifndef PELMOR_WIN32_SEAM_H
#define PELMOR_WIN32_SEAM_H

namespace pelmor::win32::seam {

// Allocations or growths to go until the one that fails; 0: none fails.
extern unsigned g_allocationsUntilFailure;
// Blocks allocated through AllocateBlock and not yet released.
extern long g_liveBlocks;

} // namespace pelmor::win32::seam

#endif // PELMOR_WIN32_SEAM_H
