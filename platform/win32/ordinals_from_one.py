#!/usr/bin/env python3
"""Makes a DLL's export ordinals start at 1, as Visual C++'s linker numbers them.

lld-link 14 numbers the exports from 1 but writes an ordinal base of 0, with
an empty entry 0 in the export address table: tools then list 11
functions, one of them without a name or address. This rewrites the export
directory in place: base 1, the address table one entry shorter and starting
one entry later, every name's index into it one less. A DLL whose ordinals
start at 1 already, or that exports nothing, is left alone; any other layout
is refused.

Usage: ordinals_from_one.py DLL
"""
import struct
import sys


def rva_to_offset(sections, rva):
    for virtual_size, virtual_address, raw_size, raw_offset in sections:
        if virtual_address <= rva < virtual_address + max(virtual_size, raw_size):
            return raw_offset + rva - virtual_address
    raise ValueError(f"RVA {rva:#x} lies in no section")


def main(path):
    with open(path, "rb") as file:
        image = bytearray(file.read())
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    section_count, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", image, optional)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    export_rva = struct.unpack_from("<I", image, directories)[0]
    sections = []
    for index in range(section_count):
        header = optional + optional_size + 40 * index
        sections.append(struct.unpack_from("<IIII", image, header + 8))
    if export_rva == 0:
        return 0

    directory = rva_to_offset(sections, export_rva)
    base, functions, names, functions_rva, _, ordinals_rva = struct.unpack_from("<6I", image, directory + 16)
    if base >= 1:
        return 0
    address_table = rva_to_offset(sections, functions_rva)
    ordinal_table = rva_to_offset(sections, ordinals_rva)
    indexes = struct.unpack_from(f"<{names}H", image, ordinal_table)
    if functions < 2 or struct.unpack_from("<I", image, address_table)[0] != 0 or 0 in indexes:
        raise ValueError("entry 0 of the export address table is in use")
    struct.pack_into("<III", image, directory + 16, 1, functions - 1, names)
    struct.pack_into("<I", image, directory + 28, functions_rva + 4)
    struct.pack_into(f"<{names}H", image, ordinal_table, *(index - 1 for index in indexes))
    with open(path, "wb") as file:
        file.write(image)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1]))
    except (OSError, ValueError, struct.error) as error:
        print(f"{sys.argv[1]}: {error}", file=sys.stderr)
        sys.exit(1)
