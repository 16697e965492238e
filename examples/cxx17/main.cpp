// The example host through pelmor.hpp: a text and a bitmap path read, a text
// written back and read again, with UTF-8 names and no block to release.
// It prints what the example host of CPelmor prints.
//
// Usage: pelmor_cxx17_host RESOURCE_FILE BASE_DIRECTORY
// It writes the text STATUS into RESOURCE_FILE, so give it a copy.
#include "pelmor.hpp"

#include <cstdio>
#include <string>
#include <system_error>

namespace {

int Run(const pelmor::Resources &resources) {
    try {
        // No table: the one that the file's [INFO] section names.
        std::printf("text TITLE: %s\n", resources.text("TITLE").c_str());
        std::printf("bitmap LOGO: %s\n", resources.bitmap("LOGO").c_str());
        resources.save("STATUS", "Saved by the example host");
    } catch (const std::system_error &error) {
        (void)std::fprintf(stderr, "pelmor_cxx17_host: %s\n", error.what());
        return 1;
    }
    // The other form: a reason to test rather than an exception to catch.
    std::error_code ec;
    const std::string status = resources.text("STATUS", ec);
    if (ec == pelmor::errc::no_key || ec == pelmor::errc::empty_value) {
        (void)std::fprintf(stderr, "pelmor_cxx17_host: the saved text is not there\n");
        return 1;
    }
    if (ec) {
        (void)std::fprintf(stderr, "pelmor_cxx17_host: %s\n", ec.message().c_str());
        return 1;
    }
    std::printf("text STATUS: %s\n", status.c_str());
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        (void)std::fprintf(stderr, "usage: %s RESOURCE_FILE BASE_DIRECTORY\n", argv[0]);
        return 2;
    }
    try {
        return Run(pelmor::Resources(argv[1], argv[2]));
    } catch (...) { // std::bad_alloc: the error-code form throws nothing else
        (void)std::fprintf(stderr, "pelmor_cxx17_host: out of memory\n");
        return 1;
    }
}
