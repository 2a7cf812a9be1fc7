#pragma once
// A decoded picture as core sees it: an opaque handle. The window layer makes the real one from
// bytes (its decoder is injected), so the catalogue and the canvas model stay free of any toolkit.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace lanshu::games {

class Picture {
 public:
  virtual ~Picture() = default;
  // The picture as file bytes again (PNG for the window layer's pictures), for a page that shows
  // it from bytes; empty when the picture cannot say.
  virtual std::string encodedBytes() const { return {}; }
};

using PicturePtr = std::shared_ptr<const Picture>;

// Bytes -> picture, or nullptr when the bytes are no picture of a known kind.
using PictureDecoder = std::function<PicturePtr(std::string_view bytes)>;

}  // namespace lanshu::games
