// Build-time helper: writes a C++ source that holds a file's bytes unchanged and a function that
// returns them.   embed_file INPUT OUTPUT.cpp
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: embed_file INPUT OUTPUT\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.eof() && !in) return 1;
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << "// Generated from the built updater; do not edit.\n#include \"updater_image.h\"\n\nnamespace {\n"
      << "alignas(16) const unsigned char kImage[] = {\n";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ',';
    if (i % 40 == 39) out << '\n';
  }
  out << "0};\n}  // namespace\n\nstd::string_view lanshu::UpdaterImage() {\n"
      << "  return {reinterpret_cast<const char*>(kImage), " << bytes.size() << "u};\n}\n";
  return out ? 0 : 1;
}
