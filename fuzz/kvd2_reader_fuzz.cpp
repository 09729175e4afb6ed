// libFuzzer target over both file readers. Any input must be refused with a message or read into
// records that encode to a file the reader accepts again, byte for byte the same the second time.
// Build with clang (the fuzz build instruments the libraries too):
//   CXX=clang++ cmake -B build-fuzz -DKVDEXP_FUZZ=ON -DKVDEXP_TESTS=OFF -DKVDEXP_BENCH=OFF
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "format/kvd2_info.h"
#include "format/kvd2_reader.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

void modelRoundTrip(const std::uint8_t* data, std::size_t size) {
  Kvd2Model model;
  std::string error;
  if (!ReadKvd2Model(data, size, &model, &error)) {
    check(!error.empty());
    return;
  }
  (void)ModelToJson(model).dump();
  const std::vector<std::uint8_t> once = EncodeKvd2Model(model);
  Kvd2Model again;
  check(ReadKvd2Model(once.data(), once.size(), &again, &error));
  check(EncodeKvd2Model(again) == once);
}

void boneRoundTrip(const std::uint8_t* data, std::size_t size) {
  Kvd2BoneFile file;
  std::string error;
  if (!ReadKvd2BoneFile(data, size, &file, &error)) {
    check(!error.empty());
    return;
  }
  (void)BoneFileToJson(file).dump();
  const std::vector<std::uint8_t> once = EncodeKvd2BoneFile(file);
  // A bone file has no gaps or skipped records, so it comes back exactly as it was.
  check(once == std::vector<std::uint8_t>(data, data + size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  modelRoundTrip(data, size);
  boneRoundTrip(data, size);
  return 0;
}
