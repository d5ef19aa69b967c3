// Runs a fuzz target without the fuzzer, on inputs kept in files: each file named, and every file in each directory
// named. A property that fails aborts, as under the fuzzer. Exit status 0 when every input passed, 77 when no
// argument names an existing file or directory (nothing to replay; 1 under HEX2VER_STRICT_TESTS, where the test
// command has run the fuzzers first), 1 when an input cannot be read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        std::error_code error;
        if (fs::is_directory(argv[i], error)) {
            for (const fs::directory_entry& entry : fs::directory_iterator(argv[i])) {
                if (entry.is_regular_file()) inputs.push_back(entry.path());
            }
        } else if (fs::exists(argv[i], error)) {
            inputs.push_back(argv[i]);
        }
    }
    if (inputs.empty()) {
        const bool strict = std::getenv("HEX2VER_STRICT_TESTS") != nullptr;
        std::printf("nothing to replay%s\n", strict ? ", and the tests are strict" : "");
        return strict ? 1 : 77;
    }
    std::sort(inputs.begin(), inputs.end());
    for (const fs::path& input : inputs) {
        std::ifstream file(input, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (file.bad()) {
            std::fprintf(stderr, "cannot read %s\n", input.string().c_str());
            return 1;
        }
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    std::printf("%zu inputs replayed\n", inputs.size());
    return 0;
}
