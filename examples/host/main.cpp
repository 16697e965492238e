// A host as the README shows it: one object, two paths, a text and a bitmap
// path read, a text written back, every block released.
//
// Usage: pelmor_example_host RESOURCE_FILE BASE_DIRECTORY
#include "pelmor.h"

#include <cstdio>
#include <string>

namespace {

// The interface speaks UTF-16; this host prints UTF-8 (ASCII here, for brevity).
std::basic_string<PelmorChar> Wide(const char *text) {
    std::basic_string<PelmorChar> out;
    for (; *text != 0; ++text)
        out.push_back(static_cast<PelmorChar>(static_cast<unsigned char>(*text)));
    return out;
}

std::string Narrow(const PelmorChar *text) {
    std::string out;
    for (; *text != 0; ++text)
        out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    return out;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s RESOURCE_FILE BASE_DIRECTORY\n", argv[0]);
        return 2;
    }
    std::basic_string<PelmorChar> file = Wide(argv[1]);
    std::basic_string<PelmorChar> base = Wide(argv[2]);
    std::basic_string<PelmorChar> title = Wide("TITLE");
    std::basic_string<PelmorChar> logo = Wide("LOGO");

    CPelmor resources;
    if (!resources.SetResFilePath(&file[0]) || !resources.SetResRelativePath(&base[0])) {
        std::fprintf(stderr, "a path is longer than 259 characters\n");
        return 1;
    }

    // Null table: the one the file's [INFO] section names.
    PelmorChar *text = resources.LoadStringW(nullptr, &title[0]);
    if (text == nullptr) {
        std::fprintf(stderr, "no text TITLE in %s\n", argv[1]);
        return 1;
    }
    std::printf("text TITLE: %s\n", Narrow(text).c_str());
    resources.ReleaseString(text);

    PelmorChar *bitmap = resources.LoadBitmapW(nullptr, &logo[0]);
    if (bitmap == nullptr) {
        std::fprintf(stderr, "no bitmap LOGO in %s\n", argv[1]);
        return 1;
    }
    std::printf("bitmap LOGO: %s\n", Narrow(bitmap).c_str());
    resources.ReleaseString(nullptr); // null: the latest result
    return 0;
}
