// The input of the tool's fuzz targets: one byte of options, then a
// translation and, after the first "\x1E\x1E", its reference; both are
// written to a scratch folder made once per process, for the tool reads
// files. The seed corpora (fuzz/corpus/check, fuzz/corpus/merge) are the
// tool's fixtures in this form, made by fuzz/make_tool_corpus.sh.
#ifndef PELMOR_FUZZ_TOOL_INPUT_H
#define PELMOR_FUZZ_TOOL_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace pelmor::fuzz {

struct ToolInput {
    unsigned options = 0;
    std::string translation;
    std::string reference;
    bool hasReference = false;
};

inline ToolInput SplitInput(const std::uint8_t *data, std::size_t size) {
    ToolInput input;
    if (size == 0)
        return input;
    input.options = data[0];
    const std::string_view rest(reinterpret_cast<const char *>(data) + 1, size - 1);
    const std::size_t split = rest.find("\x1E\x1E");
    input.hasReference = split != std::string_view::npos;
    input.translation = std::string(rest.substr(0, split));
    if (input.hasReference)
        input.reference = std::string(rest.substr(split + 2));
    return input;
}

// The scratch folder, made on the first call; the tool's output goes to
// /dev/null from then on, so that the fuzzer's own report stands alone.
inline const std::string &ScratchDir() {
    static const std::string dir = [] {
        char pattern[] = "/tmp/pelmor-fuzz-XXXXXX";
        if (mkdtemp(pattern) == nullptr || std::freopen("/dev/null", "w", stdout) == nullptr)
            std::abort();
        return std::string(pattern);
    }();
    return dir;
}

inline std::string WriteScratch(const std::string &name, const std::string &bytes) {
    std::string path = ScratchDir() + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
}

inline std::string ReadScratch(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the tool in-process on args and returns its exit code.
int RunTool(std::vector<std::string> args);

} // namespace pelmor::fuzz

#endif // PELMOR_FUZZ_TOOL_INPUT_H
