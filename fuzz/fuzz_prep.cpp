// Fuzzes one of dunvale-prep's readers with the bytes of a file: its header pass, then
// the values of every channel. Which reader is fixed at build time (PREP_READER: 1
// delimited text, 2 LabVIEW measurement files, 3 universal files, 4 MATLAB files,
// which libmatio reads from a file). A refusal must come with a line; an accepted
// channel must hold as many finite values as it says.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "run/state.h"
#include "tools/prep.h"

// Ends the process with a message when a property of the reader fails.
[[noreturn]] static void fuzz_fail(const char* what)
{
    std::fprintf(stderr, "fuzz_prep: %s\n", what);
    std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    std::vector<char> bytes(data, data + size);
    PrepFile f;
    f.path = "fuzz-input";
    f.data = bytes.data();
    f.size = size;
    Refusal why{};
    bool ok = false;
#if PREP_READER == 4
    static std::string path;
    if (path.empty()) {
        char name[] = "/tmp/fuzz-prep-mat-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) fuzz_fail("mkstemp");
        close(fd);
        path = name;
    }
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out || std::fwrite(data, 1, size, out) != size || std::fclose(out) != 0) fuzz_fail("writing the input file");
    f.path = path;
    f.format = prep_mat;
    ok = mat_header(f, why);
#elif PREP_READER == 3
    f.format = prep_uff;
    ok = uff_header(f, why);
#elif PREP_READER == 2
    f.format = prep_lvm;
    ok = lvm_header(f, why);
#else
    f.format = prep_text;
    ok = text_header(f, why);
#endif
    if (ok) {
        std::vector<char> wanted(f.ch.size(), 1);
        ok = prep_read(f, wanted, why);
        if (ok) {
            for (const PrepChannel& ch : f.ch) {
                if (f.format != prep_text && f.format != prep_lvm && static_cast<long>(ch.v.size()) != ch.count)
                    fuzz_fail("a channel holds another number of values than it says");
                for (double v : ch.v) {
                    if (!std::isfinite(v)) fuzz_fail("accepted a value that is not finite");
                    char b[40];
                    const int n = prep_format_double(v, b);
                    if (std::strtod(b, nullptr) != v || n <= 0) fuzz_fail("a value does not read back");
                }
            }
        }
    }
    if (!ok && why.line[0] == '\0') fuzz_fail("refused without a line");
    return 0;
}
