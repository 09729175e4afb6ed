// The settings file "KVDEXP.CFG": the 32-byte options record copied byte for byte, in the host's
// current directory, read before the options dialog and written after it was confirmed.
#include <cstdio>
#include <cstring>

#include "export/kvd_exp.h"
#include "io/atomic_file.h"

void KvdExp::ReadSettings() {
  std::FILE* file = std::fopen(kSettingsFileName, "rb");
  if (!file) {
    // First run, or another current directory: the flags start from their defaults. The frame
    // numbers need none, the dialog always sets them from the scene.
    const ExportOptions defaults;
    for (const OptionCheckbox& box : kOptionCheckboxes) options.*box.flag = defaults.*box.flag;
    options.sampleMatrix = defaults.sampleMatrix;
    return;
  }
  // A short file fills the start of the record; what it does not reach keeps the defaults
  // rather than whatever an earlier run left. Bytes past the record are ignored.
  unsigned char bytes[sizeof(ExportOptions)];
  std::size_t got = std::fread(bytes, 1, sizeof(bytes), file);
  std::fclose(file);
  ExportOptions record;
  std::memcpy(&record, bytes, got);
  options = record;
}

// A file that cannot be written only means this run's choices are not remembered. The record
// replaces the old file only once complete, so a failed write keeps the last good settings.
void KvdExp::WriteSettings() {
  std::string ignored;
  WriteFileAtomically(kSettingsFileName, reinterpret_cast<const std::uint8_t*>(&options),
                      sizeof(ExportOptions), &ignored);
}
