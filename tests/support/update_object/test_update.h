// A cQuorvanelUpdate whose download loop is a stand-in.
//
// For tests of the update object's other parts, and of the update runs'
// steps around the loop: DownloadFiles records its call and returns a chosen
// result instead of fetching anything.
#pragma once

#include <string>

#include "launcher/patch/update.h"

namespace test_support {

class TestUpdate : public cQuorvanelUpdate {
 public:
  int DownloadFiles(const char* list_name, LocalList& /*local_list*/) override {
    ++download_calls;
    last_list_name = list_name != nullptr ? list_name : "";
    return download_result;
  }

  int download_result = UPDATE_DONE;
  int download_calls = 0;
  std::string last_list_name;
};

}  // namespace test_support
