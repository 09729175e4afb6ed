// Process services of the window system: string resources, the console, modules loaded from
// shared libraries, and file deletion.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/automation.h"
#include "platform/resources.h"

namespace {

TEST(StringResources, CopyAtMostTheBufferLessOne) {
  // Static, so the table outlives the test: the module registered from its address is not
  // unregistered here.
  static const ModuleResources strings = {
      {{101, "Export to an Ombrin Model file Format (kvd)"}, {104, "KVD"}}, {}, {}};
  HINSTANCE module = RegisterStaticModule(&strings, "strings-test");
  struct LoadCase {
    UINT id;
    int bufferMax;
    int count;
    const char* text;
  };
  // The buffer size includes the terminating zero, but the returned count does not. "KVD" fits in
  // 4, is cut to "KV" with count 2 in 3, and in 1 leaves room for the terminator alone. An unknown
  // id gives 0 and an empty string.
  const LoadCase cases[] = {
      {104, 256, 3, "KVD"},
      {104, 4, 3, "KVD"},
      {104, 3, 2, "KV"},
      {104, 1, 0, ""},
      {101, 8, 7, "Export "},
      {999, 256, 0, ""},
      {101, 256, 43, "Export to an Ombrin Model file Format (kvd)"},
  };
  for (const auto& c : cases) {
    // The buffer is filled first, so the cases with count 0 prove that an empty string was written
    // and not that nothing happened.
    char buffer[256] = "untouched";
    EXPECT_EQ(LoadStringA(module, c.id, buffer, c.bufferMax), c.count) << c.id << "/" << c.bufferMax;
    EXPECT_STREQ(buffer, c.text) << c.id << "/" << c.bufferMax;
  }
  char buffer[8] = "x";
  // Without a module, or with no room even for the terminator, nothing is loaded and the count is
  // 0.
  EXPECT_EQ(LoadStringA(nullptr, 104, buffer, sizeof buffer), 0);
  EXPECT_EQ(LoadStringA(module, 104, buffer, 0), 0);
}

TEST(Console, WritesGoToTheSinkOnlyWhileAllocated) {
  std::string out;
  // The sink refers to the local out, so it must be taken away before the test returns.
  SetConsoleSink([&out](const char* bytes, std::size_t count) { out.append(bytes, count); });
  // The console belongs to the process and may be left over from elsewhere; the result is ignored
  // because either state before is fine.
  FreeConsole();
  // 99 is a value no write here would give, so the check below proves that a failed write sets the
  // count to 0.
  DWORD written = 99;
  EXPECT_EQ(GetStdHandle(STD_OUTPUT_HANDLE), nullptr);
  EXPECT_FALSE(WriteConsoleA(GetStdHandle(STD_OUTPUT_HANDLE), "lost", 4, &written, nullptr));
  EXPECT_EQ(written, 0u);

  EXPECT_TRUE(AllocConsole());
  EXPECT_FALSE(AllocConsole()) << "one console a process";
  EXPECT_TRUE(IsConsoleAllocated());
  HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
  ASSERT_NE(console, nullptr);
  EXPECT_TRUE(WriteConsoleA(console, "line\n", 5, &written, nullptr));
  EXPECT_EQ(written, 5u);
  EXPECT_FALSE(WriteConsoleA(nullptr, "x", 1, &written, nullptr));

  EXPECT_TRUE(FreeConsole());
  EXPECT_FALSE(FreeConsole());
  EXPECT_FALSE(WriteConsoleA(console, "after", 5, &written, nullptr)) << "the handle died with the console";
  // Of the four writes, only the one made through a live handle reached the sink; "lost", "x" and
  // "after" left no trace.
  EXPECT_EQ(out, "line\n");
  SetConsoleSink(nullptr);
}

#ifdef KVDEXP_DLE_PATH
TEST(Modules, LoadingThePluginLibraryFindsItsResourcesAndExports) {
  // The path comes from the build; without it this test is not compiled at all.
  HMODULE module = LoadLibraryA(KVDEXP_DLE_PATH);
  ASSERT_NE(module, nullptr) << GetLoadLibraryError();
  const ModuleResources* resources = GetModuleResources(module);
  ASSERT_NE(resources, nullptr) << "found through PlatformModuleResources";
  EXPECT_NE(FindDialogTemplate(module, 105), nullptr);
  auto numberOfClasses = reinterpret_cast<int (*)()>(GetProcAddress(module, "LibNumberClasses"));
  ASSERT_NE(numberOfClasses, nullptr);
  EXPECT_EQ(numberOfClasses(), 1);
  EXPECT_EQ(GetProcAddress(module, "NoSuchExport"), nullptr);

  // The second load returns the same handle and raises the count to 2. The first FreeLibrary
  // therefore leaves the resources reachable, the second unloads the library, and a third finds
  // nothing to free.
  EXPECT_EQ(LoadLibraryA(KVDEXP_DLE_PATH), module) << "loaded once, counted twice";
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_NE(GetModuleResources(module), nullptr);
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(GetModuleResources(module), nullptr);
  EXPECT_FALSE(FreeLibrary(module));
}
#endif

TEST(Modules, AMissingLibraryFailsWithAReason) {
  EXPECT_EQ(LoadLibraryA("/nonexistent/kvdexp.dle"), nullptr);
  // The reason must name the path, so that a user can tell which library was not found.
  EXPECT_NE(std::string(GetLoadLibraryError()).find("/nonexistent/kvdexp.dle"), std::string::npos)
      << GetLoadLibraryError();
  EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
  EXPECT_FALSE(FreeLibrary(nullptr));
  static const ModuleResources none;
  HINSTANCE builtIn = RegisterStaticModule(&none, "built-in");
  // A module registered from a table has no exports to look up, whatever name is asked for.
  EXPECT_EQ(GetProcAddress(builtIn, "DllMain"), nullptr);
  EXPECT_FALSE(FreeLibrary(builtIn)) << "a module built into the program stays";
}

TEST(Files, DeleteFileRemovesAnExistingFileOnly) {
  // The test makes its own empty file under the temporary directory, so it does not depend on what
  // is there already: "wb" creates the file or empties an old one.
  std::string path = (std::filesystem::temp_directory_path() / "kvdexp-delete-test.tmp").string();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  EXPECT_TRUE(DeleteFileA(path.c_str()));
  EXPECT_FALSE(std::filesystem::exists(path));
  // The file is gone by now, so deleting it again must fail, as must a null path.
  EXPECT_FALSE(DeleteFileA(path.c_str()));
  EXPECT_FALSE(DeleteFileA(nullptr));
}

}  // namespace
