// Helpers of the shell tests: a temporary folder, files in it and the process's command line.
#pragma once

#include "Engine/Core/Settings/Runtime/CommandLine.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace km::test
{

struct TempFolder
{
    TempFolder()
    {
        char pattern[] = "/tmp/kelmor-shell-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempFolder() { std::system(("rm -rf " + path).c_str()); }
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::string write(const std::string& name, const std::string& content) const
    {
        std::ofstream(file(name), std::ios::binary) << content;
        return file(name);
    }
    std::string path;
};

// Replaces the process's command line with the program name and the given arguments.
inline void setCommandLine(std::initializer_list<const char*> arguments)
{
    std::vector<const char*> argv{"kelmor"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    CommandLine::reset();
    CommandLine(int32_t(argv.size()), argv.data());
}

} // namespace km::test
