// A private directory under the system's temporary folder for the files a
// benchmark program makes, removed with them when the program ends.
#ifndef MICBLENDER_BENCH_SCRATCHDIRECTORY_H
#define MICBLENDER_BENCH_SCRATCHDIRECTORY_H

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

struct scratchdirectory
{
    std::string path;

    scratchdirectory()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "micblender-bench-XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data()))
            abort();
        path = buf.data();
    }

    ~scratchdirectory()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }

    scratchdirectory(const scratchdirectory &) = delete;
    scratchdirectory &operator=(const scratchdirectory &) = delete;
};

#endif
