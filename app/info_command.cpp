// `kvdexp info`: a model or bone file read back and printed.
#include <iostream>

#include "app/commands.h"
#include "app/host_session.h"
#include "format/kvd2_info.h"

int RunInfoCommand(const std::string& path, bool asJson) {
  std::string error;
  if (!PrintKvdInfo(path, asJson, std::cout, &error)) {
    PrintError(error.empty() ? "cannot read " + path : error);
    return kExitFailed;
  }
  return kExitOk;
}
