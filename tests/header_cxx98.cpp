// Compiled as C++98 with -pedantic: old hosts include the header too.
#include "pelmor.h"

int PelmorHeaderCompilesAsCxx98() {
    return static_cast<int>(sizeof(CPelmor));
}
