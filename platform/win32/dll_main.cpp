// The load notification of the DLL. The library keeps no state of its own, so
// there is nothing to set up or tear down, and loading never fails on its
// account. In the build without a C runtime this is the DLL's entry point.
extern "C" int __stdcall DllMain(void * /*module*/, unsigned long /*reason*/, void * /*reserved*/) {
    return 1;
}
