// The main of the test programs: the library is handed the test world's product settings
// first, as the tool's main hands it its own.
#include <gtest/gtest.h>

#include "app/build_settings.h"
#include "vantlib/base/product.h"

int main(int argc, char** argv) {
  vantlib::SetProductSettings(corvanta::LibrarySettings());
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
