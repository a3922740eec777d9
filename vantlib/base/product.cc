#include "vantlib/base/product.h"

#include <utility>

namespace vantlib {
namespace {

ProductSettings& Stored() {
  static ProductSettings* settings = new ProductSettings();  // never destroyed: read until exit
  return *settings;
}

}  // namespace

void SetProductSettings(ProductSettings settings) { Stored() = std::move(settings); }

const ProductSettings& CurrentProductSettings() { return Stored(); }

}  // namespace vantlib
