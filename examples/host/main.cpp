// A host as the README shows it: one object, two paths, a text and a bitmap
// path read, a text written back and read again, every block released. The
// part between the README markers is the README's example, word for word; a
// test keeps the two equal.
//
// Usage: pelmor_example_host RESOURCE_FILE BASE_DIRECTORY
// It writes the text STATUS into RESOURCE_FILE, so give it a copy.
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

int Fail(const char *message) {
    (void)std::fprintf(stderr, "pelmor_example_host: %s\n", message);
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        (void)std::fprintf(stderr, "usage: %s RESOURCE_FILE BASE_DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::basic_string<PelmorChar> file = Wide(argv[1]);
    const std::basic_string<PelmorChar> skinDir = Wide(argv[2]);
    const std::basic_string<PelmorChar> titleKey = Wide("TITLE");
    const std::basic_string<PelmorChar> logoKey = Wide("LOGO");
    const std::basic_string<PelmorChar> statusKey = Wide("STATUS");
    const std::basic_string<PelmorChar> status = Wide("Saved by the example host");

    // README: begin
    CPelmor resources;
    if (!resources.SetResFilePath(file.c_str()) || !resources.SetResRelativePath(skinDir.c_str()))
        return Fail("a path is longer than 259 characters");

    // Null table: the one that the file's [INFO] section names.
    PelmorChar *title = resources.LoadStringW(nullptr, titleKey.c_str());
    if (title == nullptr)
        return Fail("no text TITLE");
    std::printf("text TITLE: %s\n", Narrow(title).c_str());
    resources.ReleaseString(title); // every block goes back exactly once

    PelmorChar *logo = resources.LoadBitmapW(nullptr, logoKey.c_str()); // skinDir + entry
    if (logo == nullptr)
        return Fail("no bitmap LOGO");
    std::printf("bitmap LOGO: %s\n", Narrow(logo).c_str());
    resources.ReleaseString(nullptr); // null: this object's latest result

    // A text written back is what the next lookup reads.
    if (!resources.SaveString(nullptr, statusKey.c_str(), status.c_str()))
        return Fail("could not save STATUS");
    PelmorChar *saved = resources.LoadStringW(nullptr, statusKey.c_str());
    if (saved == nullptr)
        return Fail("STATUS did not read back");
    std::printf("text STATUS: %s\n", Narrow(saved).c_str());
    resources.ReleaseString(saved);
    // README: end
    return 0;
}
