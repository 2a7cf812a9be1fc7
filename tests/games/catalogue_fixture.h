#pragma once
// Small helpers shared by the game tests: a fetcher that serves icon bytes from a map and counts
// requests, and a decoder that turns bytes starting with "PIC" into a picture.

#include <map>
#include <memory>
#include <string>

#include "games/catalogue.h"

namespace lanshu::games::testing {

struct TestPicture : Picture {
  explicit TestPicture(std::string b) : bytes(std::move(b)) {}
  std::string bytes;
};

struct IconServer {
  std::map<std::string, std::string> bodies;  // url -> body; missing: failed download
  std::map<std::string, int> requests;

  web::Fetch fetch() {
    return [this](const std::string& url) {
      ++requests[url];
      auto it = bodies.find(url);
      return it == bodies.end() ? std::string() : it->second;
    };
  }
  int total() const {
    int n = 0;
    for (const auto& [url, count] : requests) n += count;
    return n;
  }
};

inline PictureDecoder testDecoder() {
  return [](std::string_view bytes) -> PicturePtr {
    if (bytes.substr(0, 3) != "PIC") return nullptr;
    return std::make_shared<TestPicture>(std::string(bytes));
  };
}

// A catalogue line "id||name||route||icon||region".
inline std::string line(const std::string& id, const std::string& name, const std::string& region = "1") {
  return id + "||" + name + "||http://127.0.0.1/route/" + id + ".txt||http://127.0.0.1/icon/" + id + ".png||" + region;
}

}  // namespace lanshu::games::testing
