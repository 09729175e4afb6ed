// The settings file "KVDEXP.CFG" in the current directory: read before the dialog (missing,
// short, long or odd files), written as exactly the 32-byte record.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/export/dialog_fixture.h"

namespace {

using kvdtest::CurrentDirectory;

std::vector<unsigned char> RecordBytes(const ExportOptions& options) {
  std::vector<unsigned char> bytes(sizeof(ExportOptions));
  std::memcpy(bytes.data(), &options, sizeof(ExportOptions));
  return bytes;
}

// The defaults of a fresh start: log window and object export on, every other flag off.
std::vector<unsigned char> DefaultFlagBytes(std::vector<unsigned char> bytes) {
  for (int flag : {0, 1, 2, 3, 4, 16, 18, 19}) bytes[flag] = 0;
  bytes[17] = 1;
  bytes[20] = 1;
  return bytes;
}

TEST(SettingsFile, MissingFileGivesTheDefaultFlags) {
  kvdtest::TempDir folder;
  CurrentDirectory here(folder.path());
  KvdExp exporter;
  std::memset(static_cast<void*>(&exporter.options), 0x55, sizeof(ExportOptions));
  exporter.ReadSettings();
  // Frames and reserved bytes are not the file's business when there is none.
  EXPECT_EQ(RecordBytes(exporter.options), DefaultFlagBytes(std::vector<unsigned char>(32, 0x55)));
}

TEST(SettingsFile, ReadsWhatTheFileHolds) {
  std::vector<unsigned char> full(40);
  for (std::size_t i = 0; i < full.size(); ++i) full[i] = static_cast<unsigned char>(0x80 + i);
  std::vector<unsigned char> defaults = RecordBytes(ExportOptions{});
  struct Case {
    std::size_t length;
    std::vector<unsigned char> record;
  };
  auto shortRecord = [&](std::size_t length) {
    std::vector<unsigned char> record = defaults;  // flags default, frames and reserved 0
    std::copy(full.begin(), full.begin() + static_cast<long>(length), record.begin());
    return record;
  };
  const Case cases[] = {
      {0, defaults},
      {5, shortRecord(5)},
      {17, shortRecord(17)},
      {31, shortRecord(31)},
      {32, std::vector<unsigned char>(full.begin(), full.begin() + 32)},
      {40, std::vector<unsigned char>(full.begin(), full.begin() + 32)},
  };
  for (const auto& c : cases) {
    kvdtest::TempDir folder;
    CurrentDirectory here(folder.path());
    kvdtest::WriteFileBytes(kSettingsFileName, std::vector<unsigned char>(
                                                   full.begin(), full.begin() + static_cast<long>(c.length)));
    KvdExp exporter;
    std::memset(static_cast<void*>(&exporter.options), 0x55,
                sizeof(ExportOptions));  // what an earlier run left
    exporter.ReadSettings();
    EXPECT_EQ(RecordBytes(exporter.options), c.record) << c.length << " bytes";
  }
}

TEST(SettingsFile, RoundTripsThe32Bytes) {
  kvdtest::TempDir folder;
  CurrentDirectory here(folder.path());
  KvdExp writer;
  std::vector<unsigned char> record(32);
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<unsigned char>(i * 7 + 3);
  std::memcpy(&writer.options, record.data(), 32);
  writer.WriteSettings();
  auto bytes = kvdtest::FileBytes(kSettingsFileName);
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.end()), record);

  // A second write replaces the file whole.
  writer.options = ExportOptions{};
  writer.options.animStart = -3;
  writer.options.boneAnimEnd = 0x01020304;
  writer.WriteSettings();
  KvdExp reader;
  reader.ReadSettings();
  EXPECT_EQ(RecordBytes(reader.options), RecordBytes(writer.options));
  bytes = kvdtest::FileBytes(kSettingsFileName);
  ASSERT_EQ(bytes.size(), 32u);
  // Little-endian frame numbers at their offsets.
  EXPECT_EQ(static_cast<unsigned char>(bytes[8]), 0xFD);
  EXPECT_EQ(static_cast<unsigned char>(bytes[11]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(bytes[28]), 0x04);
  EXPECT_EQ(static_cast<unsigned char>(bytes[31]), 0x01);
}

// A settings "file" that is a folder can be neither read nor written: the defaults apply and
// nothing fails.
TEST(SettingsFile, UnusableFileIsSkippedSilently) {
  kvdtest::TempDir folder;
  CurrentDirectory here(folder.path());
  std::filesystem::create_directory(kSettingsFileName);
  KvdExp exporter;
  exporter.options.exportSkin = 1;
  exporter.WriteSettings();
  EXPECT_TRUE(std::filesystem::is_directory(kSettingsFileName));
  EXPECT_EQ(kvdtest::FolderEntries(folder.path()), std::vector<std::string>{kSettingsFileName});
  exporter.ReadSettings();
  EXPECT_EQ(exporter.options.exportSkin, 0);
  EXPECT_EQ(exporter.options.openLogWindow, 1);
  EXPECT_EQ(exporter.options.exportObjects, 1);
}

// Odd flag values count as set and come back as 1 once the dialog was confirmed, "Only selected
// object" among them.
TEST(SettingsFile, ConfirmedDialogNormalisesOddFlags) {
  kvdtest::PluginModule();
  kvdtest::TempDir folder;
  CurrentDirectory here(folder.path());
  std::vector<unsigned char> odd(32, 0);
  for (int flag : {0, 1, 2, 4, 16, 18, 19}) odd[flag] = 0x7F;  // object export and bones off
  kvdtest::WriteFileBytes(kSettingsFileName, odd);
  auto scene = kvdtest::DialogScene();
  SetModalDialogHook([](HWND dialog) { ClickControl(dialog, IDOK); });
  KvdExp exporter;
  EXPECT_EQ(exporter.DoExport("hero.kvd", nullptr, scene.get()), 1);
  SetModalDialogHook(nullptr);
  auto bytes = kvdtest::FileBytes(kSettingsFileName);
  ASSERT_EQ(bytes.size(), 32u);
  std::vector<unsigned char> expected(32, 0);
  for (int flag : {0, 1, 2, 4, 16, 18, 19}) expected[flag] = 1;
  // Static frame (sampling is on: From and To) and bone range from the scene's 0 to 20.
  expected[12] = 20;
  expected[28] = 20;
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.end()), expected);
}

}  // namespace
