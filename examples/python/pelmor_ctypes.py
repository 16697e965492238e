"""The example host in Python, through the C interface (pelmor_c.h) and ctypes.

Prints what the example host of CPelmor prints.

Usage: python3 pelmor_ctypes.py LIBRARY RESOURCE_FILE BASE_DIRECTORY
LIBRARY is the shared library, such as /usr/lib/libpelmor.so.4. The script
writes the text STATUS into RESOURCE_FILE, so give it a copy.
"""

import ctypes
import sys


class Pelmor:
    """A resource file and its base folder, read and written through libpelmor."""

    def __init__(self, library, file, base):
        self._lib = ctypes.CDLL(library)
        lib = self._lib
        lib.pelmor_open.restype = ctypes.c_void_p
        lib.pelmor_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        lib.pelmor_close.argtypes = [ctypes.c_void_p]
        lib.pelmor_free.argtypes = [ctypes.c_void_p]
        lib.pelmor_strerror.restype = ctypes.c_char_p
        lib.pelmor_strerror.argtypes = [ctypes.c_int]
        lookup = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p,
                  ctypes.POINTER(ctypes.c_void_p)]
        for name in ("pelmor_text", "pelmor_bitmap", "pelmor_icon", "pelmor_file"):
            getattr(lib, name).argtypes = lookup
        lib.pelmor_save.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p,
                                    ctypes.c_char_p]
        self._handle = lib.pelmor_open(file.encode(), base.encode())
        if not self._handle:
            raise MemoryError("pelmor_open")

    def close(self):
        if self._handle:
            self._lib.pelmor_close(self._handle)
            self._handle = None

    def _check(self, code, key):
        if code != 0:
            raise LookupError(f"{key}: {self._lib.pelmor_strerror(code).decode()} ({code})")

    def _lookup(self, function, key, table):
        out = ctypes.c_void_p()
        code = function(self._handle, table.encode() if table else None, key.encode(),
                        ctypes.byref(out))
        self._check(code, key)
        try:
            # The result is the caller's: copied, then freed by the library.
            return ctypes.string_at(out.value).decode()
        finally:
            self._lib.pelmor_free(out)

    def text(self, key, table=None):
        return self._lookup(self._lib.pelmor_text, key, table)

    def bitmap(self, key, table=None):
        return self._lookup(self._lib.pelmor_bitmap, key, table)

    def save(self, key, value, table=None):
        code = self._lib.pelmor_save(self._handle, table.encode() if table else None,
                                     key.encode(), value.encode())
        self._check(code, key)


def main(argv):
    if len(argv) != 4:
        print(f"usage: {argv[0]} LIBRARY RESOURCE_FILE BASE_DIRECTORY", file=sys.stderr)
        return 2
    resources = Pelmor(argv[1], argv[2], argv[3])
    try:
        print(f"text TITLE: {resources.text('TITLE')}")
        print(f"bitmap LOGO: {resources.bitmap('LOGO')}")
        resources.save("STATUS", "Saved by the example host")
        print(f"text STATUS: {resources.text('STATUS')}")
    except LookupError as error:
        print(f"pelmor_ctypes: {error}", file=sys.stderr)
        return 1
    finally:
        resources.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
