// The Windows console checks on real handles: standard input swapped for a disk file, a pipe,
// NUL and no handle at all, what each counts as and what reading it gives.
#include "platforms/windows/windows_console.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace pizora {
namespace {

TEST(WindowsConsole, OnlyDiskFilesAndPipesAreRedirected) {
  struct Case {
    HandleKind kind;
    bool redirected;
  };
  const std::vector<Case> cases{
      {HandleKind::Disk, true},     {HandleKind::Pipe, true},    {HandleKind::Character, false},
      {HandleKind::Unknown, false}, {HandleKind::Remote, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(handleKindIsRedirected(c.kind), c.redirected) << static_cast<unsigned long>(c.kind);
  }
}

// Standard input is `handle` for the test, and what it was afterwards.
class StandardInput : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = GetStdHandle(STD_INPUT_HANDLE);
    wchar_t base[MAX_PATH + 1] = {};
    ASSERT_GT(GetTempPathW(MAX_PATH, base), 0u);
    directory_ = std::wstring(base) + L"pizora-console-" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(directory_.c_str(), nullptr));
  }
  void TearDown() override {
    SetStdHandle(STD_INPUT_HANDLE, saved_);
    for (HANDLE handle : opened_) {
      CloseHandle(handle);
    }
    DeleteFileW(file().c_str());
    RemoveDirectoryW(directory_.c_str());
  }
  std::wstring file() const { return directory_ + L"\\keys.txt"; }
  HANDLE keep(HANDLE handle) {
    opened_.push_back(handle);
    return handle;
  }
  // Reads standard input to its end (at most `limit` bytes, so a fault cannot hang the test).
  static std::vector<int> readAll(std::size_t limit = 64) {
    std::vector<int> bytes;
    for (;;) {
      const int byte = readStandardInputByte();
      bytes.push_back(byte);
      if (byte < 0 || bytes.size() >= limit) {
        return bytes;
      }
    }
  }

 private:
  HANDLE saved_ = nullptr;
  std::wstring directory_;
  std::vector<HANDLE> opened_;
};

TEST_F(StandardInput, DiskFileIsRedirectedAndReadsEveryByteUnchanged) {
  const HANDLE writer = CreateFileW(file().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  // CR LF, Ctrl+Z and a byte above 127 all come through as they are.
  const char content[] = "7\r\n\x1a\xe0!";
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(writer, content, 6, &written, nullptr));
  CloseHandle(writer);
  const HANDLE reader = keep(CreateFileW(file().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  SetStdHandle(STD_INPUT_HANDLE, reader);
  EXPECT_TRUE(standardStreamRedirected(StandardStream::Input));
  EXPECT_EQ(readAll(), (std::vector<int>{'7', '\r', '\n', 0x1a, 0xe0, '!', -1}));
  // The end stays the end.
  EXPECT_EQ(readStandardInputByte(), -1);
}

TEST_F(StandardInput, PipeIsRedirectedAndEndsWhenItsWriterHasGone) {
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  keep(readEnd);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(writeEnd, "ab", 2, &written, nullptr));
  // An empty write is no end of the input.
  ASSERT_TRUE(WriteFile(writeEnd, "", 0, &written, nullptr));
  ASSERT_TRUE(WriteFile(writeEnd, "\x1a", 1, &written, nullptr));
  CloseHandle(writeEnd);
  SetStdHandle(STD_INPUT_HANDLE, readEnd);
  EXPECT_TRUE(standardStreamRedirected(StandardStream::Input));
  EXPECT_EQ(readAll(), (std::vector<int>{'a', 'b', 0x1a, -1}));
}

TEST_F(StandardInput, NulAndNoHandleCountAsTheConsoleAndReadAsTheEnd) {
  const HANDLE nul = keep(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_NE(nul, INVALID_HANDLE_VALUE);
  SetStdHandle(STD_INPUT_HANDLE, nul);
  EXPECT_FALSE(standardStreamRedirected(StandardStream::Input));
  EXPECT_EQ(readStandardInputByte(), -1);

  SetStdHandle(STD_INPUT_HANDLE, nullptr);
  EXPECT_FALSE(standardStreamRedirected(StandardStream::Input));
  EXPECT_EQ(readStandardInputByte(), -1);
  SetStdHandle(STD_INPUT_HANDLE, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(standardStreamRedirected(StandardStream::Input));
  EXPECT_EQ(readStandardInputByte(), -1);
}

TEST_F(StandardInput, ConsoleCheckKeepsItsFirstAnswer) {
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  keep(readEnd);
  keep(writeEnd);
  SetStdHandle(STD_INPUT_HANDLE, readEnd);
  StandardStreamCheck check{StandardStream::Input};
  EXPECT_FALSE(isConsole(check));
  SetStdHandle(STD_INPUT_HANDLE, nullptr);
  EXPECT_FALSE(isConsole(check));
  StandardStreamCheck fresh{StandardStream::Input};
  EXPECT_TRUE(isConsole(fresh));
}

}  // namespace
}  // namespace pizora
