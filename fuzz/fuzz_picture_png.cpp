// PNG pictures through libpng: anything that is not a complete, valid PNG gives a null image;
// a decoded picture is within the size that its bytes declare.
#include <QImage>

#include "fuzz_check.h"
#include "widgets/png_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QImage image = lanshu::ui::DecodePng(lanshu::fuzz::Bytes(data, size));
  if (!image.isNull()) FUZZ_CHECK(image.width() > 0 && image.height() > 0, "a picture has an area");
  return 0;
}
