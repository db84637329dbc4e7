/*
 * Gives fuzz targets one temporary folder per process, made on first use and removed at exit, a
 * "program/" folder inside it, and a check that aborts on a broken property; programFolder calls
 * scratchFolder, so either call creates the folder.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace pelorix::fuzz
{

namespace
{

std::string g_scratch;

void removeScratch()
{
    std::error_code ignored;
    std::filesystem::remove_all(g_scratch, ignored);
}

} // namespace

const std::string &scratchFolder()
{
    if (g_scratch.empty()) {
        const char *tmp = std::getenv("TMPDIR");
        // An unset or empty TMPDIR falls back to /tmp, and mkdtemp fills in the X's of the pattern
        // in place.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pelorix-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        g_scratch = pattern + '/';
        std::atexit(removeScratch);
    }
    return g_scratch;
}

const std::string &programFolder()
{
    static const std::string folder = [] {
        const std::string path = scratchFolder() + "program/";
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

void require(bool holds, const char *what)
{
    if (holds)
        return;
    std::fprintf(stderr, "fuzz property broken: %s\n", what);
    std::abort();
}

} // namespace pelorix::fuzz
