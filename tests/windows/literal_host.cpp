// A Visual C++ host that passes only wide literals and const strings, built
// from the unpacked Windows bundle with warnings as errors, linked against its
// pelmor.lib and run under Wine beside its pelmor.dll. It runs in a folder
// holding en.ini (the example resource file). Without a C runtime to start it,
// HostMain is the program's entry point and its result the exit code: 0 when
// every call answered as expected, else the number of the first check that
// failed.
#include "pelmor.h"

namespace {

bool Same(const wchar_t *got, const wchar_t *expected) {
    if (got == 0)
        return false;
    while (*got != 0 && *got == *expected) {
        ++got;
        ++expected;
    }
    return *got == *expected;
}

// Checks one lookup's answer and hands its block back.
bool Answered(CPelmor &resources, wchar_t *block, const wchar_t *expected) {
    const bool same = Same(block, expected);
    if (block != 0)
        resources.ReleaseString(block);
    return same;
}

} // namespace

extern "C" int HostMain() {
    CPelmor resources;
    const wchar_t *const file = L".\\en.ini";
    if (resources.SetResFilePath(file) != 1)
        return 1;
    if (resources.SetResRelativePath(L"skin\\") != 1)
        return 2;
    if (!Answered(resources, resources.LoadStringW(0, L"TITLE"), L"Pelmor example"))
        return 3;
    if (!Answered(resources, resources.LoadStringW(L"TEXTS", L"TITLE"), L"Pelmor example"))
        return 4;
    if (!Answered(resources, resources.LoadBitmapW(0, L"LOGO"), L"skin\\logo.bmp"))
        return 5;
    if (resources.SaveString(0, L"STATUS", L"Saved by the literal host") == 0)
        return 6;
    if (!Answered(resources, resources.LoadStringW(0, L"STATUS"), L"Saved by the literal host"))
        return 7;
    if (resources.LoadStringW(0, L"NO_SUCH_KEY") != 0)
        return 8;
    return 0;
}
