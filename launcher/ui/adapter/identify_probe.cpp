// Test helper: runs the adapter check of this machine as the launcher does.
//
//   identify_probe LOG_PATH
// Writes the update log to LOG_PATH and prints the card label and the driver
// label, one a line. Exit code 0 when the adapter was identified, 1 when not.
#include <cstdio>

#include "launcher/app/update_log.h"
#include "launcher/ui/adapter/identify_spec.h"

int main(int argc, char** argv) {
  if (argc != 2 || !OpenUpdateLogAt(argv[1])) return 2;
  GraphicCardInfo info{};
  IdentifySpec adapter;
  if (!adapter.Identify(info)) return 1;
  char card[1024];
  char driver[1024];
  FormatCardLabel(info, card);
  FormatDriverLabel(info, driver);
  std::printf("%s\n%s\n", card, driver);
  return 0;
}
