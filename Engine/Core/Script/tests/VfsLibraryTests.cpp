#include "Engine/Core/Script/VfsLibrary.h"

#include "LuaTestSupport.h"

#include <cstdio>

using namespace km;
using km::test::run;
using km::test::Values;

namespace
{

class VfsLibrary : public ::testing::Test
{
protected:
    void SetUp() override
    {
        state = luaL_newstate();
        luaL_openlibs(state);
        openVfsLibrary(state);
        lua_settop(state, 0);
        mem.put("crlf.txt", "a\r\nb");
        mem.put("one.txt", "line");
        mem.put("digits.txt", "0123456789");
    }
    void TearDown() override { lua_close(state); }

    lua_State* state = nullptr;
    test::MountedMemory mem{"/vfslib"};
};

TEST_F(VfsLibrary, LibraryFieldsMetatablesAndRequire)
{
    EXPECT_EQ(run(state, "return vfs._VERSION, vfs._DESCRIPTION, type(vfs._COPYRIGHT)"),
              (Values{"VFS 1.0.0", "Reading files in Mrq.Core VFS", "string"}));
    EXPECT_EQ(run(state, "return require('vfs') == vfs, vfs.__tostring(), vfs.files()"),
              (Values{"true", "Virtual file system"}));
    EXPECT_EQ(run(state, "local r = debug.getregistry() "
                         "local f, h = r.vfsFile, r.vfsInternalFile "
                         "return f.__index == f, h.__index == h, type(f.open), type(f.files), "
                         "type(h.read), type(h.write), type(h.__gc), type(h.lines)"),
              (Values{"true", "true", "function", "function", "function", "function", "function",
                      "function"}));
}

TEST_F(VfsLibrary, LinesEndWithNewlineOrCarriageReturnNewline)
{
    EXPECT_EQ(run(state, "local f = vfs.open('/vfslib/crlf.txt') "
                         "return f:read(), f:read('*l'), f:read()"),
              (Values{"a", "b", "nil"}));
    EXPECT_EQ(run(state, "local t = {} for l in vfs.open('/vfslib/crlf.txt'):lines() do "
                         "t[#t + 1] = l end return unpack(t)"),
              (Values{"a", "b"}));
}

TEST_F(VfsLibrary, LongLineComesBackWhole)
{
    std::string line(1200, 'x');
    for (size_t i = 0; i < line.size(); ++i)
        line[i] = char('a' + i % 26);
    // A "\r" at the end of a 511-byte piece stays: only the byte before "\n" in its piece drops.
    mem.put("long.txt", line + "\r\n" + "z");
    EXPECT_EQ(run(state, "local f = vfs.open('/vfslib/long.txt') return f:read('*l'), f:read()"),
              (Values{line, "z"}));
}

TEST_F(VfsLibrary, NumericAndWholeReads)
{
    EXPECT_EQ(run(state, "local f = vfs.open('/vfslib/digits.txt') "
                         "return f:read(0), f:read(3), f:read(100), f:read(0), f:read(10), "
                         "f:read('*a')"),
              (Values{"", "012", "3456789", "nil", "nil", ""}));
    EXPECT_EQ(run(state, "local f = vfs.open('/vfslib/digits.txt') return f:read(4, '*a')"),
              (Values{"0123", "456789"}));
    EXPECT_EQ(run(state, "local f = vfs.open('/vfslib/one.txt') "
                         "return select('#', f:read('*l', '*l', '*l')), f:read('*l', '*l', '*l')"),
              (Values{"2", "nil"}));
    EXPECT_EQ(run(state, "local f = vfs.open('/vfslib/one.txt') return f:read('*l', '*l', '*l')"),
              (Values{"line", "nil"}));
}

TEST_F(VfsLibrary, ErrorTexts)
{
    struct Case
    {
        const char* code;
        const char* error;
    };
    const Case cases[] = {
        {"vfs.open('/vfslib/one.txt'):read('*n')", "bad argument #1 to 'read' (invalid format)"},
        {"vfs.open('/vfslib/one.txt'):read('x')", "bad argument #1 to 'read' (invalid option)"},
        {"vfs.open('/vfslib/one.txt'):read({})", "bad argument #1 to 'read' (invalid option)"},
        {"local f = vfs.open('/vfslib/one.txt') f:close() f:close()",
         "attempt to use a closed zip file"},
        {"local f = vfs.open('/vfslib/one.txt') f.read({})",
         "bad argument #1 to 'read' (bad zip file)"},
        {"local f = vfs.open('/vfslib/one.txt') f.seek(io.stdout)",
         "bad argument #1 to 'seek' (bad zip file)"},
        {"local f = vfs.open('/vfslib/one.txt') local it = f:lines() f:close() it()",
         "file is already closed"},
        {"local f = vfs.open('/vfslib/one.txt') f:seek('top')",
         "bad argument #1 to 'seek' (invalid option 'top')"},
        {"vfs.open('/vfslib/n.txt', 'w'):write({})",
         "bad argument #1 to 'write' (string expected, got table)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(state, c.code), (Values{std::string("error: test:1: ") + c.error})) << c.code;
}

TEST_F(VfsLibrary, OpenFailureAndToString)
{
    EXPECT_EQ(run(state, "return vfs.open('/vfslib/none.txt')"),
              (Values{"nil", "could not open file `/vfslib/none.txt'"}));
    const Values values = run(state, "local f = vfs.open('/vfslib/one.txt') "
                                     "local open = tostring(f) f:close() "
                                     "return open, tostring(f)");
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[1], "file in VFS (closed)");
    EXPECT_EQ(values[0].rfind("file in VFS (0x", 0), 0u) << values[0];
}

TEST_F(VfsLibrary, ModesSeekEverywhere)
{
    // An empty or unknown mode only seeks: reading it yields nothing.
    EXPECT_EQ(run(state, "local f = vfs.open('/vfslib/digits.txt', 'x') return f ~= nil"),
              (Values{"true"}));
    EXPECT_EQ(run(state, "local f = vfs.open('/vfslib/digits.txt', 'rb') "
                         "return f:seek('set', 5), f:read(2), f:seek(), f:seek('cur', -3), "
                         "f:read(1), f:seek('end'), f:seek('end', -2), f:read('*a')"),
              (Values{"5", "56", "7", "4", "4", "10", "8", "89"}));
}

TEST_F(VfsLibrary, WriteUsesScriptNumberFormat)
{
    EXPECT_EQ(run(state, "local f = vfs.open('/vfslib/w.txt', 'w') "
                         "local ok = f:write('x=', 1/3, ' ', 42) f:flush() return ok, f:close()"),
              (Values{"true", "true"}));
    char expected[64];
    std::snprintf(expected, sizeof(expected), "x=%.14g 42", 1.0 / 3.0);
    EXPECT_EQ(mem.get("w.txt"), expected);
}

TEST_F(VfsLibrary, CollectedHandleClosesItsStream)
{
    EXPECT_EQ(run(state, "local f = vfs.open('/vfslib/w2.txt', 'w') f:write('kept') f = nil "
                         "collectgarbage('collect') return 1"),
              (Values{"1"}));
    EXPECT_EQ(mem.get("w2.txt"), "kept");
}

// A stream that claims bytes but fails every read, served for every path below "/failing".
class FailingStream : public Stream
{
public:
    FailingStream() : Stream(BcfRead | BcfSeek) {}
    int readBytes(void*, uint64_t) override { return 1; }
    uint64_t remaining() override { return 10; }
    void skip(uint64_t) override {}
    int writeBytes(const void*, uint64_t) override { return 1; }
    void seek(uint64_t) override {}
    uint64_t tell() override { return 0; }
    void flush() override {}
};

class FailingHook : public FileSystemHook
{
public:
    void addRef() override {}
    void release() override {}
    int open(const ResolvedPath&, uint32_t, Stream*& out) override
    {
        out = new FailingStream();
        return 1;
    }
};

TEST_F(VfsLibrary, FailingReadsEndTheDataInsteadOfLooping)
{
    FailingHook hook;
    getVirtualFileSystem().setHook("/failing", &hook);
    EXPECT_EQ(run(state, "local f = vfs.open('/failing/x') "
                         "return f:read(), f:read('*l'), f:read(4), f:read('*a')"),
              (Values{"nil", "nil", "", ""}));
    getVirtualFileSystem().removeHook("/failing", &hook);
}

} // namespace
