"""Writes a zip of the given files in the given order, each entry dated by
EPOCH (seconds since 1970, as SOURCE_DATE_EPOCH) and stored with the mode
0644 and no other attributes (no owner, no access or change time), so that
the same files give the same zip wherever and by whomever it is made.

Usage: python3 write-zip.py ZIP EPOCH FOLDER ENTRY...   (ENTRY relative to FOLDER)
"""
import os
import sys
import time
import zipfile


def main(arguments):
    if len(arguments) < 4:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    zip_path, epoch, folder, entries = arguments[0], int(arguments[1]), arguments[2], arguments[3:]
    # A zip holds local times from 1980 on; the time is written as it is in UTC.
    date_time = time.gmtime(max(epoch, 315532800))[:6]
    with zipfile.ZipFile(zip_path, "w") as archive:
        for entry in entries:
            info = zipfile.ZipInfo(entry, date_time)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3  # Unix, so that the mode below is read
            info.external_attr = 0o100644 << 16
            with open(os.path.join(folder, entry), "rb") as source:
                archive.writestr(info, source.read(), compresslevel=9)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
