// The text rules: SplitText with each of its separators, the leading-integer rule and the GBK
// conversions.
#include "fuzz_check.h"
#include "text/gbk.h"
#include "text/leading_integer.h"
#include "text/split_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lanshu;
  const std::string_view input = fuzz::Bytes(data, size);
  for (const std::string_view separator : {"\n", "\r\n", "||", "|"}) {
    const auto pieces = text::SplitText(input, separator);
    // The pieces joined again give the text back, less a separator at its very end.
    std::string joined;
    std::size_t total = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (i > 0) joined += separator;
      joined += pieces[i];
      total += pieces[i].size();
    }
    FUZZ_CHECK(total <= input.size(), "pieces are never longer than the text");
    FUZZ_CHECK(joined == input || joined + std::string(separator) == input, "pieces join back into the text");
    FUZZ_CHECK(input.empty() == pieces.empty(), "only an empty text gives no pieces");
  }
  const std::int32_t value = text::LeadingInteger(input);
  FUZZ_CHECK(text::LeadingInteger(text::DecimalText(value)) == value, "a number's decimal text reads back");
  const std::string utf8 = text::gbkToUtf8(input);
  (void)text::utf8ToGbk(utf8);
  (void)text::upToFirstZero(input);
  return 0;
}
