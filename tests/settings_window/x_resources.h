// Test helper: X resources (such as the DPI that GLFW reads its scale factor
// from) set on an X server for as long as the object lives. It holds a
// connection meanwhile: Xvfb drops the resources when its last client leaves.
#pragma once

#include <string>

struct _XDisplay;

namespace test_support {

class XResources {
 public:
  XResources(const std::string& display, const std::string& resources);
  ~XResources();
  XResources(const XResources&) = delete;
  XResources& operator=(const XResources&) = delete;
  bool ok() const { return display_ != nullptr; }

 private:
  _XDisplay* display_;
};

}  // namespace test_support
