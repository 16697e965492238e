// Prints one text of a resource file through the installed library, passing
// const strings as most hosts hold them.
// Usage: pelmor_consumer RESOURCE_FILE KEY (both ASCII)
#include <pelmor.h>

#include <cstdio>
#include <string>

int main(int argc, char **argv) {
    if (argc != 3)
        return 2;
    const std::basic_string<PelmorChar> file(argv[1],
                                             argv[1] + std::char_traits<char>::length(argv[1]));
    const std::basic_string<PelmorChar> key(argv[2],
                                            argv[2] + std::char_traits<char>::length(argv[2]));
    CPelmor resources;
    if (!resources.SetResFilePath(file.c_str()))
        return 1;
    PelmorChar *text = resources.LoadStringW(nullptr, key.c_str());
    if (text == nullptr)
        return 1;
    for (const PelmorChar *unit = text; *unit != 0; ++unit)
        std::putchar(*unit < 0x80 ? static_cast<char>(*unit) : '?');
    std::putchar('\n');
    resources.ReleaseString(text);
    return 0;
}
