// Compiled as C++98 with -pedantic: old hosts include the header too, and
// call the members with const strings and null as such a host writes them.
#include "pelmor.h"

int PelmorHeaderCompilesAsCxx98() {
    static const PelmorChar kKey[] = {'T', 'I', 'T', 'L', 'E', 0};
    PelmorChar table[] = {'T', 'E', 'X', 'T', 'S', 0};
    CPelmor resources;
    int calls = resources.SetResFilePath(kKey) + resources.SetResRelativePath(0);
    PelmorChar *text = resources.LoadStringW(0, kKey);
    resources.ReleaseString(text);
    text = resources.LoadStringW(table, kKey);
    resources.ReleaseString(0);
    calls += resources.SaveString(0, kKey, kKey) + resources.SaveString(table, table, kKey);
    return calls + static_cast<int>(sizeof(CPelmor)) + (text != 0 ? 1 : 0);
}
