// The smallest host: prints one text of a resource file.
// Usage: pelmor_minimal_host RESOURCE_FILE KEY (both ASCII, for brevity)
#include <pelmor.h>

#include <cstdio>
#include <string>

int main(int argc, char **argv) {
    if (argc != 3)
        return 2;
    // Every string of the interface is UTF-16: PelmorChar is char16_t, and
    // wchar_t on Windows.
    const std::basic_string<PelmorChar> file(argv[1],
                                             argv[1] + std::char_traits<char>::length(argv[1]));
    const std::basic_string<PelmorChar> key(argv[2],
                                            argv[2] + std::char_traits<char>::length(argv[2]));
    CPelmor resources;
    if (!resources.SetResFilePath(file.c_str()))
        return 1; // a path longer than 259 characters
    // A null table: the one that the file's [INFO] section names for texts.
    PelmorChar *text = resources.LoadStringW(nullptr, key.c_str());
    if (text == nullptr)
        return 1; // no such text
    for (const PelmorChar *unit = text; *unit != 0; ++unit)
        std::putchar(*unit < 0x80 ? static_cast<char>(*unit) : '?');
    std::putchar('\n');
    resources.ReleaseString(text); // every result goes back exactly once
    return 0;
}
