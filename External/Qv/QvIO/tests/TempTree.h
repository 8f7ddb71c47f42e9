// A scratch directory for file-system tests, removed with everything in it afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class TempTree
{
public:
    TempTree()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qvio-XXXXXX").string();
        m_root = ::mkdtemp(pattern.data());
    }
    ~TempTree()
    {
        std::error_code ignored;
        std::filesystem::permissions(m_root, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(m_root, ignored);
    }
    const std::string& root() const { return m_root; }
    std::string path(const std::string& relative) const { return m_root + "/" + relative; }
    std::u16string wide(const std::string& relative = "") const
    {
        const std::string text = relative.empty() ? m_root : path(relative);
        return std::u16string(text.begin(), text.end());
    }
    void file(const std::string& relative, const std::string& content = "")
    {
        std::ofstream(path(relative), std::ios::binary) << content;
    }
    void dir(const std::string& relative) { std::filesystem::create_directories(path(relative)); }

private:
    std::string m_root;
};

inline std::string narrowText(const char16_t* text)
{
    std::string out;
    for (; *text; ++text)
        out.push_back(char(*text));
    return out;
}
