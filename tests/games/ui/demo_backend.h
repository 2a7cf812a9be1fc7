#pragma once
// A back end like the demo's, served over loopback: a catalogue of six games (GBK, CR LF) whose
// icons come in five picture kinds, and one icon that is missing.

#include <map>
#include <string>

#include "picture_samples.h"
#include "support/http/test_http_server.h"
#include "text/gbk.h"

namespace lanshu::ui::testing {

namespace http = lanshu::testing::http;

inline const QColor kRed(220, 30, 30), kGreen(30, 180, 60), kOrange(240, 150, 20), kPurple(130, 40, 170);

// The demo's kind of back end: a catalogue of six games, five icons of five kinds, one missing.
struct Backend {
  Backend()
      : server([this](const std::string& path, const std::string&) {
          auto it = files.find(path);
          return it == files.end() ? http::Response(404, "Not Found", "") : http::Response(200, "OK", it->second);
        }) {
    files["/m/icon/1.png"] = encode(solid(kRed, 32, 32), "png");
    files["/m/icon/2.bmp"] = encode(solid(kGreen, 32, 32), "bmp");
    files["/m/icon/3.gif"] = redGif();
    files["/m/icon/4.ico"] = encode(solid(kOrange, 32, 32), "ico");
    files["/m/icon/5.pcx"] = pcx(solid(kPurple, 24, 24), true);
    const char* games[][3] = {{"1", "穿越火线", "1.png"}, {"2", "英雄联盟", "2.bmp"}, {"3", "地下城与勇士", "3.gif"},
                              {"4", "魔兽世界", "4.ico"}, {"5", "绝地求生", "5.pcx"},   {"6", "梦幻西游", "6.jpg"}};
    std::string catalogue;
    for (const auto& g : games) {
      catalogue += std::string(g[0]) + "||" + text::gbk(g[1]) + "||" + server.url("/m/route/" + std::string(g[0])) +
                   ".txt||" + server.url("/m/icon/" + std::string(g[2])) + "||" + (g[0][0] == '2' ? "0" : "1") +
                   "\r\n";
    }
    files["/m/gamelist.txt"] = catalogue;
  }
  std::map<std::string, std::string> files;
  http::TestHttpServer server;
};

}  // namespace lanshu::ui::testing
