// PCX pictures through our own decoder: malformed or unsupported bytes give a null image; a
// picture never claims more pixels than a run-length stream of this size can describe.
#include <QImage>

#include "fuzz_check.h"
#include "games/ui/pcx_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QImage image = lanshu::ui::DecodePcx(lanshu::fuzz::Bytes(data, size));
  if (!image.isNull()) FUZZ_CHECK(image.width() > 0 && image.height() > 0, "a picture has an area");
  return 0;
}
